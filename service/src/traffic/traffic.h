#pragma once
// Platform traffic: a communication record for every request sent to a trading platform (risk
// records for those a platform's risk control blocked), and the trail of task steps, inventory-sync
// judgements and store-session events. Records go through the service's log queue
// (syslogs/queue.h): recording never waits for the database, and what is lost is counted.
//
// Before anything is queued, passwords, phone numbers and identity numbers in bodies are masked for
// good, and credentials (cookies, authorization headers, tokens) are sealed with the credential key;
// the stored record holds a marker in their place.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"

namespace qc::traffic {

using http::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kBodyLimit = 64 << 10;     // communication records
inline constexpr std::size_t kRiskBodyLimit = 1 << 20;  // risk records

struct Exchange {
  bool risk = false;
  std::string tenantId, storeId, platform;
  std::string operation = "other";  // publish, delist, update, renovate, sync, inventory, auth, session, template, catalog
  std::string taskCode, accountNumber, productId, note;
  std::string method = "POST", url;
  std::optional<int> status;  // none: no answer arrived
  std::string bizCode, bizMessage;
  std::int64_t durationMs = 0;
  bool relayed = false;
  std::string agentId, agentName;
  bool ok = true;
  std::string errorMessage;
  Headers requestHeaders, responseHeaders;
  std::string requestBody, responseBody;
};

// Masks, seals and queues the record (its task code from the running TaskScope when not given).
// `sealingKey` stands in for the credential key (the test control's record under a retired key).
void record(app::App& app, Exchange x, const std::string* sealingKey = nullptr);
// The same for a writer holding only a connection: through the running queue of its database
// (nothing when none runs, as before the start).
void record(store::Db& db, Exchange x);

struct TrailEntry {
  std::string kind;  // task-steps, inventory-sync, store-sessions
  std::string tenantId, storeId, platform, event, result = "success", message;
  std::string taskCode, accountNumber, productId, productCode, taskType, agentName, title, status, price, game;
  int attempt = 0;
  json detail;  // task steps: any JSON
};
// Queues a trail record on the log queue of the database `db` belongs to (dropped and counted when
// the queue is full).
void trail(store::Db& db, TrailEntry e);

// While a task's turn runs, the platform requests it makes carry its code.
class TaskScope {
 public:
  TaskScope(store::Db& db, const std::string& tenantId, const std::string& taskId);
  ~TaskScope();
  static std::string currentCode();
  static std::string currentType();

 private:
  std::string previous_, previousType_;
};

// What masking and sealing make of a body or headers (also what the tests check).
struct Secrets {
  std::vector<std::string> fields;  // names shown after decryption ("Cookie", "token")
  std::vector<std::string> values;  // in marker order
};
std::string maskBody(const std::string& body, Secrets& secrets);
Headers sealHeaders(const Headers& headers, Secrets& secrets);
// The stored marker of the n-th sealed value.
std::string marker(std::size_t n);
// The stored text with markers replaced: by the values when given, else by "[已加密]".
std::string unmark(const std::string& text, const std::vector<std::string>* values);

std::string toBase64(const std::string& bytes);
std::string fromBase64(const std::string& text);  // "" when not Base64
// Which key sealed a record's credentials (a short digest of it).
std::string keyId(const std::string& key);

void addRoutes(app::Api& api);
app::Module module();

}  // namespace qc::traffic
