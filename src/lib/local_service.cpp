/*
 * Finds out whether an HTTP service answers at a given address, starts crovin-server when none
 * does, and keeps it from idling out. localServiceAnswers is the one probe behind all of this:
 * ensureLocalService calls it before and after taking the lock and then repeatedly while the new
 * process comes up. LocalServiceKeepAlive sends the same probe from its own thread until it is
 * destroyed.
 */
#include "lib/local_service.h"

#include <httplib.h>

#include <chrono>

#include "platform/os.h"
#include "platform/process.h"

namespace crovin {

namespace {

// Must agree with the default host and port in LocalServiceOptions.
constexpr const char* kLocalServiceUrl = "http://127.0.0.1:54321";

// An explicit program wins. If the executable's folder is unknown, the bare name is handed on.
std::string serviceProgram(const LocalServiceOptions& options) {
  if (!options.program.empty()) return options.program;
  const auto folder = executableFolder();
  return folder ? *folder + "/crovin-server" : "crovin-server";
}

}  // namespace

bool pointsAtLocalService(const std::string& backendUrl) {
  if (backendUrl.empty()) return true;  // the page's built-in default
  std::string url = backendUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url == kLocalServiceUrl;
}

bool localServiceAnswers(const LocalServiceOptions& options) {
  httplib::Client client(options.host, options.port);
  // Seconds and microseconds: 0.3 s to connect, then 2 s for reading. Even a 404 counts as an
  // answer.
  client.set_connection_timeout(0, 300000);
  client.set_read_timeout(2, 0);
  // Any HTTP answer means something serves there; the health path costs the service nothing.
  return static_cast<bool>(client.Get("/auth/v1/health"));
}

Result<LocalServiceStart> ensureLocalService(const LocalServiceOptions& options) {
  if (localServiceAnswers(options))
    return Result<LocalServiceStart>::ok(LocalServiceStart::alreadyRunning);

  std::string lockPath = options.lockPath;
  if (lockPath.empty()) {
    const auto folder = privateTempFolder();
    if (!folder.ok()) return Result<LocalServiceStart>::fail(folder.error());
    lockPath = folder.value() + "/crovin-server.lock";
  }
  // Stays in scope until the function returns, so an editor waiting here makes its second probe
  // only after this start has succeeded or failed.
  auto lock = lockFileExclusive(lockPath);
  if (!lock.ok()) {
    return Result<LocalServiceStart>::fail("could not lock " + lockPath + ": " + lock.error());
  }
  // Another editor may have started it while this one waited for the lock.
  if (localServiceAnswers(options))
    return Result<LocalServiceStart>::ok(LocalServiceStart::alreadyRunning);

  const std::string program = serviceProgram(options);
  auto started =
      startDetached(program, {"--host", options.host, "--port", std::to_string(options.port),
                              "--idle-exit", std::to_string(options.idleExitSeconds)});
  if (!started.ok()) return Result<LocalServiceStart>::fail(started.error());

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.startTimeoutMs);
  // The deadline is checked only between probes, so a slow last probe can overrun it.
  while (std::chrono::steady_clock::now() < deadline) {
    if (localServiceAnswers(options))
      return Result<LocalServiceStart>::ok(LocalServiceStart::started);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Result<LocalServiceStart>::fail("crovin-server did not answer at " + options.host + ":" +
                                         std::to_string(options.port) + " within " +
                                         std::to_string(options.startTimeoutMs / 1000) + " s");
}

LocalServiceKeepAlive::LocalServiceKeepAlive(LocalServiceOptions options, int periodSeconds)
    : options_(std::move(options)) {
  thread_ = std::thread([this, periodSeconds] {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns the predicate's value: false after a full period, true once stopping. The
    // first probe therefore comes one period after construction.
    while (
        !wake_.wait_for(lock, std::chrono::seconds(periodSeconds), [this] { return stopping_; })) {
      // Probing without the lock lets the destructor set the flag meanwhile; the predicate sees it
      // before the next wait.
      lock.unlock();
      localServiceAnswers(options_);
      lock.lock();
    }
  });
}

// The flag is set under the mutex so the wake-up cannot slip between check and wait. The join may
// last as long as a running probe.
LocalServiceKeepAlive::~LocalServiceKeepAlive() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace crovin
