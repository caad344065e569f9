/*
 * Turns a named range or two typed dates into a Period with its comparison days, and cuts a period
 * into day, week or month buckets. Days are held and compared as text, while arithmetic goes
 * through a whole day number and back. periodOf passes custom ranges to customPeriod, which checks
 * both dates before any arithmetic, since dayNumber needs a real date. bucketsOf walks the days in
 * order and lets bucketKey decide where a new bucket starts.
 */
#include "reports/periods.h"

#include <cstdio>

#include "http/fields.h"

namespace qc::reports {

namespace fields = http::fields;

namespace {

// The offset is added before dividing because a local day starts 8 hours ahead of the UTC one:
// 1970-01-01 starts at -28800, which gives exactly 0.
std::int64_t dayNumber(const std::string& day) { return (*localDayStart(day) + kLocalOffset) / kDay; }
std::string fromNumber(std::int64_t n) { return localDay(n * kDay - kLocalOffset); }

void ymd(const std::string& day, int& y, int& m, int& d) { std::sscanf(day.c_str(), "%d-%d-%d", &y, &m, &d); }

std::string checkedDay(const std::string& text, const char* key, const char* label) {
  if (text.empty()) throw fields::invalid(fields::Field(key, label), "请选择日期");
  if (!localDayStart(text)) throw fields::invalid(fields::Field(key, label), "格式不正确，请填写有效的日期，例如 2026-12-20");
  return text;
}

}  // namespace

std::int64_t daysBetween(const std::string& from, const std::string& to) { return dayNumber(to) - dayNumber(from); }
std::string addDays(const std::string& day, std::int64_t n) { return fromNumber(dayNumber(day) + n); }

std::string monthStart(const std::string& day, int n) {
  int y = 0, m = 0, d = 0;
  ymd(day, y, m, d);
  // Months are counted from year 0, so a year border needs no special case: 2026-01 with n = -1 is
  // 24311, giving year 2025 and month 12.
  int months = y * 12 + (m - 1) + n;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-01", months / 12, months % 12 + 1);
  return buf;
}

Period customPeriod(const std::string& fromText, const std::string& toText, int maxMonths) {
  const std::string from = checkedDay(fromText, "from", "开始日期");
  const std::string to = checkedDay(toText, "to", "结束日期");
  if (to < from) throw fields::invalid(fields::Field("to", "结束日期"), "不能早于开始日期");
  // At most N months: the last day lies before the same day N months on.
  int y = 0, m = 0, d = 0;
  ymd(from, y, m, d);
  const std::string limitMonth = monthStart(from, maxMonths);
  const std::int64_t monthLength = daysBetween(limitMonth, monthStart(from, maxMonths + 1));
  // A start day that the limit month lacks is cut to that month's last day: from 2026-01-31 with
  // one month the limit is 2026-02-28, so 02-27 is the last day accepted.
  const std::string limit = addDays(limitMonth, std::min<std::int64_t>(d, monthLength) - 1);
  if (to >= limit)
    throw fields::invalid(fields::Field("to", "结束日期"), "统计区间最长 " + std::to_string(maxMonths) + " 个月");
  const std::int64_t n = daysBetween(from, to) + 1;
  return {from, to, addDays(from, -n), addDays(from, -1)};
}

Period periodOf(const std::string& range, const std::string& from, const std::string& to, const std::string& today,
                int maxMonths) {
  if (range.empty() || range == "today") return {today, today, addDays(today, -1), addDays(today, -1)};
  if (range == "last7" || range == "last30") {
    const int n = range == "last7" ? 7 : 30;
    return {addDays(today, -(n - 1)), today, addDays(today, -(2 * n - 1)), addDays(today, -n)};
  }
  if (range == "month") {
    const std::string first = monthStart(today);
    return {first, addDays(monthStart(today, 1), -1), monthStart(today, -1), addDays(first, -1)};
  }
  if (range == "custom") return customPeriod(from, to, maxMonths);
  throw fields::invalid(fields::Field("range", "周期"), "取值无效");
}

std::string bucketKey(const std::string& day, const std::string& granularity) {
  if (granularity == "month") return day.substr(0, 7);
  if (granularity == "week") {
    // 1970-01-01 was a Thursday: Monday is the day number minus ((n + 3) mod 7).
    const std::int64_t n = dayNumber(day);
    // 2026-05-01 is day 20574, remainder 1, so 4 days back: the key is 2026-04-27 even when the
    // period starts later.
    return fromNumber(n - ((n % 7) + 3) % 7);
  }
  return day;
}

std::vector<Bucket> bucketsOf(const Period& p, const std::string& granularity) {
  std::vector<Bucket> out;
  for (std::string d = p.from; d <= p.to; d = addDays(d, 1)) {
    const std::string key = bucketKey(d, granularity);
    if (out.empty() || out.back().key != key) out.push_back({key, "", d, d});
    out.back().to = d;
  }
  for (auto& b : out)
    b.label = granularity == "month" ? b.key : granularity == "week" ? b.from.substr(5) + "~" + b.to.substr(5) : b.from.substr(5);
  return out;
}

}  // namespace qc::reports
