#pragma once
// The service's notion of "now". Tests may move it (the test control); everything that
// ages (sessions, lock-outs, business dates) reads it from here.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace qc::util {

class Clock {
 public:
  // Seconds since the Unix epoch.
  std::int64_t now() const;
  std::int64_t nowMillis() const;
  static std::int64_t realNow();
  void set(std::int64_t epochSeconds);  // from now on the clock runs on from this instant
  void advance(std::int64_t seconds);
  void useReal();

 private:
  std::atomic<std::int64_t> offsetMillis_{0};
};

std::string isoTime(std::int64_t epochSeconds);  // "2026-12-20T10:00:00Z"
std::optional<std::int64_t> parseIsoTime(const std::string& text);

}  // namespace qc::util
