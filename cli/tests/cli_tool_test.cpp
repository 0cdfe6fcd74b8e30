// crovin-render end to end: the built program on real files, with the real FFmpeg for media.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "tool_runner.h"

namespace crovin::cli::testing {
namespace {

using nlohmann::json;

// The core's own golden files: the command line prints what the core compiles.
const std::string kGolden = CROVIN_CORE_GOLDEN_DIR;

// Clips made once per test process with lavfi sources: four seconds of testsrc2 at 320x240
// with a sine tone, and one second of picture without sound.
class Clips {
 public:
  static const std::string& withSound() {
    static const std::string path =
        make("with_sound.mp4",
             "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
             "-f lavfi -i sine=frequency=440:duration=4 -c:a aac -shortest");
    return path;
  }
  static const std::string& silent() {
    static const std::string path =
        make("silent.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1");
    return path;
  }

 private:
  static std::string make(const std::string& name, const std::string& inputs) {
    static TempDir dir;
    const std::string path = dir.file(name);
    const std::string command = "ffmpeg -v error -nostdin -y " + inputs +
                                " -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
};

// Pieces of the renders below go to a cache of the test's own, never the user's.
class OwnCache : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("XDG_CACHE_HOME", dir_.file("cache").c_str(), 1); }

 private:
  TempDir dir_;
};
const auto* const kOwnCache = ::testing::AddGlobalTestEnvironment(new OwnCache);

json probeWithFfprobe(const std::string& path) {
  const ToolRun run = runProgram(
      "ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path});
  EXPECT_EQ(run.status, "exit code: 0") << run.err;
  return json::parse(run.out);
}

json range(double startMs, double endMs) {
  return {{"mediaAssetId", "clip"}, {"startMs", startMs}, {"endMs", endMs}};
}

json planOf(json steps) {
  return {{"id", "plan-1"},
          {"projectId", "desktop"},
          {"versionId", "v1"},
          {"parentVersionId", nullptr},
          {"steps", std::move(steps)},
          {"renderPreset", "custom"},
          {"createdAt", "2026-01-01T00:00:00.000Z"}};
}

bool isOneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

TEST(CliTool, HelpGoesToStandardOutput) {
  const ToolRun run = runTool({"--help"});
  EXPECT_EQ(run.status, "exit code: 0");
  EXPECT_NE(run.out.find("crovin-render render REQUEST.json"), std::string::npos);
  EXPECT_EQ(run.err, "");

  const ToolRun bare = runTool({});
  EXPECT_EQ(bare.status, "exit code: 2");
  EXPECT_EQ(bare.err, "crovin-render: missing command (see crovin-render --help)\n");
}

TEST(CliTool, CompilePrintsTheRunningExampleExactly) {
  const std::string request = kGolden + "/running_example.request.json";
  // The golden file holds the JSON alone; the command line ends its output with a newline.
  const std::string expected = readFile(kGolden + "/running_example.compiled.json") + "\n";
  const ToolRun fromFile = runTool({"compile", request});
  EXPECT_EQ(fromFile.status, "exit code: 0") << fromFile.err;
  EXPECT_EQ(fromFile.out, expected);
  EXPECT_EQ(fromFile.err, "");

  const ToolRun fromStdin =
      runProgram("/bin/sh", {"-c", "exec \"$0\" compile - < \"$1\"", CROVIN_RENDER, request});
  EXPECT_EQ(fromStdin.status, "exit code: 0") << fromStdin.err;
  EXPECT_EQ(fromStdin.out, expected);
}

// The page's WebAssembly module answers through the same JSON boundary as crovin-core-call,
// so equal bytes here mean the terminal and the editor run the same FFmpeg command.
TEST(CliTool, CompileMatchesTheCoresJsonBoundary) {
  const std::string request = kGolden + "/running_example.request.json";
  const ToolRun tool = runTool({"compile", request});
  const ToolRun core = runProgram(
      "/bin/sh", {"-c", "exec \"$0\" compileRender < \"$1\"", CROVIN_CORE_CALL, request});
  ASSERT_EQ(core.status, "exit code: 0") << core.err;
  ASSERT_FALSE(tool.out.empty());
  EXPECT_EQ(core.out, "{\"ok\":true,\"value\":" + tool.out.substr(0, tool.out.size() - 1) + "}");
}

TEST(CliTool, UnusableInputGivesOneLineAndStatusTwo) {
  TempDir dir;
  writeFile(dir.file("broken.json"), "{\"inputPath\": ");
  writeFile(dir.file("not-utf8.json"), "{\"inputPath\": \"\xff\"}");
  writeFile(dir.file("wrong.json"), "{\"inputPath\": 7, \"outputPath\": \"o.mp4\"}");
  json missingInput = {{"inputPath", dir.file("absent.mp4")},
                       {"outputPath", dir.file("o.mp4")},
                       {"plan", planOf(json::array())},
                       {"render", {{"preset", "custom"}, {"quality", "1080p"}}}};
  writeFile(dir.file("missing-input.json"), missingInput.dump());
  json badQuality = missingInput;
  badQuality["render"]["quality"] = "8k";
  writeFile(dir.file("bad-quality.json"), badQuality.dump());

  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of the one line on standard error
  };
  const Case cases[] = {
      {{"compile", dir.file("absent.json")},
       "cannot read " + dir.file("absent.json") + ": No such file or directory"},
      {{"render", dir.file("absent.json")},
       "cannot read " + dir.file("absent.json") + ": No such file or directory"},
      {{"compile", dir.file("")}, "cannot read " + dir.file("") + ": it is a folder"},
      {{"compile", dir.file("broken.json")},
       dir.file("broken.json") + " is not valid JSON: [json.exception.parse_error"},
      {{"render", dir.file("broken.json")},
       dir.file("broken.json") + " is not valid JSON: [json.exception.parse_error"},
      {{"compile", dir.file("not-utf8.json")}, dir.file("not-utf8.json") + " is not valid JSON: "},
      {{"compile", dir.file("wrong.json")},
       dir.file("wrong.json") + ": render request: inputPath must be text"},
      {{"render", dir.file("wrong.json")},
       dir.file("wrong.json") + ": render request: inputPath must be text"},
      {{"render", dir.file("missing-input.json")},
       "cannot read " + dir.file("absent.mp4") + ": No such file or directory"},
      {{"compile", dir.file("bad-quality.json")}, dir.file("bad-quality.json") + ": "},
      {{"probe", dir.file("absent.mp4")},
       "cannot read " + dir.file("absent.mp4") + ": No such file or directory"},
      {{"render", "--fast", "x.json"}, "unknown option \"--fast\""},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(run.status, "exit code: 2");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(isOneLine(run.err)) << run.err;
    EXPECT_EQ(run.err.rfind("crovin-render: " + c.message, 0), 0u) << run.err;
  }
}

TEST(CliTool, ProbePrintsTheMediaInfo) {
  const ToolRun run = runTool({"probe", Clips::withSound()});
  ASSERT_EQ(run.status, "exit code: 0") << run.err;
  const json info = json::parse(run.out);
  EXPECT_NEAR(info["durationSec"].get<double>(), 4.0, 0.1);
  EXPECT_EQ(info["width"], 320);
  EXPECT_EQ(info["height"], 240);
  EXPECT_EQ(info["fps"], 25);
  EXPECT_EQ(info["hasAudio"], true);
  EXPECT_EQ(info["videoCodec"], "h264");
}

TEST(CliTool, ProbeOfAFileThatIsNotMediaReportsFfprobe) {
  TempDir dir;
  writeFile(dir.file("notes.txt"), "not a video");
  const ToolRun run = runTool({"probe", dir.file("notes.txt")});
  EXPECT_EQ(run.status, "exit code: 1");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("crovin-render: ffprobe exited with exit code: ", 0), 0u) << run.err;
  EXPECT_TRUE(isOneLine(run.err));
}

// Two keeps joined by a crossfade, a zoom on the first, a grade and a burned caption on the
// second; the source's length and size are left for the tool to probe.
TEST(CliTool, RendersAPlanToMp4) {
  TempDir dir;
  const json request = {
      {"inputPath", Clips::withSound()},
      {"outputPath", dir.file("out.mp4")},
      {"plan",
       planOf(
           {{{"type", "keep"}, {"range", range(0, 1500)}},
            {{"type", "keep"}, {"range", range(2000, 3500)}},
            {{"type", "zoom"}, {"range", range(0, 1000)}, {"intensity", 1.5}},
            {{"type", "grade"}, {"range", range(2000, 3500)}, {"lut", "noir"}},
            {{"type", "caption"}, {"range", range(2200, 3000)}, {"style", "clean"}, {"text", "Hi"}},
            {{"type", "transition"}, {"atMs", 1500}, {"kind", "crossfade"}, {"durationMs", 300}}})},
      {"render",
       {{"preset", "custom"}, {"quality", "1080p"}, {"burnCaptions", true}, {"proxy", true}}},
      {"assPath", dir.file("out.ass")}};
  writeFile(dir.file("request.json"), request.dump());

  const ToolRun run = runTool({"render", dir.file("request.json")});
  ASSERT_EQ(run.status, "exit code: 0") << run.err;
  EXPECT_EQ(run.err, "");

  // Not a terminal: one rising percent per line, ending with 100, then the pieces' count.
  const std::regex percentLine("(\\d+)%");
  int last = 0;
  std::size_t start = 0;
  std::string line;
  while (start < run.out.size()) {
    const std::size_t end = run.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << run.out;
    line = run.out.substr(start, end - start);
    start = end + 1;
    std::smatch match;
    if (!std::regex_match(line, match, percentLine)) break;
    const int percent = std::stoi(match[1]);
    EXPECT_GT(percent, last);
    last = percent;
  }
  EXPECT_EQ(last, 100);
  // The first stretch, and the crossfade going on into the second.
  EXPECT_EQ(line, "reused 0 of 2 pieces");
  EXPECT_EQ(start, run.out.size()) << run.out;

  // The crossfade overlaps the last 0.3 s of the first stretch with the second one, so the
  // caption comes 0.3 s earlier than without it.
  EXPECT_NE(readFile(dir.file("out.ass")).find("Dialogue: 0,0:00:01.40,0:00:02.20,qz_clean"),
            std::string::npos);

  // 1.5 s + 1.5 s less the 0.3 s the crossfade overlaps; the frame is the probed source's, as
  // the custom preset asks.
  const json report = probeWithFfprobe(dir.file("out.mp4"));
  EXPECT_NEAR(std::stod(report["format"]["duration"].get<std::string>()), 2.7, 0.04);
  const json& video =
      report["streams"][0]["codec_type"] == "video" ? report["streams"][0] : report["streams"][1];
  EXPECT_EQ(video["width"], 320);
  EXPECT_EQ(video["height"], 240);
}

// Every character the filter graph or the option parser treats specially, in the folder of the
// captions: the burned-in subtitles must still be found.
TEST(CliTool, BurnsCaptionsFromAFolderWithFilterSyntaxInItsName) {
  TempDir dir;
  const std::string folder = dir.file("a=b\\c'd:e,f;[g] ");
  std::filesystem::create_directory(folder);
  const json request = {
      {"inputPath", Clips::withSound()},
      {"outputPath", folder + "/out.mp4"},
      {"plan",
       planOf(
           {{{"type", "keep"}, {"range", range(0, 1000)}},
            {{"type", "caption"}, {"range", range(0, 1000)}, {"style", "clean"}, {"text", "Hi"}}})},
      {"render",
       {{"preset", "custom"}, {"quality", "1080p"}, {"burnCaptions", true}, {"proxy", true}}},
      {"sourceDurationSec", 4},
      {"sourceDimensions", {{"width", 320}, {"height", 240}}},
      {"assPath", folder + "/out.ass"}};
  writeFile(dir.file("request.json"), request.dump());

  const ToolRun run = runTool({"render", dir.file("request.json")});
  ASSERT_EQ(run.status, "exit code: 0") << run.err;
  EXPECT_TRUE(std::filesystem::exists(folder + "/out.ass"));
  EXPECT_NEAR(
      std::stod(probeWithFfprobe(folder + "/out.mp4")["format"]["duration"].get<std::string>()),
      1.0, 0.1);
}

TEST(CliTool, ASourceWithoutSoundRendersWithSilence) {
  TempDir dir;
  const json request = {{"inputPath", Clips::silent()},
                        {"outputPath", dir.file("out.mp4")},
                        {"plan", planOf({{{"type", "keep"}, {"range", range(0, 500)}}})},
                        {"render", {{"preset", "custom"}, {"quality", "1080p"}, {"proxy", true}}}};
  writeFile(dir.file("request.json"), request.dump());
  const ToolRun run = runTool({"render", dir.file("request.json")});
  ASSERT_EQ(run.status, "exit code: 0") << run.err;
  const json report = probeWithFfprobe(dir.file("out.mp4"));
  ASSERT_EQ(report["streams"].size(), 2u);
  for (const json& stream : report["streams"]) {
    EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), 0.5, 0.03) << stream.dump();
  }
}

TEST(CliTool, FailedRenderReportsTheJobsMessage) {
  // The output's folder does not exist, so FFmpeg cannot write the joined file.
  TempDir dir;
  const json request = {{"inputPath", Clips::withSound()},
                        {"outputPath", dir.file("no-such-folder/out.mp4")},
                        {"plan", planOf({{{"type", "keep"}, {"range", range(0, 500)}}})},
                        {"render", {{"preset", "custom"}, {"quality", "1080p"}, {"proxy", true}}}};
  writeFile(dir.file("request.json"), request.dump());
  const ToolRun run = runTool({"render", dir.file("request.json")});
  EXPECT_EQ(run.status, "exit code: 1");
  EXPECT_TRUE(isOneLine(run.err)) << run.err;
  EXPECT_EQ(run.err.rfind("crovin-render: render failed (ffmpeg exited exit code: ", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
}

TEST(CliTool, CaptionsThatCannotBeWrittenStopTheRender) {
  TempDir dir;
  const json request = {
      {"inputPath", Clips::withSound()},
      {"outputPath", dir.file("out.mp4")},
      {"plan", planOf({{{"type", "caption"},
                        {"range", range(0, 1000)},
                        {"style", "kinetic"},
                        {"text", "Hi"}}})},
      {"render", {{"preset", "custom"}, {"quality", "1080p"}, {"burnCaptions", true}}},
      {"sourceDurationSec", 4},
      {"sourceDimensions", {{"width", 320}, {"height", 240}}},
      {"assPath", dir.file("no-such-folder/out.ass")}};
  writeFile(dir.file("request.json"), request.dump());
  const ToolRun run = runTool({"render", dir.file("request.json")});
  EXPECT_EQ(run.status, "exit code: 1");
  EXPECT_EQ(run.err,
            "crovin-render: could not write captions: No such file or directory (os error 2)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
}

}  // namespace
}  // namespace crovin::cli::testing
