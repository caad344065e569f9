#pragma once
// State of the test control: injected faults and call counters. Only consulted when the
// service runs with --test-control.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/types.h"

namespace qc::testctl {

struct Fault {
  std::string method;  // empty: any method
  std::string path;
  int remaining = 1;
  bool stall = false;
  bool lose = false;
  int status = 500;
  int stallMs = 0;
};

class Controls {
 public:
  void addFault(Fault f);
  void clearFaults();
  // Counts the call and applies the first matching fault: a failure answer; a stall (after which
  // the call proceeds normally); or a lost answer: the call is handled by `handle` and its work
  // kept, but the caller gets the failure answer, as when a connection breaks after the commit.
  std::optional<http::Response> onCall(const http::Request& req, const std::function<http::Response()>& handle);
  std::map<std::string, std::int64_t> counters() const;
  void clearCounters();

 private:
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::uint64_t generation_ = 0;  // bumped when faults are cleared, ending stalls early
  std::vector<Fault> faults_;
  std::map<std::string, std::int64_t> counts_;
};

}  // namespace qc::testctl
