#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "ffmpeg/cancel.h"
#include "ffmpeg/tool_path.h"
#include "platform/os.h"
#include "test_support.h"

namespace crovin {
namespace {

using testing::FakeTools;
using testing::TempDir;

TEST(ExitCodeText, DecimalOrHexadecimalWhenTheHighBitIsSet) {
  EXPECT_EQ(exitCodeText(0), "exit code: 0");
  EXPECT_EQ(exitCodeText(1), "exit code: 1");
  EXPECT_EQ(exitCodeText(2147483647u), "exit code: 2147483647");
  EXPECT_EQ(exitCodeText(2147483648u), "exit code: 0x80000000");
  EXPECT_EQ(exitCodeText(3221225477u), "exit code: 0xc0000005");
}

TEST(ChildProcess, ReportsTheExitCodeOfTheChild) {
  FakeTools tools;
  for (int code : {0, 1, 3, 255}) {
    tools.mode("exit:" + std::to_string(code));
    auto child = ChildProcess::start(tool_path("ffmpeg"), {},
                                     LaunchOptions{Stream::null, Stream::null, Stream::null});
    ASSERT_TRUE(child.ok()) << child.error();
    const auto status = child.value().wait();
    child.value().release();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value().success, code == 0);
    EXPECT_EQ(status.value().text, "exit code: " + std::to_string(code));
  }
}

TEST(ChildProcess, PassesEachArgumentUnchangedWithoutAShell) {
  FakeTools tools;
  tools.recordArgs();
  const std::vector<std::string> args = {"-i",  "my clip (1).mp4", "", "$HOME", "a;b|c",
                                         "'q'", "\"dq\"",          "*"};
  auto child = ChildProcess::start(tool_path("ffmpeg"), args,
                                   LaunchOptions{Stream::null, Stream::null, Stream::null});
  ASSERT_TRUE(child.ok());
  child.value().wait();
  child.value().release();
  EXPECT_EQ(tools.recordedArgs(), args);
}

TEST(ChildProcess, LaunchErrorsUseTheSystemsWordsOrProgramNotFound) {
  TempDir dir;
  auto missingBare = ChildProcess::start("crovin-no-such-tool-anywhere", {}, LaunchOptions{});
  EXPECT_EQ(missingBare.error(), "program not found");

  auto missingPath = ChildProcess::start(dir.file("nothing-here"), {}, LaunchOptions{});
  EXPECT_EQ(missingPath.error(), "No such file or directory (os error 2)");

  testing::writeFile(dir.file("not-executable"), "data");
  ::chmod(dir.file("not-executable").c_str(), 0644);
  auto refused = ChildProcess::start(dir.file("not-executable"), {}, LaunchOptions{});
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
}

TEST(ChildProcess, DrainsMegabytesOnBothPipesWithoutBlocking) {
  FakeTools tools;
  tools.mode("flood:4");
  auto child = ChildProcess::start(tool_path("ffprobe"), {},
                                   LaunchOptions{Stream::null, Stream::pipe, Stream::pipe});
  ASSERT_TRUE(child.ok());
  const auto captured = child.value().drain();
  const auto status = child.value().wait();
  child.value().release();
  ASSERT_TRUE(captured.ok());
  EXPECT_TRUE(status.value().success);
  EXPECT_EQ(captured.value().output.size(), 4u * 1024 * 1024 + 5);
  EXPECT_EQ(captured.value().error.size(), 4u * 1024 * 1024);
}

TEST(ChildProcess, AForcedKillEndsItWithASignalStatus) {
  FakeTools tools;
  tools.mode("sleep");
  auto child = ChildProcess::start(tool_path("ffmpeg"), {},
                                   LaunchOptions{Stream::null, Stream::pipe, Stream::null});
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE(killProcess(child.value().pid()).ok());
  const auto status = child.value().wait();
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status.value().success);
  EXPECT_EQ(status.value().text, "signal: 9 (SIGKILL)");
  // Until it is reaped, the ended child still holds its id, so nobody else can be given it.
  EXPECT_EQ(::kill(static_cast<pid_t>(child.value().pid()), 0), 0);
  child.value().release();
  // Killing an id that is gone is not an error.
  EXPECT_TRUE(killProcess(child.value().pid()).ok());
}

// An id can name another process once the child that had it is reaped. A late kill must reach
// only the child it was meant for, never a process this program did not start.
bool stillRunning(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

void endStranger(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

pid_t startStranger() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  return pid;
}

// A stranger given exactly `wanted` by asking the kernel for the id after the last one handed
// out; other processes of the machine may take it first, so this tries a few times. -1 when
// the kernel does not let this process choose.
pid_t startStrangerWithId(pid_t wanted) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (last == nullptr) return -1;
    const bool written = std::fprintf(last, "%d", static_cast<int>(wanted) - 1) > 0;
    if (std::fclose(last) != 0 || !written) return -1;
    const pid_t pid = startStranger();
    if (pid == wanted) return pid;
    endStranger(pid);
  }
  return -1;
}

TEST(KillProcess, LeavesAProcessItDidNotStartAlone) {
  const pid_t stranger = startStranger();
  ASSERT_GT(stranger, 0);
  EXPECT_TRUE(killProcess(static_cast<std::uint32_t>(stranger)).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(stillRunning(stranger));
  endStranger(stranger);
}

TEST(ProcessCpuTime, CountsWhatAProcessHasUsedAndFailsForOneThatIsGone) {
  // This process burns 300 ms of CPU by its own clock; the reading by id must agree, within the
  // system's 10 ms ticks and what the reads themselves cost.
  const auto before = processCpuTime(currentProcessId());
  ASSERT_TRUE(before.ok()) << before.error();
  const std::clock_t start = std::clock();
  volatile unsigned long sink = 0;
  while (std::clock() - start < CLOCKS_PER_SEC * 3 / 10) sink = sink + 1;
  const auto burnt = std::chrono::microseconds((std::clock() - start) * 1000000 / CLOCKS_PER_SEC);
  const auto after = processCpuTime(currentProcessId());
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_GE(after.value() - before.value(), burnt - std::chrono::milliseconds(30));
  EXPECT_LE(after.value() - before.value(), burnt + std::chrono::milliseconds(100));

  FakeTools tools;
  tools.mode("exit:0");
  auto child = ChildProcess::start(tool_path("ffmpeg"), {},
                                   LaunchOptions{Stream::null, Stream::null, Stream::null});
  ASSERT_TRUE(child.ok());
  const std::uint32_t pid = child.value().pid();
  child.value().wait();
  EXPECT_TRUE(processCpuTime(pid).ok());  // ended but not reaped: its times are still there
  child.value().release();
  const auto gone = processCpuTime(pid);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), osErrorText(ENOENT));
}

// The race a cancel can lose: it read the render's id, the render ended and was reaped, and a
// stranger was given the same id before the cancel sent its signal.
TEST(CancelRender, ALateCancelNeverEndsAStrangerGivenTheRendersId) {
  FakeTools tools;
  tools.mode("exit:0");
  auto child = ChildProcess::start(tool_path("ffmpeg"), {},
                                   LaunchOptions{Stream::null, Stream::null, Stream::null});
  ASSERT_TRUE(child.ok());
  const auto pid = static_cast<pid_t>(child.value().pid());
  RenderState state;
  state.setPid(static_cast<std::uint32_t>(pid));
  child.value().wait();
  child.value().release();

  const pid_t stranger = startStrangerWithId(pid);
  if (stranger < 0) GTEST_SKIP() << "cannot choose the next process id here";
  EXPECT_TRUE(cancel_render(state).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(stillRunning(stranger));
  endStranger(stranger);
}

TEST(ToolPath, PrefersTheEnvironmentFolderThenTheProgramFolderThenTheBareName) {
  {
    FakeTools tools;
    EXPECT_EQ(tool_path("ffprobe"), (tools.dir().path() / "ffprobe").string());
  }
  TempDir empty;
  {
    testing::ScopedEnv folder("CVORIN_FFMPEG_DIR", empty.path().string());
    EXPECT_EQ(tool_path("ffmpeg"), "ffmpeg");
  }
  {
    testing::ScopedEnv folder("CVORIN_FFMPEG_DIR", (empty.path() / "missing").string());
    EXPECT_EQ(tool_path("ffmpeg"), "ffmpeg");
  }
  {
    // Empty: the bare name relative to the working folder, when something is there.
    testing::ScopedEnv folder("CVORIN_FFMPEG_DIR", "");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(empty.path());
    testing::writeFile("ffmpeg", "");
    EXPECT_EQ(tool_path("ffmpeg"), "ffmpeg");
    std::filesystem::current_path(before);
  }
  // Beside the running program (the test binary's folder holds the fake tool).
  EXPECT_EQ(tool_path("crovin_fake_tool"), CROVIN_FAKE_TOOL);
}

}  // namespace
}  // namespace crovin
