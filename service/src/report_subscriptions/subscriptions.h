#pragma once
// Subscriptions (one row per scope and report type, defaults until saved), their recipients, the
// generation of a report and its delivery as notices, and the send log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/types.h"
#include "report_subscriptions/periods.h"
#include "store/db.h"

namespace qc::report_subscriptions {

using http::json;

// A scope is a tenant id, or '' for the platform.
inline std::string templateScope(const std::string& scope) { return scope.empty() ? "platform" : "tenant"; }

struct Subscription {
  std::string type;
  bool enabled = false;
  std::string sendTime;
  std::vector<std::string> roleIds, userIds;
  std::optional<std::int64_t> lastSentAt, lastPeriodStart;
};
Subscription loadSubscription(store::Db& db, const std::string& scope, const std::string& type);
void saveSubscription(store::Db& db, const std::string& scope, const Subscription& s, std::int64_t now);
// The whole list answer: items, roleOptions, userOptions.
json listAnswer(store::Db& db, const std::string& scope);
// Refuses roles and users that are not the scope's own (422).
void checkRecipients(store::Db& db, const std::string& scope, const Subscription& s);

struct Recipient {
  std::string userId, name;
  bool seesCost = false;
};
// The enabled users of the chosen roles and the named users, each once.
std::vector<Recipient> resolveRecipients(store::Db& db, const std::string& scope, const Subscription& s);

// The report as one reader sees it: title, body (plain text), content (rich).
json generate(store::Db& db, const std::string& scope, const std::string& type, const Period& period,
              std::int64_t now, bool seesCost);

struct Sending {
  std::string trigger;  // schedule, manual, manual-all, resend
  std::string operatorId, operatorName;
};
struct SendResult {
  bool ok = false;
  int sent = 0;
  std::string logId, error;
};
// Generates and delivers one report for a period and writes its log entry, inside the caller's write.
SendResult send(store::Db& db, const std::string& scope, const Subscription& s, const Period& period,
                const Sending& how, std::int64_t now);

// Makes the next `count` sendings of a scope fail (test control).
void failNextDeliveries(store::Db& db, const std::string& scope, int count);

}  // namespace qc::report_subscriptions
