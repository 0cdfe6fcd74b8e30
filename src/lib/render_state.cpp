#include "lib/render_state.h"

namespace crovin {

std::optional<std::uint32_t> RenderState::pid() const {
  std::lock_guard<std::mutex> lock(pid_lock_);
  return pid_;
}

void RenderState::set_pid(std::optional<std::uint32_t> pid) {
  std::lock_guard<std::mutex> lock(pid_lock_);
  pid_ = pid;
}

std::uint8_t RenderState::progress() const {
  std::lock_guard<std::mutex> lock(progress_lock_);
  return progress_;
}

void RenderState::set_progress(std::uint8_t percent) {
  std::lock_guard<std::mutex> lock(progress_lock_);
  progress_ = percent;
}

void RenderState::addEngineRun(std::uint32_t pid) {
  std::lock_guard<std::mutex> lock(engine_lock_);
  engine_runs_.insert(pid);
}

void RenderState::removeEngineRun(std::uint32_t pid) {
  std::lock_guard<std::mutex> lock(engine_lock_);
  engine_runs_.erase(pid);
}

std::uint64_t RenderState::cancelCount() const {
  std::lock_guard<std::mutex> lock(engine_lock_);
  return cancels_;
}

std::vector<std::uint32_t> RenderState::cancelEngineRuns() {
  std::lock_guard<std::mutex> lock(engine_lock_);
  ++cancels_;
  return {engine_runs_.begin(), engine_runs_.end()};
}

}  // namespace crovin
