#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace crovin {

// Counts render jobs whose final event has not been sent yet. The workers are never joined;
// this lets the headless bridge wait for them before it exits.
class RenderJobs {
 public:
  void started();
  void finished();
  void waitUntilIdle();

 private:
  std::mutex lock_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace crovin
