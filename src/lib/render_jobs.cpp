#include "lib/render_jobs.h"

namespace crovin {

void RenderJobs::started() {
  std::lock_guard<std::mutex> lock(lock_);
  ++running_;
}

void RenderJobs::finished() {
  std::lock_guard<std::mutex> lock(lock_);
  --running_;
  if (running_ == 0) idle_.notify_all();
}

void RenderJobs::waitUntilIdle() {
  std::unique_lock<std::mutex> lock(lock_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace crovin
