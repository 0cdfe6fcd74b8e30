#include "accounts/attempt_limiter.h"

namespace crovin::server {

namespace {
// Beyond this many keys, keys whose failures have all aged out are dropped, so guesses at
// many made-up accounts cannot grow the table without end.
constexpr size_t kPruneAbove = 4096;
}  // namespace

void AttemptLimiter::forgetOld(std::deque<int64_t>& times, int64_t nowMicros) const {
  while (!times.empty() && nowMicros - times.front() >= windowMicros_) times.pop_front();
}

bool AttemptLimiter::allowed(const std::string& key, int64_t nowMicros) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = failures_.find(key);
  if (found == failures_.end()) return true;
  forgetOld(found->second, nowMicros);
  return found->second.size() < maxFailures_;
}

void AttemptLimiter::recordFailure(const std::string& key, int64_t nowMicros) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failures_.size() > kPruneAbove) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      forgetOld(it->second, nowMicros);
      it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
  }
  auto& times = failures_[key];
  forgetOld(times, nowMicros);
  times.push_back(nowMicros);
  // Only the newest `maxFailures_` matter for the decision.
  while (times.size() > maxFailures_) times.pop_front();
}

}  // namespace crovin::server
