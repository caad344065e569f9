#pragma once
// The six report types and their periods on the Beijing calendar (UTC+8 all year, whatever the
// zone of the machine): a report covers the last complete period and is due at its send time on
// the first day of the period after it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qc::report_subscriptions {

struct ReportType {
  std::string id;           // daily, weekly, …
  std::string name;         // 日报 …
  std::string schedule;     // 每天 …
  std::string period;       // 前一天 …
  std::string defaultTime;  // "09:00"
};
const std::vector<ReportType>& reportTypes();
const ReportType* findType(const std::string& id);

struct Period {
  std::int64_t start = 0, end = 0;  // instants, [start, end)
  std::string label;                // 2026年11月23日 …
};

// The last period of this type completed at `now`.
Period lastComplete(const std::string& type, std::int64_t now);
// The period of this type that starts at `start` (a stored period).
Period periodAt(const std::string& type, std::int64_t start);
// The instant the period ending at `periodEnd` is due at `sendTime` ("HH:MM").
std::int64_t dueAt(std::int64_t periodEnd, const std::string& sendTime);

// "HH:MM" from 00:00 to 23:59, else none.
std::optional<int> minuteOfDay(const std::string& hhmm);
// "2026-11-24 09:00" in Beijing time.
std::string beijingMinute(std::int64_t instant);

}  // namespace qc::report_subscriptions
