/*
 * Runs a child program and collects its output through two pipes. runProcess spawns the child,
 * registers its pid, then polls stdout and stderr until both end or the callback asks to stop;
 * ChildGuard does the ending and reaping. stopAllProcesses shares the pid set and the stopping
 * flag with it under runningMutex.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>

#include "process.h"

extern char** environ;

namespace crovin::server {

namespace {
// Children still running, so a stopping service can end them. A pid leaves the set before it is
// reaped, so a kill never reaches a process that took over a reaped child's pid.
std::mutex runningMutex;
std::set<pid_t> running;
bool stopping = false;

// Ends and reaps the child and closes the pipes, however the reading loop was left.
struct ChildGuard {
  pid_t pid;
  int fds[2];
  bool reaped = false;
  int status = 0;

  void closePipes() {
    for (int& fd : fds) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  // With `kill` false the child is left to finish by itself, and waitpid waits for that. Later
  // calls do nothing, so the destructor is harmless after a normal reap.
  void reap(bool kill) {
    if (reaped) return;
    {
      std::lock_guard<std::mutex> lock(runningMutex);
      if (kill) ::kill(pid, SIGKILL);
      running.erase(pid);
    }
    // Closed before the wait: a child still writing to a full pipe would otherwise block, and
    // waitpid with it.
    closePipes();
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  }
  ~ChildGuard() { reap(true); }
};
}  // namespace

void stopAllProcesses() {
  std::lock_guard<std::mutex> lock(runningMutex);
  stopping = true;
  for (pid_t pid : running) kill(pid, SIGKILL);
}

std::string toolPath(const std::string& toolDir, const std::string& name) {
  // A bare name makes posix_spawnp search the PATH.
  if (toolDir.empty()) return name;
  return toolDir.back() == '/' ? toolDir + name : toolDir + "/" + name;
}

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::function<bool(const char*, size_t)>& onStdout) {
  ProcessResult result;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.launchError = std::strerror(errno);
    return result;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    result.launchError = std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicates at 1 and 2 lose the close-on-exec flag, while the pipe's original descriptors
  // close when the program starts.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = 0;
  {
    // Checking the flag, spawning and registering share one lock, so stopAllProcesses either
    // prevents the child or finds it in the set.
    std::lock_guard<std::mutex> lock(runningMutex);
    rc =
        stopping ? ECANCELED : posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    if (rc == 0) running.insert(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends, or the reads below would never see the end of the
  // pipes.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    result.launchError = rc == ECANCELED
                             ? std::string("the service is stopping")
                             : std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    close(out[0]);
    close(err[0]);
    return result;
  }
  ChildGuard child{pid, {out[0], err[0]}};

  // Both pipes are drained together so a chatty stderr never blocks the child's stdout.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0 && !result.stopped) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      pollfd& fd = fds[i];
      // poll ignores negative descriptors, which is how a finished pipe drops out. A hangup is
      // read too, since output may remain before the end.
      if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fd.fd, buffer, sizeof buffer);
      if (n > 0) {
        if (i == 1) {
          result.stderrText.append(buffer, static_cast<size_t>(n));
        } else if (!onStdout) {
          result.stdoutText.append(buffer, static_cast<size_t>(n));
        } else if (!onStdout(buffer, static_cast<size_t>(n))) {
          result.stopped = true;
          break;
        }
      } else if (n == 0 || errno != EINTR) {
        close(fd.fd);
        // Cleared in the guard as well, so that the descriptor is not closed twice.
        fd.fd = child.fds[i] = -1;
        --open;
      }
    }
  }
  child.reap(result.stopped);
  const int status = child.status;
  // Follows the shell's convention: a child ended by SIGKILL, signal 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A SIGKILL while the service is stopping is put down to stopAllProcesses and reported as a
  // stop, not as the tool's own failure.
  if (!result.stopped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    std::lock_guard<std::mutex> lock(runningMutex);
    if (stopping) {
      result.stopped = true;
      result.launchError = "the service is stopping";
    }
  }
  return result;
}

}  // namespace crovin::server
