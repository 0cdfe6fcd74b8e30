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
std::atomic<int> g_wake_fd{-1};

constexpr char kInterrupt = 'i';
constexpr char kStop = 'q';
constexpr int kRepeatMs = 100;

extern "C" void on_interrupt_signal(int) {
  const int saved = errno;
  const int fd = g_wake_fd.load();
  if (fd >= 0) {
    const char byte = kInterrupt;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

struct InterruptWatch::Impl {
  std::function<void()> on_interrupt;
  int read_fd = -1;
  int write_fd = -1;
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
      pollfd wake{read_fd, POLLIN, 0};
      const int ready = ::poll(&wake, 1, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (ready > 0) {
        char byte = 0;
        const ssize_t got = ::read(read_fd, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
        if (got == 1 && byte == kStop) return;
        if (got == 1 && byte == kInterrupt) interrupted = true;
      }
      if (interrupted) {
        on_interrupt();
        timeout = kRepeatMs;
      }
    }
  }
};

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) : impl_(new Impl) {
  impl_->on_interrupt = std::move(on_interrupt);
  int fds[2];
  if (::pipe(fds) != 0) return;  // no watch: Ctrl-C keeps its default effect
  impl_->read_fd = fds[0];
  impl_->write_fd = fds[1];
  for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The handler must never block on a full pipe; a dropped byte loses nothing, since the
  // watcher repeats the call once it has seen the first.
  ::fcntl(impl_->write_fd, F_SETFL, ::fcntl(impl_->write_fd, F_GETFL) | O_NONBLOCK);
  impl_->watcher = std::thread([impl = impl_.get()] { impl->watch(); });
  g_wake_fd = impl_->write_fd;

  struct sigaction action {};
  action.sa_handler = on_interrupt_signal;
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
  g_wake_fd = -1;
  if (impl_->watcher.joinable()) {
    const char byte = kStop;
    ssize_t sent = 0;
    do {
      sent = ::write(impl_->write_fd, &byte, 1);
      if (sent < 0 && errno == EAGAIN) std::this_thread::yield();  // full: the watcher drains it
    } while (sent < 0 && (errno == EINTR || errno == EAGAIN));
    if (sent < 0) {
      // The end of the pipe stops the watcher as well.
      close_quietly(impl_->write_fd);
      impl_->write_fd = -1;
    }
    impl_->watcher.join();
  }
  close_quietly(impl_->read_fd);
  close_quietly(impl_->write_fd);
}

bool InterruptWatch::interrupted() const { return impl_->interrupted; }

}  // namespace crovin::cli
