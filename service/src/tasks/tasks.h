#pragma once
// Platform tasks: work on the trading platforms done in the background, store by store, as tasks
// with one item per account and store. Every change of a task takes the tenant's next change number
// (inside the write, under the tenant's row lock), so a poller that asked with the last number it saw
// never misses a late commit. Task kinds say how a task of their type runs; the engine queues,
// schedules, waits for the login machine, rolls item states up and answers the task center.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace qc::tasks {

using http::json;

// Task states; item states add 待人工.
inline constexpr const char* kQueued = "排队";
inline constexpr const char* kRunning = "执行中";
inline constexpr const char* kWaiting = "等待平台";
inline constexpr const char* kSucceeded = "成功";
inline constexpr const char* kPartlyFailed = "部分失败";
inline constexpr const char* kFailed = "失败";
inline constexpr const char* kCanceled = "已取消";
inline constexpr const char* kNeedsPerson = "待人工";

// What one turn of a running task sees.
struct Turn {
  app::App& app;
  store::Db& db;
  std::int64_t now;
  std::string tenantId, taskId, type, storeId;
  bool stopRequested = false;
  json summary;  // the task's summary so far (null when none)
};

struct TaskKind {
  std::string type;  // "同步账号", "上架", …
  bool needsMachine = true;  // waits while the tenant's login machine is required and offline
  // One turn of a task that runs (its first turn right after it left 排队). The kind moves its items
  // and its state through the functions below; a task left 执行中 gets another turn on the next tick.
  std::function<void(Turn&)> run;
  // After items were cancelled (e.g. to withdraw listings the platform never created).
  std::function<void(store::Db&, const std::string& tenantId, const std::string& taskId, std::int64_t now)> canceled;
};

// The module, with the kinds whose tasks the engine runs.
app::Module module(std::vector<TaskKind> kinds);
// The store inventory sync ("同步账号"): reads the store's products, updates the listings they match.
TaskKind storeSyncKind();

// A new task. Items: one per account and store (accounts are read from the inventory).
struct NewItem {
  std::string accountId, storeId, listingId, reason;
  bool relist = false;
};
struct NewTask {
  std::string tenantId, type, createdBy;  // createdBy: a display name, or "system"
  std::string storeId;                    // a single-store task (同步账号)
  std::optional<std::int64_t> scheduledAt;
  std::vector<NewItem> items;
};
struct Created {
  std::string id, code;
};
Created createTask(store::Db& db, const NewTask& t, std::int64_t now);
// Queues a store's inventory sync; the id of the task.
std::string queueStoreSync(store::Db& db, const std::string& tenantId, const std::string& storeId,
                           const std::string& createdBy, std::int64_t now);

// Takes the tenant's next change number and gives the task a new version with it.
void touch(store::Db& db, const std::string& tenantId, const std::string& taskId);
// The task's state from its items' (end states once nothing is left to do); touches it.
void rollUp(store::Db& db, const std::string& tenantId, const std::string& taskId, std::int64_t now);

struct ItemKey {
  std::string taskId, storeId, accountId;
};
struct Failure {
  std::string step, message, request, response;
  std::optional<int> httpStatus;
};
// Sets an item's state (and message, the platform product when known); rolls the task up.
void setItemState(store::Db& db, const std::string& tenantId, const ItemKey& k, const std::string& status,
                  const std::string& message, std::int64_t now, const std::string& externalId = {});
// Adds an attempt to the item's failure history, with credentials, cookies, tokens and passwords
// taken out of its texts; the item fails with the message.
void recordFailure(store::Db& db, const std::string& tenantId, const ItemKey& k, const Failure& f, std::int64_t now);
// A task's state, error, summary and progress set by its kind; end states set the finish time.
struct TaskChange {
  std::optional<std::string> status, error;
  std::optional<json> summary, progress, unmatched;
  std::optional<std::int64_t> nextRunAt;
};
void changeTask(store::Db& db, const std::string& tenantId, const std::string& taskId, const TaskChange& c,
                std::int64_t now);

// Text with the values of secret-looking keys, headers and parameters replaced by "***".
std::string redact(const std::string& text);

}  // namespace qc::tasks
