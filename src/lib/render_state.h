#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace crovin {

// The one piece of state the command thread and the render workers share: the running FFmpeg
// process id and the last percent a job stored. Each field has its own lock, held only to copy
// or store the single value, never while a process starts, a wait happens or an event is emitted.
class RenderState {
 public:
  std::optional<std::uint32_t> pid() const;
  void setPid(std::optional<std::uint32_t> pid);

  std::uint8_t progress() const;
  void setProgress(std::uint8_t percent);

  // The render engine runs several FFmpeg processes per job; a cancel must end all of them and
  // keep the job from starting more. Runs register their ids here; cancelEngineRuns counts the
  // cancel and hands back every registered id to end.
  void addEngineRun(std::uint32_t pid);
  void removeEngineRun(std::uint32_t pid);
  std::uint64_t cancelCount() const;
  std::vector<std::uint32_t> cancelEngineRuns();

 private:
  mutable std::mutex pidLock_;
  std::optional<std::uint32_t> pid_;
  mutable std::mutex progressLock_;
  std::uint8_t progress_ = 0;
  mutable std::mutex engineLock_;
  std::set<std::uint32_t> engineRuns_;
  std::uint64_t cancels_ = 0;
};

}  // namespace crovin
