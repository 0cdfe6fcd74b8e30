#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crovin/result.h"

namespace crovin {

// What a child's standard stream is connected to.
enum class Stream {
  inherit,  // the host's own
  null,     // the null device
  pipe,     // a pipe the host reads (output streams only)
};

struct LaunchOptions {
  Stream input = Stream::inherit;
  Stream output = Stream::inherit;
  Stream error = Stream::inherit;
  // Linux: the child may not use transparent huge pages. x264 asks for them for every frame
  // buffer, and where memory is fragmented the kernel spends more time compacting it for them
  // than they save (an FFmpeg run with ten x264 outputs: 4-5 s of system time instead of 0.5).
  bool noHugePages = false;
};

// How a child ended. `text` is the exit status text shown in messages ("exit code: 1").
struct ExitStatus {
  bool success = false;
  std::string text;
};

struct CapturedOutput {
  std::string output;
  std::string error;
};

// One child process started from an argument vector, never through a shell.
//
// A child never outlives the host: it is ended when the host ends in any way, even killed
// outright (Linux: the parent-death signal, tied to the thread that started the child, so start
// children on a thread that waits for them; Windows: a job object that ends its processes when
// the host's handle to it closes).
//
// POSIX: a bare program name (no '/') is searched on PATH; the child is reaped by release().
// Windows: the bare-name search tries the program's folder, the system folder, the Windows
// folder, then PATH, with ".exe" appended; a path without an extension is tried with ".exe"
// first. The process handle is closed by release().
class ChildProcess {
 public:
  // Starts `program` with `args` (the program name is not part of them). On failure the error is
  // the launch-error text: the system's message and " (os error N)", or "program not found".
  static Result<ChildProcess> start(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const LaunchOptions& options);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes what is still open and reaps the child if release() was not called (waiting for it).
  ~ChildProcess();

  std::uint32_t pid() const;

  // Reads up to `size` bytes of the piped standard output. Returns the count, 0 at the end of
  // the output, or -1 on a read failure.
  long readOutput(char* buffer, std::size_t size);
  void closeOutput();
  // The same for the piped standard error, so a caller can read both streams on two threads.
  long readError(char* buffer, std::size_t size);

  // Reads every piped output stream at the same time until all reach their end, so a child
  // that fills one pipe never blocks.
  Result<CapturedOutput> drain();

  // Waits without a time limit until the child has exited. On POSIX the child is not reaped
  // yet, so its id cannot be reused before release(). The error is the system's description.
  Result<ExitStatus> wait();

  // Reaps the child and closes its handles. Call after wait().
  void release();

 private:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Ends a child started by ChildProcess forcibly, if it has not been reaped or released yet
// (Linux: SIGKILL through its pidfd; Windows: TerminateProcess on its handle). Any other id is
// left alone: once a child is reaped its id may belong to an unrelated process. A process that
// is already gone is not an error; the error is the system's description of a failed kill.
Result<Unit> killProcess(std::uint32_t pid);

// The processor time a running process has used so far: user and system time of all its
// threads, by process id (any process the caller may look at, not only its children). The clock
// is coarse (Linux counts in ticks of usually 10 ms), so compare readings taken some time apart.
// The error is the system's description, for a process that is gone or may not be looked at.
Result<std::chrono::microseconds> processCpuTime(std::uint32_t pid);

// Starts `program` with `args` as a process of its own that outlives this one: not a child to
// wait for, in a session (POSIX) or process group (Windows) of its own, with its standard
// streams on the null device and none of this process's files or handles. For a service the
// editor starts on demand and leaves running. Windows: a path without an extension names the
// ".exe". The error is a complete message.
Result<Unit> startDetached(const std::string& program, const std::vector<std::string>& args);

// "exit code: " and the 32-bit code in decimal, or in "0x" lower-case hexadecimal when its
// highest bit is set.
std::string exitCodeText(std::uint32_t code);

}  // namespace crovin
