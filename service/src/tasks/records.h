#pragma once
// The tasks' tables and how their rows read as the task center's records.
#include <set>
#include <string>
#include <vector>

#include "tasks/tasks.h"

namespace qc::tasks {

const char* migration();

// A value to bind: text or a whole number.
struct Bind {
  bool isInt = false;
  std::string text;
  std::int64_t number = 0;
  Bind(std::string s) : text(std::move(s)) {}
  Bind(const char* s) : text(s) {}
  Bind(std::int64_t n) : isInt(true), number(n) {}
};
void bindList(store::Statement& st, const std::vector<Bind>& binds, int first = 1);
std::string placeholders(std::size_t n);

// The list's conditions over `t` (platform_tasks) from the query: view, keyword, type, status, platform.
struct Filter {
  std::string where;  // starts with the tenant; " AND …" for the rest
  std::vector<Bind> binds;
};
enum class View { All, Active, Scheduled };
Filter listFilter(const std::string& tenantId, View view, const std::string& keyword, const std::string& type,
                  const std::string& status, const std::string& channelId);
// The condition of the active view (queued outside a pending schedule, running or waiting).
std::string activeCondition();
std::string scheduledCondition();

struct ReadOptions {
  bool detail = false;        // failures and listings of the items, games, progress, unmatched
  bool credentials = false;   // the login accounts unmasked
};
// The records of the tasks with these ids (of this tenant), in the order given.
std::vector<json> loadTasks(store::Db& db, const std::string& tenantId, const std::vector<std::string>& ids,
                            const ReadOptions& o);

// Whether the tenant's login machine keeps its tasks waiting (required and not online).
bool waitingForMachine(store::Db& db, const std::string& tenantId);
std::int64_t currentCursor(store::Db& db, const std::string& tenantId);
std::int64_t countWhere(store::Db& db, const Filter& f);

// Lets the keyword find the task by this code or number.
void addKey(store::Db& db, const std::string& tenantId, const std::string& taskId, const std::string& key);

// The item's key as the interface sends it: the task's per-store id "<task>.<store>".
std::string storeTaskId(const std::string& taskId, const std::string& storeId);

}  // namespace qc::tasks
