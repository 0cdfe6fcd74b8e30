#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os.h"
#include "platform/process.h"

extern char** environ;

namespace crovin {

struct ChildProcess::Impl {
  pid_t pid = -1;
  int output_fd = -1;
  int error_fd = -1;
  bool reaped = false;
};

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The usual PATH search for a bare name; a name with a slash is used as given.
std::optional<std::string> resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  if (program.empty()) return std::nullopt;
  const char* path_value = std::getenv("PATH");
  const std::string search = path_value ? path_value : "/usr/local/bin:/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= search.size()) {
    std::size_t end = search.find(':', begin);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(begin, end - begin);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    begin = end + 1;
  }
  return std::nullopt;
}

std::string signal_name(int signal_number) {
  switch (signal_number) {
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
std::string signal_status_text(int signal_number) {
  const std::string name = signal_name(signal_number);
  std::string text = "signal: " + std::to_string(signal_number);
  if (!name.empty()) text += " (" + name + ")";
  return text;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Connects child stream `target` as asked; for a pipe, returns the host's read end.
int connect_stream(SpawnSetup& setup, int target, Stream mode, int* pipe_read_end,
                   int* pipe_write_end) {
  switch (mode) {
    case Stream::inherit:
      return 0;
    case Stream::null:
      return ::posix_spawn_file_actions_addopen(&setup.actions_, target, "/dev/null",
                                                target == 0 ? O_RDONLY : O_WRONLY, 0);
    case Stream::pipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
      *pipe_read_end = ends[0];
      *pipe_write_end = ends[1];
      return ::posix_spawn_file_actions_adddup2(&setup.actions_, ends[1], target);
    }
  }
  return 0;
}

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  close_fd(impl_->output_fd);
  close_fd(impl_->error_fd);
  release();
}

Result<ChildProcess> ChildProcess::start(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const LaunchOptions& options) {
  const auto resolved = resolve_program(program);
  if (!resolved) return Result<ChildProcess>::fail("program not found");

  auto impl = std::make_unique<Impl>();
  SpawnSetup setup;
  int output_write = -1;
  int error_write = -1;
  auto fail_with = [&](int code) {
    close_fd(impl->output_fd);
    close_fd(impl->error_fd);
    close_fd(output_write);
    close_fd(error_write);
    return Result<ChildProcess>::fail(os_error_text(code));
  };

  int rc = connect_stream(setup, 0, options.input == Stream::pipe ? Stream::null : options.input,
                          nullptr, nullptr);
  if (rc == 0) rc = connect_stream(setup, 1, options.output, &impl->output_fd, &output_write);
  if (rc == 0) rc = connect_stream(setup, 2, options.error, &impl->error_fd, &error_write);
  if (rc != 0) return fail_with(rc);

  // Children start with default signal handling and nothing blocked, whatever this thread has.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  ::posix_spawnattr_setsigdefault(&setup.attributes_, &defaults);
  ::posix_spawnattr_setsigmask(&setup.attributes_, &empty);
  ::posix_spawnattr_setflags(&setup.attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, resolved->c_str(), &setup.actions_, &setup.attributes_, argv.data(),
                     environ);
  if (rc != 0) return fail_with(rc);
  close_fd(output_write);
  close_fd(error_write);
  impl->pid = pid;
  return Result<ChildProcess>::ok(ChildProcess(std::move(impl)));
}

std::uint32_t ChildProcess::pid() const { return static_cast<std::uint32_t>(impl_->pid); }

long ChildProcess::read_output(char* buffer, std::size_t size) {
  if (impl_->output_fd < 0) return 0;
  for (;;) {
    const ssize_t count = ::read(impl_->output_fd, buffer, size);
    if (count >= 0) return static_cast<long>(count);
    if (errno != EINTR) return -1;
  }
}

void ChildProcess::close_output() { close_fd(impl_->output_fd); }

long ChildProcess::readError(char* buffer, std::size_t size) {
  if (impl_->error_fd < 0) return 0;
  for (;;) {
    const ssize_t count = ::read(impl_->error_fd, buffer, size);
    if (count >= 0) return static_cast<long>(count);
    if (errno != EINTR) return -1;
  }
}

Result<CapturedOutput> ChildProcess::drain() {
  CapturedOutput captured;
  char buffer[65536];
  while (impl_->output_fd >= 0 || impl_->error_fd >= 0) {
    pollfd watched[2];
    nfds_t count = 0;
    if (impl_->output_fd >= 0) watched[count++] = pollfd{impl_->output_fd, POLLIN, 0};
    if (impl_->error_fd >= 0) watched[count++] = pollfd{impl_->error_fd, POLLIN, 0};
    if (::poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      close_fd(impl_->output_fd);
      close_fd(impl_->error_fd);
      return Result<CapturedOutput>::fail(os_error_text(code));
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (watched[k].revents == 0) continue;
      const bool is_output = watched[k].fd == impl_->output_fd;
      int& fd = is_output ? impl_->output_fd : impl_->error_fd;
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        (is_output ? captured.output : captured.error).append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(fd);
      }
    }
  }
  return Result<CapturedOutput>::ok(std::move(captured));
}

Result<ExitStatus> ChildProcess::wait() {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno != EINTR) return Result<ExitStatus>::fail(os_error_text(errno));
  }
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.success = info.si_status == 0;
    status.text = exit_code_text(static_cast<std::uint32_t>(info.si_status));
  } else {
    status.text = signal_status_text(info.si_status);
  }
  return Result<ExitStatus>::ok(status);
}

void ChildProcess::release() {
  close_fd(impl_->output_fd);
  close_fd(impl_->error_fd);
  if (impl_->reaped || impl_->pid <= 0) return;
  int status = 0;
  while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  impl_->reaped = true;
}

Result<Unit> kill_process(std::uint32_t pid) {
  // 0 and ids beyond pid_t would name a process group or nothing: never signal them.
  if (pid == 0 || pid > 0x7fffffffu) return Result<Unit>::ok(Unit{});
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0 && errno != ESRCH && errno != EPERM) {
    return Result<Unit>::fail(os_error_text(errno));
  }
  return Result<Unit>::ok(Unit{});
}

}  // namespace crovin
