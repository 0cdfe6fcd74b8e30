// Ctrl-C, SIGTERM or SIGHUP during a render: the tool cancels the job through the host's cancel
// path. Killed outright, it still takes FFmpeg with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

namespace crovin::cli::testing {
namespace {

// An "ffmpeg" that reports a little progress and then hangs on, as a long render would.
// `exec` keeps it one process, so the forced end reaches the sleeper itself.
constexpr const char* kSlowFfmpeg =
    "#!/bin/sh\n"
    "if [ \"$1\" = -version ]; then echo 'ffmpeg version stand-in'; exit 0; fi\n"
    "echo $$ > \"$0.pid\"\n"
    "echo out_time_ms=500000\n"
    "exec sleep 20\n";

// An "ffprobe" that describes a two-second source with a picture and no sound.
constexpr const char* kFfprobe =
    "#!/bin/sh\n"
    "echo '{\"streams\": [{\"codec_type\": \"video\", \"width\": 160, \"height\": 120}],'\n"
    "echo ' \"format\": {\"duration\": \"2.000000\"}}'\n";

// Whether the process is gone (or only a zombie nobody has reaped yet), waiting up to 5 s.
bool endedSoon(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    if (!std::getline(stat, fields)) return true;
    const std::size_t nameEnd = fields.rfind(')');
    if (nameEnd != std::string::npos && fields.compare(nameEnd + 1, 3, " Z ") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(CliCancel, TerminationSignalsCancelAndAKillStillEndsFfmpeg) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signalNumber);
    TempDir dir;
    const std::string tools = dir.file("tools");
    std::filesystem::create_directory(tools);
    writeFile(tools + "/ffmpeg", kSlowFfmpeg);
    std::filesystem::permissions(tools + "/ffmpeg", std::filesystem::perms::owner_all);
    writeFile(tools + "/ffprobe", kFfprobe);
    std::filesystem::permissions(tools + "/ffprobe", std::filesystem::perms::owner_all);
    writeFile(dir.file("out.mp4"), "the previous export");
    writeFile(dir.file("in.mp4"), "stand-in source");
    const nlohmann::json request = {{"inputPath", dir.file("in.mp4")},
                                    {"outputPath", dir.file("out.mp4")},
                                    {"plan",
                                     {{"id", "p"},
                                      {"projectId", "desktop"},
                                      {"versionId", "v"},
                                      {"parentVersionId", nullptr},
                                      {"steps", nlohmann::json::array()},
                                      {"renderPreset", "custom"},
                                      {"createdAt", "2026-01-01T00:00:00.000Z"}}},
                                    {"render", {{"preset", "custom"}, {"quality", "1080p"}}},
                                    {"sourceDurationSec", 2},
                                    {"sourceDimensions", {{"width", 160}, {"height", 120}}}};
    writeFile(dir.file("request.json"), request.dump());

    ::setenv("CVORIN_FFMPEG_DIR", tools.c_str(), 1);
    ::setenv("CROVIN_RENDER_CACHE_MB", "0", 1);
    auto child = ChildProcess::start(CROVIN_RENDER, {"render", dir.file("request.json")},
                                     LaunchOptions{Stream::null, Stream::pipe, Stream::pipe});
    ::unsetenv("CVORIN_FFMPEG_DIR");
    ::unsetenv("CROVIN_RENDER_CACHE_MB");
    ASSERT_TRUE(child.ok()) << child.error();

    // The first percent line means FFmpeg runs and the interrupt watch is in place.
    std::string out;
    char buffer[256];
    while (out.find('\n') == std::string::npos) {
      const long got = child.value().readOutput(buffer, sizeof buffer);
      ASSERT_GT(got, 0) << "the tool ended before reporting progress";
      out.append(buffer, static_cast<std::size_t>(got));
    }
    // A quarter of the only piece, which carries all but the join's share of the job.
    EXPECT_EQ(out, "24%\n");
    const pid_t ffmpeg = std::stoi(readFile(tools + "/ffmpeg.pid"));
    ASSERT_EQ(::kill(static_cast<pid_t>(child.value().pid()), signalNumber), 0);

    auto rest = child.value().drain();
    auto status = child.value().wait();
    child.value().release();
    ASSERT_TRUE(rest.ok());
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(endedSoon(ffmpeg)) << "ffmpeg " << ffmpeg << " outlived crovin-render";
    if (signalNumber == SIGKILL) {
      EXPECT_EQ(status.value().text, "signal: 9 (SIGKILL)");
      continue;
    }
    EXPECT_EQ(status.value().text, "exit code: 130");
    EXPECT_EQ(rest.value().output, "");
    EXPECT_EQ(rest.value().error.rfind(
                  "crovin-render: render cancelled: render failed (ffmpeg exited ", 0),
              0u)
        << rest.value().error;
    // The previous export is untouched and nothing was left beside it.
    EXPECT_EQ(readFile(dir.file("out.mp4")), "the previous export");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file(""))) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 4u);  // tools, in.mp4, request.json, out.mp4
  }
}

// An "ffmpeg" that writes its output and reports every frame; the join (the run that writes
// the MP4) hangs after writing a part of its output while "ffmpeg.hang" is beside it, as a long
// join would.
constexpr const char* kJoiningFfmpeg =
    "#!/bin/sh\n"
    "if [ \"$1\" = -version ]; then echo 'ffmpeg version stand-in'; exit 0; fi\n"
    "for last; do :; done\n"
    "case \" $* \" in *' concat '*' mp4 '*)\n"
    "  echo partial > \"$last\"\n"
    "  if [ -e \"$0.hang\" ]; then echo $$ > \"$0.pid\"; echo out_time_ms=100000; exec sleep 20; "
    "fi\n"
    "  echo joined > \"$last\";;\n"
    "*) echo piece > \"$last\";;\n"
    "esac\n"
    "echo frame=60\n";

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every work folder ("render-...") below `folder`, one level or two down.
std::vector<std::string> workFoldersIn(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (entry.path().filename().string().rfind("render-", 0) == 0)
      found.push_back(entry.path().string());
  }
  return found;
}

TEST(CliKill, AKilledRenderLeavesNothingOnceTheNextOneRan) {
  // A killed crovin-render cannot clean up: its hidden partial output stays beside the target
  // and its work folder in the private temporary folder. The next export removes both, for the
  // runtime folder and for a temporary folder of the process's own.
  for (const bool runtimeFolder : {true, false}) {
    SCOPED_TRACE(runtimeFolder ? "runtime folder" : "temporary folder of the process");
    TempDir dir;
    const std::string tools = dir.file("tools");
    const std::string temp = dir.file(runtimeFolder ? "runtime" : "tmp");
    std::filesystem::create_directory(tools);
    std::filesystem::create_directory(temp);
    std::filesystem::permissions(temp, std::filesystem::perms::owner_all);
    writeFile(tools + "/ffmpeg", kJoiningFfmpeg);
    std::filesystem::permissions(tools + "/ffmpeg", std::filesystem::perms::owner_all);
    writeFile(tools + "/ffprobe", kFfprobe);
    std::filesystem::permissions(tools + "/ffprobe", std::filesystem::perms::owner_all);
    writeFile(tools + "/ffmpeg.hang", "");
    writeFile(dir.file("out.mp4"), "the previous export");
    writeFile(dir.file("in.mp4"), "stand-in source");
    const nlohmann::json request = {{"inputPath", dir.file("in.mp4")},
                                    {"outputPath", dir.file("out.mp4")},
                                    {"plan",
                                     {{"id", "p"},
                                      {"projectId", "desktop"},
                                      {"versionId", "v"},
                                      {"parentVersionId", nullptr},
                                      {"steps", nlohmann::json::array()},
                                      {"renderPreset", "custom"},
                                      {"createdAt", "2026-01-01T00:00:00.000Z"}}},
                                    {"render", {{"preset", "custom"}, {"quality", "1080p"}}},
                                    {"sourceDurationSec", 2},
                                    {"sourceDimensions", {{"width", 160}, {"height", 120}}}};
    writeFile(dir.file("request.json"), request.dump());

    const char* runtimeBefore = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtimeBefore ? runtimeBefore : "";
    const char* tmpBefore = std::getenv("TMPDIR");
    const std::string savedTmp = tmpBefore ? tmpBefore : "";
    if (runtimeFolder) {
      ::setenv("XDG_RUNTIME_DIR", temp.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
      ::setenv("TMPDIR", temp.c_str(), 1);
    }
    ::setenv("CVORIN_FFMPEG_DIR", tools.c_str(), 1);
    ::setenv("CROVIN_RENDER_CACHE_MB", "0", 1);
    auto child = ChildProcess::start(CROVIN_RENDER, {"render", dir.file("request.json")},
                                     LaunchOptions{Stream::null, Stream::null, Stream::null});
    ASSERT_TRUE(child.ok()) << child.error();
    // Killed while the join writes: the partial output is beside the target.
    for (int i = 0; i < 200 && !std::filesystem::exists(tools + "/ffmpeg.pid"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(tools + "/ffmpeg.pid"));
    const pid_t ffmpeg = std::stoi(readFile(tools + "/ffmpeg.pid"));
    ASSERT_EQ(::kill(static_cast<pid_t>(child.value().pid()), SIGKILL), 0);
    auto status = child.value().wait();
    child.value().release();
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(endedSoon(ffmpeg));
    const std::vector<std::string> left = namesIn(dir.file(""));
    ASSERT_EQ(left.size(), 6u);  // the five of the test and the hidden partial output
    EXPECT_EQ(left[0].rfind(".out.mp4.", 0), 0u) << left[0];
    EXPECT_EQ(workFoldersIn(temp).size(), 1u);

    std::filesystem::remove(tools + "/ffmpeg.hang");
    const ToolRun again = runTool({"render", dir.file("request.json")});
    ::unsetenv("CVORIN_FFMPEG_DIR");
    ::unsetenv("CROVIN_RENDER_CACHE_MB");
    if (savedRuntime.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    }
    if (savedTmp.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", savedTmp.c_str(), 1);
    }
    EXPECT_EQ(again.status, "exit code: 0") << again.err;
    EXPECT_EQ(readFile(dir.file("out.mp4")), "joined\n");
    std::vector<std::string> expected = {"in.mp4", "out.mp4", "request.json", "tools",
                                         std::filesystem::path(temp).filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.file("")), expected);
    EXPECT_EQ(workFoldersIn(temp), std::vector<std::string>{});
    if (!runtimeFolder) {
      EXPECT_EQ(namesIn(temp), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace crovin::cli::testing
