/*
 * Makes and finds small playable copies of source files in the player cache, and lets another
 * thread cancel one in the making. A copy's name is derived from the source's identity, so finding
 * and making arrive at the same file. ProxyRuns holds one ProxyRun per path from begin until
 * finish. makeProxy reports FFmpeg's process id to that run, which is how a cancel reaches the
 * process.
 */
#include "ffmpeg/proxy.h"

#include <cmath>
#include <ctime>
#include <filesystem>

#include "ffmpeg/ffmpeg_run.h"
#include "ffmpeg/piece_cache.h"
#include "ffmpeg/player_cache.h"
#include "ffmpeg/progress.h"
#include "platform/process.h"

namespace crovin {
namespace {

namespace fs = std::filesystem;

// Gives none when the source has no identity, which makeProxy reports as unreadable. The added
// word keeps this key apart from one made of the identity alone.
std::optional<std::string> proxyFile(const PlayerCache& cache, const std::string& path) {
  const std::string identity = sourceIdentity(path);
  if (identity.empty()) return std::nullopt;
  return cache.file(playerCacheKey(identity + "\nproxy") + ".mp4");
}

}  // namespace

void ProxyRun::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  // Killed under the lock, so ended() cannot forget the process between the test and the kill.
  if (pid_) killProcess(*pid_);
}

bool ProxyRun::cancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

bool ProxyRun::started(std::uint32_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  pid_ = pid;
  // The shared lock leaves no gap: either cancel() finds the id recorded here, or this sees the
  // cancel.
  return !cancelled_;
}

void ProxyRun::ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  pid_.reset();
}

std::shared_ptr<ProxyRun> ProxyRuns::begin(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new path gets an empty pointer here. The entry stays after a failure or cancel too, so
  // begin() refuses the path until finish() is called.
  auto& run = runs_[path];
  if (run) return nullptr;
  run = std::make_shared<ProxyRun>();
  return run;
}

void ProxyRuns::finish(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  runs_.erase(path);
}

bool ProxyRuns::cancel(const std::string& path) {
  std::shared_ptr<ProxyRun> run;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = runs_.find(path);
    if (it == runs_.end()) return false;
    // The shared pointer keeps the run alive if finish() erases its entry before the cancel below,
    // which runs without the map's lock.
    run = it->second;
  }
  run->cancel();
  return true;
}

std::optional<std::string> readyProxy(const std::string& path) {
  const auto cache = playerCache();
  if (!cache) return std::nullopt;
  const auto file = proxyFile(*cache, path);
  if (!file || !usePiece(*file)) return std::nullopt;
  return file;
}

Result<std::string> makeProxy(const std::string& path, double durationSec, ProxyRun& run,
                              const std::function<void(std::uint8_t)>& onPercent) {
  using Made = Result<std::string>;
  const std::time_t startedAt = std::time(nullptr);
  const auto cache = playerCache();
  if (!cache) return Made::fail("no cache folder for a playable copy");
  const auto file = proxyFile(*cache, path);
  if (!file) return Made::fail("cannot read " + path);
  if (usePiece(*file)) return Made::ok(*file);
  if (run.cancelled()) return Made::fail(kProxyCancelled);

  // Small enough to decode anywhere; even sides for 4:2:0.
  static constexpr const char* kProxyPicture =
      "scale=w='min(960,iw)':h='min(540,ih)':force_original_aspect_ratio=decrease:"
      "force_divisible_by=2,format=yuv420p";
  // Written beside its final name and renamed once whole, so a half-made copy is never played.
  const std::string part = *file + ".part";
  // A 1920×1080 source becomes 960×540, while 640×360 keeps its size. The "?" lets a source
  // without audio through, and "-f mp4" is needed because the name ends in ".part".
  const std::vector<std::string> args = {
      "-hide_banner", "-nostdin", "-v", "error", "-nostats", "-progress", "pipe:1", "-y", "-i",
      path, "-map", "0:v:0", "-map", "0:a:0?", "-sn", "-dn", "-vf", kProxyPicture, "-c:v",
      "libx264", "-preset", "veryfast", "-crf", "28", "-profile:v", "high",
      // A key frame every second keeps seeking quick.
      "-force_key_frames", "expr:gte(t,n_forced*1)", "-c:a", "aac", "-b:a", "96k", "-ac", "2",
      "-movflags", "+faststart", "-f", "mp4", part};

  // 12.5 s gives 12500 ms; a negative duration counts as 0.
  const auto totalMs =
      static_cast<std::uint64_t>(std::llround(std::max(0.0, durationSec) * 1000.0));
  ProgressTracker tracker(totalMs);
  FfmpegWatch watch;
  watch.started = [&run](std::uint32_t pid) {
    if (!run.started(pid)) killProcess(pid);
  };
  watch.line = [&](std::string_view line) {
    if (const auto percent = tracker.onLine(line)) {
      // 100 is said only once the copy is whole.
      if (*percent < 100 && onPercent) onPercent(*percent);
    }
  };
  watch.ended = [&run](std::uint32_t) { run.ended(); };
  const auto exited = runFfmpeg(args, LaunchOptions{Stream::null}, watch);

  std::error_code ignored;
  auto discard = [&](std::string message) {
    fs::remove(fs::u8path(part), ignored);
    return Made::fail(std::move(message));
  };
  if (!exited.ok() && exited.error().rfind("ffmpeg failed to start", 0) == 0) {
    return Made::fail(exited.error());
  }
  // Tested before the exit status, because a killed FFmpeg also looks like a failure. A cancel
  // that came after FFmpeg finished still discards the copy here.
  if (run.cancelled()) return discard(kProxyCancelled);
  if (!exited.ok()) return discard(exited.error());
  if (!exited.value().status.success) {
    const std::string& reason = exited.value().reason;
    return discard("could not make a playable copy (ffmpeg exited " + exited.value().status.text +
                   (reason.empty() ? ")" : "): " + reason));
  }
  std::error_code renameError;
  // From here on a cancel no longer has an effect on this copy.
  fs::rename(fs::u8path(part), fs::u8path(*file), renameError);
  if (renameError) return discard("could not keep the playable copy: " + renameError.message());
  if (onPercent) onPercent(100);
  trimPlayerCache(*cache, startedAt);
  return Made::ok(*file);
}

}  // namespace crovin
