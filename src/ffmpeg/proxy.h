#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "crovin/result.h"

namespace crovin {

// The error text of a playable copy that was cancelled.
inline constexpr char kProxyCancelled[] = "cancelled";

// One making of a playable copy, which another thread may cancel at any moment.
class ProxyRun {
 public:
  // Ends the FFmpeg process if one runs, and starts none after this.
  void cancel();
  bool cancelled() const;

  // Records the running process; false when the run was cancelled (the caller then ends it).
  bool started(std::uint32_t pid);
  // Forgets the process while it is still unreaped, so a late cancel never signals another.
  void ended();

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::optional<std::uint32_t> pid_;
};

// The copies being made, one at most per source path.
class ProxyRuns {
 public:
  // A new run for `path`, or none when one is under way already.
  std::shared_ptr<ProxyRun> begin(const std::string& path);
  void finish(const std::string& path);
  // Cancels the run for `path`; false when there is none.
  bool cancel(const std::string& path);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ProxyRun>> runs_;
};

// The playable copy of `path` made earlier, if the cache holds it (a use keeps it longest).
std::optional<std::string> readyProxy(const std::string& path);

// Makes a small copy of `path` the web view can play (H.264 and AAC in MP4, at most 960×540,
// the source's timing kept so that times on the timeline are the same in both), in the player
// cache by the file's identity, and returns its path. `onPercent` hears the whole percent as it
// rises. A failure or a cancel leaves nothing behind; the copy appears under its name only once
// it is whole.
Result<std::string> makeProxy(const std::string& path, double durationSec, ProxyRun& run,
                              const std::function<void(std::uint8_t)>& onPercent);

}  // namespace crovin
