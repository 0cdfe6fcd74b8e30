#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace crovin::server {

// Counts failed attempts per key (an address, an account) over a sliding window; a key with
// `maxFailures` failures inside the window is refused until the oldest of them ages out.
class AttemptLimiter {
 public:
  AttemptLimiter(size_t maxFailures, int64_t windowMicros)
      : maxFailures_(maxFailures), windowMicros_(windowMicros) {}

  bool allowed(const std::string& key, int64_t nowMicros);
  void recordFailure(const std::string& key, int64_t nowMicros);

 private:
  void forgetOld(std::deque<int64_t>& times, int64_t nowMicros) const;

  size_t maxFailures_;
  int64_t windowMicros_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<int64_t>> failures_;
};

}  // namespace crovin::server
