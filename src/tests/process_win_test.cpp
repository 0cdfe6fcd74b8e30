// The Windows side of launching tools, run under wine in the cross build: the launcher's search
// and ".exe" rule, exit-status texts, arguments through the command line, and cancel.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/tool_path.h"
#include "platform/process.h"

namespace crovin {
namespace {

namespace fs = std::filesystem;

void setVariable(const char* name, const std::string& value) {
  ::SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

// A folder with the fake tool copied in under the names given; removed at the end.
class ToolFolder {
 public:
  ToolFolder() {
    path_ =
        fs::temp_directory_path() / ("crovin-win-test-" + std::to_string(::GetCurrentProcessId()) +
                                     "-" + std::to_string(counter++));
    fs::create_directories(path_);
  }
  ~ToolFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string add(const std::string& name) {
    fs::copy_file(CROVIN_FAKE_TOOL, path_ / name, fs::copy_options::overwrite_existing);
    return (path_ / name).string();
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter = 0;
  fs::path path_;
};

ExitStatus runToEnd(const std::string& program, const std::vector<std::string>& args) {
  auto child =
      ChildProcess::start(program, args, LaunchOptions{Stream::null, Stream::null, Stream::null});
  EXPECT_TRUE(child.ok()) << child.error();
  if (!child.ok()) return {};
  auto status = child.value().wait();
  child.value().release();
  return status.ok() ? status.value() : ExitStatus{};
}

TEST(WindowsLaunch, ExitCodesInDecimalAndTheHighBitFormInHexadecimal) {
  ToolFolder tools;
  const std::string tool = tools.add("ffmpeg.exe");
  const struct {
    const char* code;
    const char* text;
  } cases[] = {{"0", "exit code: 0"},
               {"1", "exit code: 1"},
               {"3", "exit code: 3"},
               // An access violation's status: the fake tool exits with it as an int.
               {"-1073741819", "exit code: 0xc0000005"}};
  for (const auto& c : cases) {
    setVariable("CROVIN_FAKE_MODE", std::string("exit:") + c.code);
    EXPECT_EQ(runToEnd(tool, {}).text, c.text);
  }
  setVariable("CROVIN_FAKE_MODE", "");
}

TEST(WindowsLaunch, ArgumentsWithSpacesQuotesAndBackslashesArriveIntact) {
  ToolFolder tools;
  const std::string tool = tools.add("ffmpeg.exe");
  const std::string record = (tools.path() / "args.txt").string();
  setVariable("CROVIN_FAKE_ARGS_FILE", record);
  const std::vector<std::string> args = {
      "-i",   "C:\\My Videos\\clip (1).mp4", "", "say \"hi\"", "trailing\\", "a\\\\\"b", "%PATH%",
      "x&y|z"};
  runToEnd(tool, args);
  setVariable("CROVIN_FAKE_ARGS_FILE", "");
  std::ifstream in(record, std::ios::binary);
  std::vector<std::string> seen;
  for (std::string line; std::getline(in, line);) seen.push_back(line);
  EXPECT_EQ(seen, args);
}

TEST(WindowsLaunch, APathWithoutExtensionIsTriedWithExeFirst) {
  // The lookup returns the file named exactly "ffprobe"; the launcher runs "ffprobe.exe" first.
  ToolFolder tools;
  tools.add("ffprobe.exe");
  std::ofstream(tools.path() / "ffprobe") << "not a program";
  setVariable("CVORIN_FFMPEG_DIR", tools.path().string());
  const std::string found = tool_path("ffprobe");
  EXPECT_EQ(fs::path(found), tools.path() / "ffprobe");
  setVariable("CROVIN_FAKE_MODE", "exit:7");
  EXPECT_EQ(runToEnd(found, {}).text, "exit code: 7");
  setVariable("CROVIN_FAKE_MODE", "");
  setVariable("CVORIN_FFMPEG_DIR", "");
}

TEST(WindowsLaunch, ABareNameIsFoundBesideTheProgramWithExe) {
  // The installed layout: ffmpeg.exe beside the program, no CVORIN_FFMPEG_DIR. The lookup gives
  // the bare name and the launcher's search finds it in the application's folder.
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path beside = fs::path(self).parent_path() / "crovin-test-tool.exe";
  fs::copy_file(CROVIN_FAKE_TOOL, beside, fs::copy_options::overwrite_existing);
  setVariable("CVORIN_FFMPEG_DIR", "");
  EXPECT_EQ(tool_path("crovin-test-tool"), "crovin-test-tool");
  setVariable("CROVIN_FAKE_MODE", "exit:5");
  EXPECT_EQ(runToEnd("crovin-test-tool", {}).text, "exit code: 5");
  setVariable("CROVIN_FAKE_MODE", "");
  fs::remove(beside);

  auto missing = ChildProcess::start("crovin-no-such-tool-anywhere", {}, LaunchOptions{});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "program not found");
}

TEST(WindowsLaunch, ACancelEndsARunningTool) {
  ToolFolder tools;
  const std::string tool = tools.add("ffmpeg.exe");
  setVariable("CROVIN_FAKE_MODE", "sleep");
  auto child =
      ChildProcess::start(tool, {}, LaunchOptions{Stream::null, Stream::null, Stream::null});
  setVariable("CROVIN_FAKE_MODE", "");
  ASSERT_TRUE(child.ok()) << child.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(killProcess(child.value().pid()).ok());
  const auto status = child.value().wait();
  child.value().release();
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status.value().success);
}

TEST(WindowsLaunch, ProcessCpuTimeCountsWhatAProcessUsedAndFailsForOneItCannotOpen) {
  // This process burns CPU on one thread until the reading by id has risen by 200 ms; it cannot
  // rise faster than the wall clock, nor (with a generous limit) take for ever.
  const auto before = processCpuTime(::GetCurrentProcessId());
  ASSERT_TRUE(before.ok()) << before.error();
  const auto start = std::chrono::steady_clock::now();
  std::chrono::microseconds used{0};
  volatile unsigned long sink = 0;
  while (used < std::chrono::milliseconds(200) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    for (int i = 0; i < 1000000; ++i) sink = sink + 1;
    const auto now = processCpuTime(::GetCurrentProcessId());
    ASSERT_TRUE(now.ok()) << now.error();
    used = now.value() - before.value();
  }
  EXPECT_GE(used, std::chrono::milliseconds(200));
  EXPECT_LE(used, std::chrono::steady_clock::now() - start + std::chrono::milliseconds(50));

  // The idle process's id, which no one may open.
  const auto refused = processCpuTime(0);
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().empty());
}

}  // namespace
}  // namespace crovin
