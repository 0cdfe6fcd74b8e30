#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "platform/os.h"
#include "platform/process.h"

extern char** environ;

namespace crovin {

struct ChildProcess::Impl {
  pid_t pid = -1;
  int outputFd = -1;
  int errorFd = -1;
  bool reaped = false;
};

namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The usual PATH search for a bare name; a name with a slash is used as given.
std::optional<std::string> resolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  if (program.empty()) return std::nullopt;
  const char* pathValue = std::getenv("PATH");
  const std::string search = pathValue ? pathValue : "/usr/local/bin:/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= search.size()) {
    std::size_t end = search.find(':', begin);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(begin, end - begin);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
    begin = end + 1;
  }
  return std::nullopt;
}

std::string signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "";
  }
}

// A child ended by a signal has no exit code; it is worded after the signal instead.
std::string signalStatusText(int signalNumber) {
  const std::string name = signalName(signalNumber);
  std::string text = "signal: " + std::to_string(signalNumber);
  if (!name.empty()) text += " (" + name + ")";
  return text;
}

// The children started here and not reaped yet, each with a pidfd where the kernel has them.
// killProcess signals only these: an id that is not in the table may already belong to some
// other process, and a pidfd always names the child it was opened for.
std::mutex liveChildrenLock;
std::unordered_map<pid_t, int> liveChildren;

void rememberChild(pid_t pid) {
#ifdef SYS_pidfd_open
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  const int pidfd = -1;
#endif
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  std::lock_guard<std::mutex> lock(liveChildrenLock);
  liveChildren[pid] = pidfd;
}

// Called before the child is reaped: once reaped, its id is free for the system to reuse.
void forgetChild(pid_t pid) {
  std::lock_guard<std::mutex> lock(liveChildrenLock);
  const auto found = liveChildren.find(pid);
  if (found == liveChildren.end()) return;
  if (found->second >= 0) ::close(found->second);
  liveChildren.erase(found);
}

// A standard stream of the child as the host sets it up before starting it: the descriptor the
// child gets (or -1 to keep the host's own) and, for a pipe, the end the host reads.
struct ChildStream {
  int childFd = -1;
  int hostFd = -1;
};

int openStream(Stream mode, bool forInput, ChildStream& stream) {
  switch (mode) {
    case Stream::inherit:
      return 0;
    case Stream::null:
      stream.childFd = ::open("/dev/null", (forInput ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      return stream.childFd < 0 ? errno : 0;
    case Stream::pipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
      stream.hostFd = ends[0];
      stream.childFd = ends[1];
      return 0;
    }
  }
  return 0;
}

// In the child between fork and exec: only async-signal-safe calls. Never returns.
[[noreturn]] void execChild(pid_t parent, const ChildStream (&streams)[3], const char* path,
                            char* const* argv, int reportFd, bool noHugePages) {
  // The child ends with the host even when the host is killed outright and cannot clean up;
  // checking the parent afterwards closes the window in which the host died before the call.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Kept across exec.
  if (noHugePages) ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  if (::getppid() != parent) ::_exit(127);
  for (int target = 0; target < 3; ++target) {
    const int fd = streams[target].childFd;
    if (fd < 0) continue;
    if (fd == target) {
      ::fcntl(fd, F_SETFD, 0);
    } else if (::dup2(fd, target) < 0) {
      break;
    }
  }
  // Children start with default signal handling and nothing blocked, whatever this thread has.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &defaults, nullptr);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::execve(path, argv, environ);
  const int code = errno;
  while (::write(reportFd, &code, sizeof code) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  closeFd(impl_->outputFd);
  closeFd(impl_->errorFd);
  release();
}

Result<ChildProcess> ChildProcess::start(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const LaunchOptions& options) {
  const auto resolved = resolveProgram(program);
  if (!resolved) return Result<ChildProcess>::fail("program not found");

  ChildStream streams[3];
  int report[2] = {-1, -1};
  auto closeAll = [&] {
    for (ChildStream& stream : streams) {
      closeFd(stream.childFd);
      closeFd(stream.hostFd);
    }
    closeFd(report[0]);
    closeFd(report[1]);
  };
  int rc =
      openStream(options.input == Stream::pipe ? Stream::null : options.input, true, streams[0]);
  if (rc == 0) rc = openStream(options.output, false, streams[1]);
  if (rc == 0) rc = openStream(options.error, false, streams[2]);
  if (rc == 0 && ::pipe2(report, O_CLOEXEC) != 0) rc = errno;
  if (rc != 0) {
    closeAll();
    return Result<ChildProcess>::fail(osErrorText(rc));
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // fork rather than posix_spawn: the child must ask for the parent-death signal itself.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    execChild(parent, streams, resolved->c_str(), argv.data(), report[1], options.noHugePages);
  }
  if (pid < 0) {
    const int code = errno;
    closeAll();
    return Result<ChildProcess>::fail(osErrorText(code));
  }
  closeFd(report[1]);
  // The report pipe closes on a successful exec; otherwise it carries exec's error number.
  int execError = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    closeAll();
    return Result<ChildProcess>::fail(osErrorText(execError));
  }
  rememberChild(pid);

  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  impl->outputFd = streams[1].hostFd;
  impl->errorFd = streams[2].hostFd;
  streams[1].hostFd = -1;
  streams[2].hostFd = -1;
  closeAll();
  return Result<ChildProcess>::ok(ChildProcess(std::move(impl)));
}

std::uint32_t ChildProcess::pid() const { return static_cast<std::uint32_t>(impl_->pid); }

long ChildProcess::readOutput(char* buffer, std::size_t size) {
  if (impl_->outputFd < 0) return 0;
  for (;;) {
    const ssize_t count = ::read(impl_->outputFd, buffer, size);
    if (count >= 0) return static_cast<long>(count);
    if (errno != EINTR) return -1;
  }
}

void ChildProcess::closeOutput() { closeFd(impl_->outputFd); }

long ChildProcess::readError(char* buffer, std::size_t size) {
  if (impl_->errorFd < 0) return 0;
  for (;;) {
    const ssize_t count = ::read(impl_->errorFd, buffer, size);
    if (count >= 0) return static_cast<long>(count);
    if (errno != EINTR) return -1;
  }
}

Result<CapturedOutput> ChildProcess::drain() {
  CapturedOutput captured;
  char buffer[65536];
  while (impl_->outputFd >= 0 || impl_->errorFd >= 0) {
    pollfd watched[2];
    nfds_t count = 0;
    if (impl_->outputFd >= 0) watched[count++] = pollfd{impl_->outputFd, POLLIN, 0};
    if (impl_->errorFd >= 0) watched[count++] = pollfd{impl_->errorFd, POLLIN, 0};
    if (::poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      closeFd(impl_->outputFd);
      closeFd(impl_->errorFd);
      return Result<CapturedOutput>::fail(osErrorText(code));
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (watched[k].revents == 0) continue;
      const bool isOutput = watched[k].fd == impl_->outputFd;
      int& fd = isOutput ? impl_->outputFd : impl_->errorFd;
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        (isOutput ? captured.output : captured.error).append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        closeFd(fd);
      }
    }
  }
  return Result<CapturedOutput>::ok(std::move(captured));
}

Result<ExitStatus> ChildProcess::wait() {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno != EINTR) return Result<ExitStatus>::fail(osErrorText(errno));
  }
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.success = info.si_status == 0;
    status.text = exitCodeText(static_cast<std::uint32_t>(info.si_status));
  } else {
    status.text = signalStatusText(info.si_status);
  }
  return Result<ExitStatus>::ok(status);
}

void ChildProcess::release() {
  closeFd(impl_->outputFd);
  closeFd(impl_->errorFd);
  if (impl_->reaped || impl_->pid <= 0) return;
  forgetChild(impl_->pid);
  int status = 0;
  while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  impl_->reaped = true;
}

Result<Unit> killProcess(std::uint32_t pid) {
  // Only a child of ours that is not reaped yet is signalled, through its pidfd where there is
  // one. The lock keeps release() from reaping it meanwhile, so even the plain id still names it.
  std::lock_guard<std::mutex> lock(liveChildrenLock);
  const auto found = liveChildren.find(static_cast<pid_t>(pid));
  if (found == liveChildren.end()) return Result<Unit>::ok(Unit{});
  int rc = -1;
#ifdef SYS_pidfd_send_signal
  if (found->second >= 0) {
    rc = static_cast<int>(::syscall(SYS_pidfd_send_signal, found->second, SIGKILL, nullptr, 0));
  }
#endif
  if (rc != 0) rc = ::kill(found->first, SIGKILL);
  if (rc != 0 && errno != ESRCH && errno != EPERM) {
    return Result<Unit>::fail(osErrorText(errno));
  }
  return Result<Unit>::ok(Unit{});
}

Result<std::chrono::microseconds> processCpuTime(std::uint32_t pid) {
  using Micros = std::chrono::microseconds;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  // One short line, made by the kernel at the read.
  const auto read = readFileHead(path, 4096);
  if (!read.ok()) return Result<Micros>::fail(read.error());
  const std::string& line = read.value();
  // "PID (NAME) STATE ..." where NAME may hold spaces and parentheses: the fields are counted
  // from the last ')'. utime and stime are the 14th and 15th fields, the 12th and 13th after it.
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return Result<Micros>::fail("unreadable " + path);
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string skipped;
  for (int i = 0; i < 11 && fields >> skipped; ++i) {
  }
  unsigned long long userTicks = 0;
  unsigned long long systemTicks = 0;
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (!(fields >> userTicks >> systemTicks) || ticksPerSecond <= 0) {
    return Result<Micros>::fail("unreadable " + path);
  }
  const unsigned long long ticks = userTicks + systemTicks;
  const auto perSecond = static_cast<unsigned long long>(ticksPerSecond);
  return Result<Micros>::ok(Micros(static_cast<Micros::rep>(
      ticks / perSecond * 1000000ULL + ticks % perSecond * 1000000ULL / perSecond)));
}

Result<Unit> startDetached(const std::string& program, const std::vector<std::string>& args) {
  // The service's exec happens where no error can come back: check what can be checked first.
  if (::access(program.c_str(), X_OK) != 0) {
    return Result<Unit>::fail("could not start " + program + ": " + osErrorText(errno));
  }
  std::vector<std::string> owned{program};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return Result<Unit>::fail("could not open /dev/null: " + osErrorText(errno));
  // Two forks: the middle process leaves at once and is reaped here, so the service is never a
  // child of ours to wait for; it belongs to init and to a session of its own. Between fork and
  // exec only async-signal-safe calls are made.
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int error = errno;
    ::close(null);
    return Result<Unit>::fail("could not start " + program + ": " + osErrorText(error));
  }
  if (middle == 0) {
    ::setsid();
    const pid_t service = ::fork();
    if (service != 0) ::_exit(service < 0 ? 1 : 0);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(null);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Result<Unit>::fail("could not start " + program);
  }
  return Result<Unit>::ok({});
}

}  // namespace crovin
