#include "engine/tool_run.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "platform/process.h"

namespace crovin::server {

namespace {
// Tools still running, so a stopping service can end them. The platform ends only children it
// has not reaped yet, so a late kill never reaches a process that took over a reaped id.
std::mutex runningMutex;
std::set<std::uint32_t> running;
bool stopping = false;

const char* const kStopping = "the service is stopping";

// Ends the tool unless it finished by itself, then reaps it, however the reading was left.
class RunningTool {
 public:
  explicit RunningTool(ChildProcess child) : child_(std::move(child)) {
    errorReader_ = std::thread([this] {
      char buffer[65536];
      for (long got; (got = child_.readError(buffer, sizeof buffer)) > 0;) {
        errorOutput_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;
  ~RunningTool() {
    if (!finished_) finish(true);
  }

  ChildProcess& child() { return child_; }

  // Waits for the tool (ending it first when `end`), collects standard error and reaps it.
  Result<ExitStatus> finish(bool end) {
    finished_ = true;
    {
      std::lock_guard<std::mutex> lock(runningMutex);
      if (end) killProcess(child_.pid());
      running.erase(child_.pid());
    }
    child_.closeOutput();
    errorReader_.join();
    Result<ExitStatus> status = child_.wait();
    child_.release();
    return status;
  }

  std::string takeErrorOutput() { return std::move(errorOutput_); }

 private:
  ChildProcess child_;
  std::string errorOutput_;
  std::thread errorReader_;
  bool finished_ = false;
};
}  // namespace

void stopAllTools() {
  std::lock_guard<std::mutex> lock(runningMutex);
  stopping = true;
  for (const std::uint32_t pid : running) killProcess(pid);
}

Result<ToolRun> runTool(const std::vector<std::string>& argv,
                        const std::function<bool(const char*, std::size_t)>& onOutput) {
  if (argv.empty()) return Result<ToolRun>::fail("no tool to run");
  std::unique_ptr<RunningTool> tool;
  {
    // Started under the lock, so a stop that comes meanwhile finds the tool in the set.
    std::lock_guard<std::mutex> lock(runningMutex);
    if (stopping) return Result<ToolRun>::fail(kStopping);
    auto child = ChildProcess::start(argv[0], {argv.begin() + 1, argv.end()},
                                     {Stream::null, Stream::pipe, Stream::pipe});
    if (!child.ok()) return Result<ToolRun>::fail("cannot start " + argv[0] + ": " + child.error());
    running.insert(child.value().pid());
    tool = std::make_unique<RunningTool>(std::move(child.value()));
  }

  ToolRun run;
  char buffer[65536];
  for (long got; (got = tool->child().readOutput(buffer, sizeof buffer)) > 0;) {
    if (!onOutput) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    } else if (!onOutput(buffer, static_cast<std::size_t>(got))) {
      run.stopped = true;
      break;
    }
  }
  const Result<ExitStatus> status = tool->finish(run.stopped);
  run.errorOutput = tool->takeErrorOutput();
  if (!status.ok()) return Result<ToolRun>::fail(status.error());
  run.success = status.value().success;
  run.exitText = status.value().text;
  if (!run.success && !run.stopped) {
    std::lock_guard<std::mutex> lock(runningMutex);
    if (stopping) return Result<ToolRun>::fail(kStopping);
  }
  return Result<ToolRun>::ok(std::move(run));
}

}  // namespace crovin::server
