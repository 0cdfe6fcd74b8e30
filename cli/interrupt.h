#pragma once

#include <functional>
#include <memory>

namespace crovin::cli {

// While it lives, Ctrl-C no longer ends the program: it calls `onInterrupt` on a thread of
// the watch's own. The same holds for SIGTERM and SIGHUP on POSIX and for closing the console,
// logging off and shutting down on Windows. After the first Ctrl-C the call is repeated every 100
// ms until the watch ends, so an interrupt that lands just before FFmpeg has started (when there is
// no process to cancel yet) still reaches it. One watch at a time.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> onInterrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool interrupted() const;

  struct Impl;  // defined by the platform's file, whose signal handler reaches it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace crovin::cli
