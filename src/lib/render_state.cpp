/*
 * Guards the values shared between commands and render workers with three separate locks; each
 * method takes just one and returns copies, so callers never hold a lock.
 */
#include "lib/render_state.h"

namespace crovin {

std::optional<std::uint32_t> RenderState::pid() const {
  std::lock_guard<std::mutex> lock(pidLock_);
  return pid_;
}

void RenderState::setPid(std::optional<std::uint32_t> pid) {
  std::lock_guard<std::mutex> lock(pidLock_);
  pid_ = pid;
}

std::uint8_t RenderState::progress() const {
  std::lock_guard<std::mutex> lock(progressLock_);
  return progress_;
}

void RenderState::setProgress(std::uint8_t percent) {
  std::lock_guard<std::mutex> lock(progressLock_);
  progress_ = percent;
}

void RenderState::addEngineRun(std::uint32_t pid) {
  std::lock_guard<std::mutex> lock(engineLock_);
  engineRuns_.insert(pid);
}

void RenderState::removeEngineRun(std::uint32_t pid) {
  std::lock_guard<std::mutex> lock(engineLock_);
  engineRuns_.erase(pid);
}

std::uint64_t RenderState::cancelCount() const {
  std::lock_guard<std::mutex> lock(engineLock_);
  return cancels_;
}

// Counting and copying under one lock leaves no gap: a run is either in the returned list or
// registers after the count rose, which cancelCount() shows. Ids stay registered until
// removeEngineRun.
std::vector<std::uint32_t> RenderState::cancelEngineRuns() {
  std::lock_guard<std::mutex> lock(engineLock_);
  ++cancels_;
  return {engineRuns_.begin(), engineRuns_.end()};
}

}  // namespace crovin
