#pragma once
// The periods the overview and the report ask for, and their comparison periods, as local days.
#include <cstdint>
#include <string>
#include <vector>

#include "reports/facts.h"

namespace qc::reports {

struct Period {
  std::string from, to;                // inclusive local days
  std::string compareFrom, compareTo;  // the period before
  Span span() const { return daySpan(from, to); }
  Span compareSpan() const { return daySpan(compareFrom, compareTo); }
};

// Whole days between two local days (to − from).
std::int64_t daysBetween(const std::string& from, const std::string& to);
std::string addDays(const std::string& day, std::int64_t n);
// The first day of the month `n` months after that of `day`.
std::string monthStart(const std::string& day, int n = 0);

// The overview's ranges: today (compared with yesterday), last7 and last30 (with the days just
// before), month (the whole month, compared with the whole month before) and custom (`from`–`to`,
// at most `maxMonths` months, compared with as many days just before). Refuses anything else
// with a 422 naming the field.
Period periodOf(const std::string& range, const std::string& from, const std::string& to, const std::string& today,
                int maxMonths = 12);
// A custom period of the report: required dates.
Period customPeriod(const std::string& from, const std::string& to, int maxMonths);

// The buckets of a period: each local day, ISO week (from Monday) or month that it touches, as
// `key` and `label`, with the days it holds inside the period.
struct Bucket {
  std::string key, label, from, to;
};
std::vector<Bucket> bucketsOf(const Period& p, const std::string& granularity);
// The bucket key of a local day.
std::string bucketKey(const std::string& day, const std::string& granularity);

}  // namespace qc::reports
