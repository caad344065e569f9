/*
 * Decides whether a call goes ahead, is held back or gets an error answer. onCall counts the call,
 * then uses up one turn of the first matching fault; an empty result tells the caller to handle
 * the call itself. All state sits under one mutex, and clearFaults raises generation_ before
 * waking stalled calls.
 */
#include "testctl/controls.h"

#include <chrono>

namespace qc::testctl {

void Controls::addFault(Fault f) {
  std::lock_guard g(mu_);
  faults_.push_back(std::move(f));
}

void Controls::clearFaults() {
  {
    std::lock_guard g(mu_);
    faults_.clear();
    ++generation_;
  }
  wake_.notify_all();
}

std::optional<http::Response> Controls::onCall(const http::Request& req,
                                               const std::function<http::Response()>& handle) {
  std::unique_lock lk(mu_);
  ++counts_[req.method + " " + req.path];
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->path != req.path || (!it->method.empty() && it->method != req.method)) continue;
    // Copied because the erase below ends the life of the original.
    Fault f = *it;
    if (--it->remaining <= 0) faults_.erase(it);
    if (f.stall) {
      const auto gen = generation_;
      // Waiting releases the mutex, so other calls and clearFaults can get in.
      wake_.wait_for(lk, std::chrono::milliseconds(f.stallMs), [&] { return generation_ != gen; });
      return std::nullopt;
    }
    if (f.lose) {
      // Unlocked so that a slow handler does not block other calls.
      lk.unlock();
      handle();
    }
    return http::errorResponse(f.status, "INJECTED_FAULT", "服务暂时不可用，请稍后重试", req.requestId);
  }
  return std::nullopt;
}

std::map<std::string, std::int64_t> Controls::counters() const {
  std::lock_guard g(mu_);
  return counts_;
}

void Controls::clearCounters() {
  std::lock_guard g(mu_);
  counts_.clear();
}

}  // namespace qc::testctl
