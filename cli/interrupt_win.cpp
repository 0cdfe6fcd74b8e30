#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "interrupt.h"

namespace crovin::cli {

struct InterruptWatch::Impl {
  std::function<void()> onInterrupt;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::atomic<bool> interrupted{false};
  bool installed = false;
  std::thread watcher;

  void watch() {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait(hold, [&] { return stop || interrupted.load(); });
    while (!stop) {
      hold.unlock();
      onInterrupt();
      hold.lock();
      wake.wait_for(hold, std::chrono::milliseconds(100), [&] { return stop; });
    }
  }
};

namespace {

std::atomic<InterruptWatch::Impl*> gLive{nullptr};

// Windows runs console control handlers on a thread of their own, so this may take the lock.
BOOL WINAPI onConsoleEvent(DWORD type) {
  const bool ending =
      type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && !ending) return FALSE;
  InterruptWatch::Impl* impl = gLive.load();
  if (!impl) return FALSE;
  {
    std::lock_guard<std::mutex> hold(impl->lock);
    impl->interrupted = true;
  }
  impl->wake.notify_all();
  // The system ends the program as soon as this returns from a closing event: give the cancel
  // a moment to reach FFmpeg (the job object ends it in any case).
  if (ending) ::Sleep(500);
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt) : impl_(new Impl) {
  impl_->onInterrupt = std::move(onInterrupt);
  impl_->watcher = std::thread([impl = impl_.get()] { impl->watch(); });
  gLive = impl_.get();
  impl_->installed = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

InterruptWatch::~InterruptWatch() {
  if (impl_->installed) ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  gLive = nullptr;
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->stop = true;
  }
  impl_->wake.notify_all();
  impl_->watcher.join();
}

bool InterruptWatch::interrupted() const { return impl_->interrupted; }

}  // namespace crovin::cli
