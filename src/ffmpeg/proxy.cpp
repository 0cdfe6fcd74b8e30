#include "ffmpeg/proxy.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <thread>

#include "ffmpeg/piece_cache.h"
#include "ffmpeg/player_cache.h"
#include "ffmpeg/progress.h"
#include "ffmpeg/tool_path.h"
#include "platform/process.h"

namespace crovin {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> proxyFile(const PlayerCache& cache, const std::string& path) {
  const std::string identity = sourceIdentity(path);
  if (identity.empty()) return std::nullopt;
  return cache.file(playerCacheKey(identity + "\nproxy") + ".mp4");
}

std::string lastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

}  // namespace

void ProxyRun::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  if (pid_) killProcess(*pid_);
}

bool ProxyRun::cancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

bool ProxyRun::started(std::uint32_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  pid_ = pid;
  return !cancelled_;
}

void ProxyRun::ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  pid_.reset();
}

std::shared_ptr<ProxyRun> ProxyRuns::begin(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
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

  // Written beside its final name and renamed once whole, so a half-made copy is never played.
  const std::string part = *file + ".part";
  const std::vector<std::string> args = {
      "-hide_banner", "-nostdin", "-v", "error", "-nostats", "-progress", "pipe:1", "-y", "-i",
      path, "-map", "0:v:0", "-map", "0:a:0?", "-sn", "-dn",
      // Small enough to decode anywhere; even sides for 4:2:0.
      "-vf",
      "scale=w='min(960,iw)':h='min(540,ih)':force_original_aspect_ratio=decrease:"
      "force_divisible_by=2,format=yuv420p",
      "-c:v", "libx264", "-preset", "veryfast", "-crf", "28", "-profile:v", "high",
      // A key frame every second keeps seeking quick.
      "-force_key_frames", "expr:gte(t,n_forced*1)", "-c:a", "aac", "-b:a", "96k", "-ac", "2",
      "-movflags", "+faststart", "-f", "mp4", part};

  auto child = ChildProcess::start(tool_path("ffmpeg"), args,
                                   LaunchOptions{Stream::null, Stream::pipe, Stream::pipe});
  if (!child.ok()) {
    return Made::fail("ffmpeg failed to start: " + child.error() + ". Is FFmpeg installed?");
  }
  ChildProcess& process = child.value();
  if (!run.started(process.pid())) killProcess(process.pid());

  std::string errors;
  std::thread errorReader([&process, &errors] {
    char buffer[4096];
    for (;;) {
      const long got = process.readError(buffer, sizeof buffer);
      if (got <= 0) return;
      errors.append(buffer, static_cast<std::size_t>(got));
      if (errors.size() > 65536) errors.erase(0, errors.size() - 16384);
    }
  });
  const auto totalMs =
      static_cast<std::uint64_t>(std::llround(std::max(0.0, durationSec) * 1000.0));
  ProgressTracker tracker(totalMs);
  LineSplitter splitter;
  auto onLine = [&](std::string_view line) {
    if (const auto percent = tracker.onLine(line)) {
      // 100 is said only once the copy is whole.
      if (*percent < 100 && onPercent) onPercent(*percent);
    }
    return true;
  };
  char buffer[8192];
  for (;;) {
    const long got = process.readOutput(buffer, sizeof buffer);
    if (got <= 0) {
      if (got == 0) splitter.finish(onLine);
      break;
    }
    splitter.feed(std::string_view(buffer, static_cast<std::size_t>(got)), onLine);
  }
  process.closeOutput();
  errorReader.join();
  const auto status = process.wait();
  run.ended();
  process.release();

  std::error_code ignored;
  auto discard = [&](std::string message) {
    fs::remove(fs::u8path(part), ignored);
    return Made::fail(std::move(message));
  };
  if (run.cancelled()) return discard(kProxyCancelled);
  if (!status.ok()) return discard(status.error());
  if (!status.value().success) {
    const std::string reason = lastLine(errors);
    return discard("could not make a playable copy (ffmpeg exited " + status.value().text +
                   (reason.empty() ? ")" : "): " + reason));
  }
  std::error_code renameError;
  fs::rename(fs::u8path(part), fs::u8path(*file), renameError);
  if (renameError) return discard("could not keep the playable copy: " + renameError.message());
  if (onPercent) onPercent(100);
  trimPlayerCache(*cache, startedAt);
  return Made::ok(*file);
}

}  // namespace crovin
