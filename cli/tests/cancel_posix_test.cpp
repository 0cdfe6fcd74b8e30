// Ctrl-C during a render: the tool cancels the job through the host's cancel path.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace crovin::cli::testing {
namespace {

// An "ffmpeg" that reports a little progress and then hangs on, as a long render would.
// `exec` keeps it one process, so the forced end reaches the sleeper itself.
constexpr const char* kSlowFfmpeg =
    "#!/bin/sh\n"
    "echo out_time_ms=500000\n"
    "exec sleep 20\n";

TEST(CliCancel, InterruptEndsTheRunningFfmpeg) {
  TempDir dir;
  const std::string tools = dir.file("tools");
  std::filesystem::create_directory(tools);
  write_file(tools + "/ffmpeg", kSlowFfmpeg);
  std::filesystem::permissions(tools + "/ffmpeg", std::filesystem::perms::owner_all);
  write_file(dir.file("in.mp4"), "stand-in source");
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
  write_file(dir.file("request.json"), request.dump());

  ::setenv("CVORIN_FFMPEG_DIR", tools.c_str(), 1);
  auto child = ChildProcess::start(CROVIN_RENDER, {"render", dir.file("request.json")},
                                   LaunchOptions{Stream::null, Stream::pipe, Stream::pipe});
  ::unsetenv("CVORIN_FFMPEG_DIR");
  ASSERT_TRUE(child.ok()) << child.error();

  // The first percent line means FFmpeg runs and the interrupt watch is in place.
  std::string out;
  char buffer[256];
  while (out.find('\n') == std::string::npos) {
    const long got = child.value().read_output(buffer, sizeof buffer);
    ASSERT_GT(got, 0) << "the tool ended before reporting progress";
    out.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(out, "25%\n");
  ASSERT_EQ(::kill(static_cast<pid_t>(child.value().pid()), SIGINT), 0);

  auto rest = child.value().drain();
  auto status = child.value().wait();
  child.value().release();
  ASSERT_TRUE(rest.ok());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value().text, "exit code: 130");
  EXPECT_EQ(rest.value().output, "");
  EXPECT_EQ(
      rest.value().error.rfind("crovin-render: render cancelled: render failed (ffmpeg exited ", 0),
      0u)
      << rest.value().error;
}

}  // namespace
}  // namespace crovin::cli::testing
