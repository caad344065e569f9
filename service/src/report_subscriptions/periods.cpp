/*
 * Calendar arithmetic for report periods, done on whole local days. An instant in seconds is
 * shifted by the Beijing offset and floored to a day number, the day number becomes a date where
 * months or labels matter, and the result is turned back into an instant. lastComplete() only
 * finds where a period starts and leaves its end and label to periodAt(), so a period rebuilt from
 * a stored start comes out the same as when it was first sent.
 */
#include "report_subscriptions/periods.h"

#include <cstdio>

namespace qc::report_subscriptions {

namespace {

constexpr std::int64_t kOffset = 8 * 3600;
constexpr std::int64_t kDay = 86400;

struct Civil {
  int y, m, d;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFrom(Civil c) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // belong to the year before.
  const int y = c.m <= 2 ? c.y - 1 : c.y;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: April is month 1 here, and (153 + 2) / 5 gives the 31 days of March before
  // it.
  const unsigned doy = (153 * (c.m + (c.m > 2 ? -3 : 9)) + 2) / 5 + c.d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years, and 719468 the days from 0000-03-01 to 1970-01-01, so
  // 1970-01-01 gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
Civil civilOf(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365, so the last day of a leap year does not spill
  // into the next.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}
std::int64_t localDayOf(std::int64_t instant) {
  const std::int64_t local = instant + kOffset;
  // Rounds down for negative values too: one second before local midnight of day 0 is day -1,
  // where plain division would give 0.
  return local >= 0 ? local / kDay : (local - kDay + 1) / kDay;
}
std::int64_t instantOf(std::int64_t localDay) { return localDay * kDay - kOffset; }

// Months in one period of a calendar-month type; 0 for daily and weekly.
int monthsOf(const std::string& type) {
  if (type == "monthly") return 1;
  if (type == "quarterly") return 3;
  if (type == "half-yearly") return 6;
  if (type == "yearly") return 12;
  return 0;
}

std::string dayText(Civil c) {
  return std::to_string(c.y) + "年" + std::to_string(c.m) + "月" + std::to_string(c.d) + "日";
}

std::string labelOf(const std::string& type, std::int64_t startDay) {
  const Civil c = civilOf(startDay);
  if (type == "daily") return dayText(c);
  // The end is shown as the last day covered, start plus 6, although Period::end is the midnight
  // after it.
  if (type == "weekly") return dayText(c) + "至" + dayText(civilOf(startDay + 6));
  const std::string y = std::to_string(c.y) + "年";
  if (type == "monthly") return y + std::to_string(c.m) + "月";
  if (type == "quarterly") return y + "第" + std::to_string((c.m - 1) / 3 + 1) + "季度";
  if (type == "half-yearly") return y + (c.m <= 6 ? "上半年" : "下半年");
  return y;
}

// Works on a running month number and lands on day 1: October 2026 plus 3 is 2026 * 12 + 9 + 3 =
// 24324, which is January 2027.
Civil addMonths(Civil c, int months) {
  int index = c.y * 12 + (c.m - 1) + months;
  return {index / 12, index % 12 + 1, 1};
}

}  // namespace

// The list is static, so pointers and references into it stay valid.
const std::vector<ReportType>& reportTypes() {
  static const std::vector<ReportType> types = {
      {"daily", "日报", "每天", "前一天", "08:30"},
      {"weekly", "周报", "每周一", "上一周（周一至周日）", "09:00"},
      {"monthly", "月报", "每月1日", "上个月", "09:00"},
      {"quarterly", "季报", "每季度首日", "上个季度", "09:30"},
      {"half-yearly", "半年报", "每年1月1日和7月1日", "上个半年", "09:30"},
      {"yearly", "年报", "每年1月1日", "上一年", "10:00"},
  };
  return types;
}

const ReportType* findType(const std::string& id) {
  for (auto& t : reportTypes())
    if (t.id == id) return &t;
  return nullptr;
}

// Weekly adds 7 days, month types step by calendar months, and an id that is neither gets a single
// day.
Period periodAt(const std::string& type, std::int64_t start) {
  const std::int64_t day = localDayOf(start);
  std::int64_t endDay = day + 1;
  if (type == "weekly") endDay = day + 7;
  else if (int months = monthsOf(type)) endDay = daysFrom(addMonths(civilOf(day), months));
  return {instantOf(day), instantOf(endDay), labelOf(type, day)};
}

Period lastComplete(const std::string& type, std::int64_t now) {
  const std::int64_t today = localDayOf(now);
  if (type == "daily") return periodAt(type, instantOf(today - 1));
  if (type == "weekly") {
    const std::int64_t weekday = ((today % 7) + 7 + 3) % 7;  // 1970-01-01 was a Thursday; Monday is 0
    return periodAt(type, instantOf(today - weekday - 7));
  }
  // The id must be a known one: an unknown type gets 0 months here, and the remainder below would
  // divide by zero.
  const int months = monthsOf(type);
  Civil c = civilOf(today);
  const int index0 = c.y * 12 + (c.m - 1);
  // Quarterly in May 2026: 24316 minus remainder 1 is 24315, April; 3 months less is 24312,
  // January 2026.
  const int currentStart = index0 - index0 % months;  // every period starts on a multiple of its months
  Civil start = addMonths({0, 1, 1}, currentStart - months);
  return periodAt(type, instantOf(daysFrom(start)));
}

// The period ends at local midnight, so the minutes of the day are simply added: "08:30" is 510
// minutes, or 30600 seconds. A time that does not parse counts as 00:00.
std::int64_t dueAt(std::int64_t periodEnd, const std::string& sendTime) {
  return periodEnd + static_cast<std::int64_t>(minuteOfDay(sendTime).value_or(0)) * 60;
}

// Both hour digits are required: "09:00" gives 540, while "9:00" and "24:00" give none.
std::optional<int> minuteOfDay(const std::string& hhmm) {
  if (hhmm.size() != 5 || hhmm[2] != ':') return std::nullopt;
  for (int i : {0, 1, 3, 4})
    if (hhmm[i] < '0' || hhmm[i] > '9') return std::nullopt;
  const int h = (hhmm[0] - '0') * 10 + (hhmm[1] - '0');
  const int m = (hhmm[3] - '0') * 10 + (hhmm[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

std::string beijingMinute(std::int64_t instant) {
  const std::int64_t day = localDayOf(instant);
  const Civil c = civilOf(day);
  const std::int64_t minute = (instant + kOffset - day * kDay) / 60;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", c.y, c.m, c.d, static_cast<int>(minute / 60),
                static_cast<int>(minute % 60));
  return buf;
}

}  // namespace qc::report_subscriptions
