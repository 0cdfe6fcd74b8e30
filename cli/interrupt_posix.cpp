#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "interrupt.h"

namespace crovin::cli {
namespace {

// Write end of the live watch's pipe. The signal handler may only do async-signal-safe work,
// so it writes one byte there and the watch's thread does the rest.
std::atomic<int> gWakeFd{-1};

constexpr char kInterrupt = 'i';
constexpr char kStop = 'q';
constexpr int kRepeatMs = 100;

extern "C" void onInterruptSignal(int) {
  const int saved = errno;
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    const char byte = kInterrupt;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

struct InterruptWatch::Impl {
  std::function<void()> onInterrupt;
  int readFd = -1;
  int writeFd = -1;
  // Ctrl-C, and the termination signals a service manager, `kill` or a closing terminal send,
  // all cancel the render the same way.
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous[3]{};
  bool installed[3] = {false, false, false};
  std::atomic<bool> interrupted{false};
  std::thread watcher;

  void watch() {
    int timeout = -1;
    for (;;) {
      pollfd wake{readFd, POLLIN, 0};
      const int ready = ::poll(&wake, 1, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (ready > 0) {
        char byte = 0;
        const ssize_t got = ::read(readFd, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
        if (got == 1 && byte == kStop) return;
        if (got == 1 && byte == kInterrupt) interrupted = true;
      }
      if (interrupted) {
        onInterrupt();
        timeout = kRepeatMs;
      }
    }
  }
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt) : impl_(new Impl) {
  impl_->onInterrupt = std::move(onInterrupt);
  int fds[2];
  if (::pipe(fds) != 0) return;  // no watch: Ctrl-C keeps its default effect
  impl_->readFd = fds[0];
  impl_->writeFd = fds[1];
  for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The handler must never block on a full pipe; a dropped byte loses nothing, since the
  // watcher repeats the call once it has seen the first.
  ::fcntl(impl_->writeFd, F_SETFL, ::fcntl(impl_->writeFd, F_GETFL) | O_NONBLOCK);
  impl_->watcher = std::thread([impl = impl_.get()] { impl->watch(); });
  gWakeFd = impl_->writeFd;

  struct sigaction action {};
  action.sa_handler = onInterruptSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) {
    impl_->installed[i] = ::sigaction(Impl::kSignals[i], &action, &impl_->previous[i]) == 0;
  }
}

InterruptWatch::~InterruptWatch() {
  for (int i = 0; i < 3; ++i) {
    if (impl_->installed[i]) ::sigaction(Impl::kSignals[i], &impl_->previous[i], nullptr);
  }
  gWakeFd = -1;
  if (impl_->watcher.joinable()) {
    const char byte = kStop;
    ssize_t sent = 0;
    do {
      sent = ::write(impl_->writeFd, &byte, 1);
      if (sent < 0 && errno == EAGAIN) std::this_thread::yield();  // full: the watcher drains it
    } while (sent < 0 && (errno == EINTR || errno == EAGAIN));
    if (sent < 0) {
      // The end of the pipe stops the watcher as well.
      closeQuietly(impl_->writeFd);
      impl_->writeFd = -1;
    }
    impl_->watcher.join();
  }
  closeQuietly(impl_->readFd);
  closeQuietly(impl_->writeFd);
}

bool InterruptWatch::interrupted() const { return impl_->interrupted; }

}  // namespace crovin::cli
