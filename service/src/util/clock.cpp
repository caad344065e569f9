/*
 * Keeps a movable time as one atomic millisecond offset on top of the system clock, and converts
 * epoch seconds to and from ISO 8601 text. Reads add the offset to real time, so a moved clock
 * goes on ticking; set, advance and useReal change just that offset, and realNow ignores it. The
 * text functions work in UTC and share no state with the clock.
 */
#include "util/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qc::util {

namespace {
std::int64_t realMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

std::int64_t Clock::realNow() { return realMillis() / 1000; }
std::int64_t Clock::nowMillis() const { return realMillis() + offsetMillis_.load(); }
std::int64_t Clock::now() const { return nowMillis() / 1000; }
// With real time at 5,000,000 ms, set(6000) stores an offset of 1,000,000; two real seconds later
// now() gives 6002.
void Clock::set(std::int64_t epochSeconds) { offsetMillis_ = epochSeconds * 1000 - realMillis(); }
void Clock::advance(std::int64_t seconds) { offsetMillis_ += seconds * 1000; }
void Clock::useReal() { offsetMillis_ = 0; }

std::string isoTime(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::optional<std::int64_t> parseIsoTime(const std::string& text) {
  // Accepts YYYY-MM-DDTHH:MM:SS with optional fraction and Z or ±HH:MM.
  int Y, M, D, h, m, s;
  int consumed = 0;
  // %n adds nothing to sscanf's result, so six means all the fields were read, and consumed tells
  // where the suffix starts.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &s, &consumed) != 6) return std::nullopt;
  std::size_t i = static_cast<std::size_t>(consumed);
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  long offset = 0;
  if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
    ++i;
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    int oh, om;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    offset = (oh * 3600L + om * 60L) * (text[i] == '+' ? 1 : -1);
    // An offset shorter than ±HH:MM pushes i past the end, and the length check below refuses it.
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || s > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // 10:00:00+08:00 has an offset of 28800 seconds, taken away here to give 02:00:00 UTC.
  return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

}  // namespace qc::util
