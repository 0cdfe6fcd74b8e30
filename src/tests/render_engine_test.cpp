// The render engine on the real FFmpeg with clips generated at test time, and on stand-in tools
// for the ways a run can fail. Lossless test codecs let the engine's output be compared with the
// single command's frame by frame and sample by sample.

#include "ffmpeg/render_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "crovin/render_command.h"
#include "crovin/render_job.h"
#include "ffmpeg/cancel.h"
#include "ffmpeg/mov_frames.h"
#include "platform/process.h"
#include "test_support.h"

namespace crovin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::RecordingSink;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

constexpr int kClipSeconds = 12;

// Made once per test process: 12 s of testsrc2 at 320x240, 30 fps, a keyframe every second,
// with a 48 kHz stereo tone stored as PCM (so decoding it gives the same samples wherever it
// starts), and the same picture without sound.
class Clips {
 public:
  static const std::string& withSound() {
    static const std::string path = make("av.mov", true);
    return path;
  }
  static const std::string& silent() {
    static const std::string path = make("silent.mov", false);
    return path;
  }
  static const TempDir& folder() {
    static TempDir dir;
    return dir;
  }

 private:
  static std::string make(const std::string& name, bool sound) {
    const std::string path = folder().file(name);
    const std::string seconds = std::to_string(kClipSeconds);
    std::string command =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=" + seconds;
    if (sound) {
      command += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + seconds +
                 " -ac 2 -c:a pcm_s16le";
    }
    command += " -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
};

std::string capture(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
  }
  return output;
}

// What a file decodes to: one hash per video frame, and the audio's 16-bit samples.
struct Decoded {
  std::vector<std::string> frames;
  std::string samples;
};

Decoded decode(const std::string& path) {
  Decoded decoded;
  const std::string hashes =
      capture("ffmpeg -v error -nostdin -i '" + path + "' -map 0:v -f framemd5 - 2>/dev/null");
  std::size_t at = 0;
  while (at < hashes.size()) {
    std::size_t end = hashes.find('\n', at);
    if (end == std::string::npos) end = hashes.size();
    const std::string line = hashes.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    decoded.frames.push_back(line.substr(line.rfind(',') + 1));
  }
  decoded.samples =
      capture("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a -f s16le -ac 2 - 2>/dev/null");
  return decoded;
}

json planJson(const json& steps) {
  return {{"id", "p"},
          {"projectId", "desktop"},
          {"versionId", "v"},
          {"parentVersionId", nullptr},
          {"steps", steps},
          {"renderPreset", "custom"},
          {"createdAt", "1970-01-01T00:00:00.000Z"}};
}

json keep(double start, double end) {
  return {{"type", "keep"},
          {"range", {{"mediaAssetId", "clip"}, {"startMs", start}, {"endMs", end}}}};
}

json ranged(const char* type, double start, double end, json extra) {
  extra["type"] = type;
  extra["range"] = {{"mediaAssetId", "clip"}, {"startMs", start}, {"endMs", end}};
  return extra;
}

json transition(double at, const char* kind, double duration) {
  return {{"type", "transition"}, {"atMs", at}, {"kind", kind}, {"durationMs", duration}};
}

RenderRequest requestFor(const std::string& input, const std::string& output, const json& steps,
                         const std::string& quality = "1080p") {
  const json request = {
      {"inputPath", input},
      {"outputPath", output},
      {"plan", planJson(steps)},
      {"render", {{"preset", "custom"}, {"quality", quality}, {"burnCaptions", true}}},
      {"sourceDurationSec", kClipSeconds},
      {"sourceDimensions", {{"width", 320}, {"height", 240}}},
      {"assPath", output.substr(0, output.size() - 4) + ".ass"}};
  auto parsed = renderRequestFromJson(request);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.value();
}

Decoded singleCommand(const RenderRequest& request) {
  auto compiled = compileRender(request);
  EXPECT_TRUE(compiled.ok()) << compiled.error();
  std::vector<std::string>& args = compiled.value().args;
  useLosslessTestCodecs(args);
  if (compiled.value().ass) writeFile(compiled.value().ass->path, compiled.value().ass->content);
  auto child =
      ChildProcess::start("ffmpeg", args, LaunchOptions{Stream::null, Stream::null, Stream::pipe});
  EXPECT_TRUE(child.ok());
  auto captured = child.value().drain();
  auto status = child.value().wait();
  child.value().release();
  EXPECT_TRUE(status.ok() && status.value().success) << captured.value().error;
  return decode(request.outputPath);
}

struct EngineRun {
  EngineOutcome outcome;
  std::vector<std::pair<std::string, json>> events;
};

EngineRun engine(const RenderRequest& request, bool lossless = true) {
  RenderState state;
  RecordingSink sink;
  EngineJob job{request, EngineOptions{lossless, std::nullopt}};
  EngineRun run;
  run.outcome = runEngineJob(state, sink, job);
  run.events = sink.events();
  return run;
}

// Each test's pieces go to a cache of its own.
class RenderEngine : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv cache_{"XDG_CACHE_HOME", dir_.file("cache")};
  std::string out(const std::string& name) const { return dir_.file(name); }
};

std::int64_t framesAt30(double ms) { return std::llround(ms * 30 / 1000); }

TEST_F(RenderEngine, EqualsTheSingleCommandFrameForFrame) {
  struct Case {
    const char* name;
    json steps;
  };
  json many = json::array();
  for (int i = 0; i < 50; ++i) many.push_back(keep(i * 200.0, i * 200.0 + 100));
  json shortOnes = json::array();
  for (int i = 0; i < 12; ++i) shortOnes.push_back(keep(300 + i * 900.0, 500 + i * 900.0));
  const std::vector<Case> cases = {
      {"cuts, the last stretch to the end",
       {keep(0, 2000), keep(3500, 5000), keep(9000, kClipSeconds * 1000)}},
      {"cuts only",
       {ranged("cut", 1000, 2000, json::object()), ranged("cut", 5000, 11000, json::object())}},
      {"zoom and looks",
       {keep(1000, 4000), keep(6000, 8000), ranged("zoom", 1000, 2000, {{"intensity", 1.5}}),
        ranged("grade", 3000, 4000, {{"lut", "noir"}}),
        ranged("grade", 6000, 7000, {{"lut", "warm"}})}},
      {"captions across pieces",
       {keep(0, 3000), keep(7000, 10000),
        ranged("caption", 2500, 5500, {{"style", "clean"}, {"text", "Over the cut"}}),
        ranged("caption", 7200, 9000, {{"style", "kinetic"}, {"text", "Second"}})}},
      {"stretches shorter than a keyframe interval", shortOnes},
      {"fifty stretches", many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded expected =
        singleCommand(requestFor(Clips::withSound(), out("single.mp4"), c.steps));
    const EngineRun run = engine(requestFor(Clips::withSound(), out("engine.mp4"), c.steps));
    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    const Decoded got = decode(out("engine.mp4"));
    ASSERT_FALSE(expected.frames.empty());
    EXPECT_EQ(got.frames, expected.frames);
    EXPECT_EQ(got.samples.size(), expected.samples.size());
    EXPECT_TRUE(got.samples == expected.samples);
  }
}

TEST_F(RenderEngine, TransitionsOverlapKeptFramesOnly) {
  // The engine's transitions equal the single command's on the plan whose stretches before a
  // transition end that much earlier: there the single command's overlap is kept material too.
  // (The single command's transition graph also takes every other frame through 4:4:4 chroma and
  // back; the engine does that only inside a transition, so only those frames are compared.)
  // Each blend opens the piece of the stretch after it. The first kind makes every piece; the
  // others find the first stretch's piece in the cache (the pieces with a blend differ by its
  // kind), so the blend after it reads the end of that stretch from an input of its own. Both
  // ways must give the single command's frames and samples.
  for (const char* kind : {"crossfade", "wipe", "slide"}) {
    SCOPED_TRACE(kind);
    const json engineSteps = {keep(0, 3000), keep(5000, 8000), keep(9000, 12000),
                              transition(3000, kind, 500), transition(6000, kind, 500)};
    const json singleSteps = {keep(0, 2500), keep(5000, 7500), keep(9000, 12000),
                              transition(2500, kind, 500), transition(5000, kind, 500)};
    const Decoded expected =
        singleCommand(requestFor(Clips::withSound(), out("single.mp4"), singleSteps));
    const EngineRun run = engine(requestFor(Clips::withSound(), out("engine.mp4"), engineSteps));
    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    EXPECT_TRUE(run.outcome.notes.empty());
    EXPECT_EQ(run.outcome.reused, std::string(kind) == "crossfade" ? 0u : 1u);
    const Decoded got = decode(out("engine.mp4"));
    // 9 s kept, less the two 0.5 s overlaps: frames 75–89 and 150–164 are the transitions.
    ASSERT_EQ(got.frames.size(), 240u);
    ASSERT_GE(expected.frames.size(), got.frames.size());
    // The single command's second xfade reads the first one's output, which lacks its last
    // frame, so its last blended frame shows the next stretch alone: the engine blends all 15.
    for (const auto& [first, count] : {std::pair<std::size_t, std::size_t>{75, 15}, {150, 14}}) {
      for (std::size_t frame = first; frame < first + count; ++frame) {
        EXPECT_EQ(got.frames[frame], expected.frames[frame]) << "frame " << frame;
      }
    }
    ASSERT_EQ(got.samples.size(), 8u * 48000 * 4);
    EXPECT_TRUE(got.samples == expected.samples.substr(0, got.samples.size()));
  }
}

TEST_F(RenderEngine, PlansThatUsedToHangFinishWithTheirPlannedLength) {
  struct Case {
    const char* name;
    json steps;
    double plannedMs;
  };
  const std::vector<Case> cases = {
      {"the last stretch shorter than the crossfade before it",
       {keep(0, 3000), keep(5000, 5200), transition(3000, "crossfade", 500)},
       3000},
      {"transitions on neighbouring boundaries around a short stretch",
       {keep(0, 2000), keep(3000, 3300), keep(6000, 8000), transition(2000, "wipe", 1000),
        transition(2300, "slide", 1000)},
       4000},
      {"a keep past the end of the source", {keep(9000, 15000)}, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EngineRun run = engine(requestFor(Clips::withSound(), out("engine.mp4"), c.steps));
    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    EXPECT_FALSE(run.outcome.notes.empty());
    const Decoded got = decode(out("engine.mp4"));
    EXPECT_EQ(static_cast<std::int64_t>(got.frames.size()), framesAt30(c.plannedMs));
    EXPECT_EQ(got.samples.size(), static_cast<std::size_t>(c.plannedMs * 48 * 4));
  }
}

TEST_F(RenderEngine, JoinedVideoDecodesCleanlyWithTheRealEncoders) {
  for (const char* quality : {"1080p", "4k_hdr"}) {
    SCOPED_TRACE(quality);
    const json steps = {keep(0, 1000), keep(4000, 4100), keep(8000, 9500),
                        transition(1000, "crossfade", 300)};
    const EngineRun run =
        engine(requestFor(Clips::withSound(), out("engine.mp4"), steps, quality), false);
    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    EXPECT_EQ(
        capture("ffmpeg -v error -nostdin -xerror -i '" + out("engine.mp4") + "' -f null - 2>&1"),
        "");
    const Decoded got = decode(out("engine.mp4"));
    EXPECT_EQ(got.frames.size(), 75u);  // 2.6 s less the 0.3 s crossfade
  }
}

TEST_F(RenderEngine, ASecondExportReencodesOnlyTheChangedStretch) {
  struct Case {
    const char* name;
    json steps;
  };
  // Close stretches share one run that decodes through the gaps; each still has a piece of its
  // own, so the change re-encodes that one alone.
  const std::vector<Case> cases = {
      {"stretches far apart", {keep(0, 2000), keep(5000, 7000), keep(10000, 12000)}},
      {"stretches decoded in one run", {keep(0, 1000), keep(1500, 2500), keep(3000, 4000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv cache("XDG_CACHE_HOME", dir_.file(std::string("cache-") + c.name));
    json steps = c.steps;
    EngineRun first = engine(requestFor(Clips::withSound(), out("engine.mp4"), steps));
    ASSERT_TRUE(first.outcome.success) << first.outcome.message;
    EXPECT_EQ(first.outcome.reused, 0u);
    ASSERT_EQ(first.outcome.pieces, 3u);

    const double middle = steps[1]["range"]["startMs"].get<double>();
    steps.push_back(
        ranged("grade", middle, steps[1]["range"]["endMs"].get<double>(), {{"lut", "vibrant"}}));
    const EngineRun second = engine(requestFor(Clips::withSound(), out("engine.mp4"), steps));
    ASSERT_TRUE(second.outcome.success) << second.outcome.message;
    EXPECT_EQ(second.outcome.pieces, 3u);
    EXPECT_EQ(second.outcome.reused, 2u);
    // What came from the cache is what a fresh render gives.
    const Decoded expected =
        singleCommand(requestFor(Clips::withSound(), out("single.mp4"), steps));
    const Decoded got = decode(out("engine.mp4"));
    EXPECT_EQ(got.frames, expected.frames);
    EXPECT_TRUE(got.samples == expected.samples);
    // A look changes no sample: the encoded audio is copied, not encoded again.
    EXPECT_FALSE(first.outcome.audioReused);
    EXPECT_TRUE(second.outcome.audioReused);

    // Dropping the last stretch leaves the pieces before it, but not the audio.
    steps.erase(steps.begin() + 2);
    const EngineRun third = engine(requestFor(Clips::withSound(), out("engine.mp4"), steps));
    ASSERT_TRUE(third.outcome.success) << third.outcome.message;
    EXPECT_EQ(third.outcome.reused, 2u);
    EXPECT_FALSE(third.outcome.audioReused);
    const Decoded shorter = singleCommand(requestFor(Clips::withSound(), out("single.mp4"), steps));
    const Decoded gotShorter = decode(out("engine.mp4"));
    EXPECT_EQ(gotShorter.frames, shorter.frames);
    EXPECT_TRUE(gotShorter.samples == shorter.samples);
  }
}

TEST(MovVideoFrames, CountsFromTheIndexAndRefusesAFileWithout) {
  EXPECT_EQ(movVideoFrames(Clips::withSound()), kClipSeconds * 30);
  EXPECT_EQ(movVideoFrames(Clips::silent()), kClipSeconds * 30);
  // An interrupted write has no index at its end.
  const std::string whole = testing::readFile(Clips::withSound());
  TempDir dir;
  writeFile(dir.file("cut.mov"), whole.substr(0, whole.size() / 2));
  EXPECT_EQ(movVideoFrames(dir.file("cut.mov")), std::nullopt);
  EXPECT_EQ(movVideoFrames(dir.file("missing.mov")), std::nullopt);
}

TEST_F(RenderEngine, ProgressRisesOnceToOneHundredThenDone) {
  const EngineRun run =
      engine(requestFor(Clips::silent(), out("engine.mp4"), {keep(0, 3000), keep(6000, 9000)}));
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  int last = 0;
  for (std::size_t i = 0; i + 1 < run.events.size(); ++i) {
    ASSERT_EQ(run.events[i].first, kRenderProgressEvent);
    const int percent = run.events[i].second.get<int>();
    EXPECT_GT(percent, last);
    last = percent;
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(run.events.back().first, kRenderDoneEvent);
  // A source without sound gets silence as long as the picture.
  const Decoded got = decode(out("engine.mp4"));
  EXPECT_EQ(got.frames.size(), 180u);
  EXPECT_EQ(got.samples.size(), 6u * 48000 * 4);
}

// PQ's 10-bit limited-range code for a light level (SMPTE ST 2084).
double pqCode(double nits) {
  const double m1 = 2610.0 / 16384;
  const double m2 = 2523.0 / 4096 * 128;
  const double c1 = 3424.0 / 4096;
  const double c2 = 2413.0 / 4096 * 32;
  const double c3 = 2392.0 / 4096 * 32;
  const double y = std::pow(nits / 10000, m1);
  return 64 + 876 * std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// The light of an 8-bit SDR code on a BT.1886 display whose white is HDR's reference white.
double sdrNits(int code) { return 203 * std::pow((code - 16) / 219.0, 2.4); }

// The PQ luma code of an 8-bit RGB colour shown that way: its light in BT.2020 primaries
// (ITU-R BT.2087's matrix from BT.709's; SD's primaries lie close enough to BT.709's for a luma
// check), each component PQ-coded, weighted as BT.2020's non-constant luminance weighs them.
double pqLuma(int red, int green, int blue) {
  const double light[3] = {203 * std::pow(red / 255.0, 2.4), 203 * std::pow(green / 255.0, 2.4),
                           203 * std::pow(blue / 255.0, 2.4)};
  const double to2020[3][3] = {
      {0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114}, {0.0164, 0.0880, 0.8956}};
  const double weights[3] = {0.2627, 0.6780, 0.0593};
  double luma = 0;
  for (int i = 0; i < 3; ++i) {
    luma += weights[i] *
            pqCode(to2020[i][0] * light[0] + to2020[i][1] * light[1] + to2020[i][2] * light[2]);
  }
  return luma;
}

TEST_F(RenderEngine, AnSdrSourceIsConvertedToPqAndAPqSourceKeepsItsColours) {
  // A grey patch (8-bit code 126) beside a white one (235); lossless, so the source holds
  // exactly those codes. The PQ source is the same picture in 10 bits, tagged PQ.
  const std::string picture =
      "-f lavfi -i 'color=c=0x808080:s=160x240:r=30:d=2[a];color=c=white:s=160x240:r=30:d=2[b];"
      "[a][b]hstack[out0]' -c:v libx264 -qp 0 -preset ultrafast ";
  const std::string sdr = out("sdr.mov");
  const std::string pq = out("pq.mov");
  // Standard-definition pictures: grey beside a green whose luma BT.601's and BT.709's matrices
  // read 18 PQ codes apart. In BT.601, as DVDs and old camcorders store them: one tagged so
  // (625 lines), one that says nothing (525 lines) and is BT.601 by its size. And one in BT.709
  // that says so, which its size alone would take for BT.601.
  auto standardDefinition = [](const std::string& halfSize, const std::string& matrix) {
    const std::string half = ":s=" + halfSize + ":r=30:d=2";
    return "-f lavfi -i 'color=c=0x808080" + half + "[a];color=c=0x40a040" + half +
           "[b];[a][b]hstack,format=gbrp,scale=out_color_matrix=" + matrix +
           ":out_range=tv,format=yuv420p[out0]' -c:v libx264 -qp 0 -preset ultrafast ";
  };
  const std::string pal = out("pal.mov");
  const std::string ntsc = out("ntsc.mov");
  const std::string hdAtSd = out("709.mov");
  for (const std::string& command :
       {"ffmpeg -v error -nostdin -y " + picture + "-pix_fmt yuv420p '" + sdr + "'",
        "ffmpeg -v error -nostdin -y " + picture +
            "-pix_fmt yuv420p10le -color_trc smpte2084 -color_primaries bt2020 -colorspace "
            "bt2020nc '" +
            pq + "'",
        "ffmpeg -v error -nostdin -y " + standardDefinition("360x576", "bt601") +
            "-colorspace bt470bg -color_primaries bt470bg -color_trc smpte170m '" + pal + "'",
        "ffmpeg -v error -nostdin -y " + standardDefinition("360x480", "bt601") + "'" + ntsc + "'",
        "ffmpeg -v error -nostdin -y " + standardDefinition("360x480", "bt709") +
            "-colorspace bt709 -color_primaries bt709 -color_trc bt709 '" + hdAtSd + "'"}) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  struct Case {
    std::string source;
    std::size_t width;
    std::size_t height;
    double left;
    double right;
  };
  const std::vector<Case> cases = {
      {sdr, 320, 240, pqCode(sdrNits(126)), pqCode(sdrNits(235))},      // about 429 and 573
      {pq, 320, 240, 504, 940},                                         // 126 and 235 in 10 bits
      {pal, 720, 576, pqCode(sdrNits(126)), pqLuma(0x40, 0xa0, 0x40)},  // 429 and 442
      {ntsc, 720, 480, pqCode(sdrNits(126)), pqLuma(0x40, 0xa0, 0x40)},
      {hdAtSd, 720, 480, pqCode(sdrNits(126)), pqLuma(0x40, 0xa0, 0x40)},
  };
  // The first stretch, and the crossfade with the stretch after it, each a run of its own, show
  // the same picture.
  const json steps = {keep(0, 500), keep(1000, 1500), transition(500, "crossfade", 200)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    RenderRequest request = requestFor(c.source, out("hdr.mp4"), steps, "4k_hdr");
    request.sourceDimensions = OutputSize{static_cast<int>(c.width), static_cast<int>(c.height)};
    const EngineRun run = engine(request, false);
    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    EXPECT_EQ(capture("ffprobe -v error -select_streams v:0 -show_entries "
                      "stream=pix_fmt,color_transfer,color_primaries,color_space -of csv=p=0 '" +
                      out("hdr.mp4") + "'"),
              "yuv420p10le,bt2020nc,smpte2084,bt2020\n");
    const std::string raw = capture("ffmpeg -v error -nostdin -i '" + out("hdr.mp4") +
                                    "' -f rawvideo -pix_fmt yuv420p10le - 2>/dev/null");
    // 10-bit 4:2:0, two bytes a sample
    const std::size_t frameBytes = c.width * c.height * 3;
    ASSERT_EQ(raw.size(), 24 * frameBytes);  // 1 s less the 0.2 s crossfade
    auto lumaAt = [&raw, &c, frameBytes](std::size_t frame, std::size_t x) {
      const std::size_t at = frame * frameBytes + 2 * (c.height / 2 * c.width + x);
      return static_cast<unsigned char>(raw[at]) | static_cast<unsigned char>(raw[at + 1]) << 8;
    };
    for (std::size_t frame = 0; frame < 24; ++frame) {
      SCOPED_TRACE(frame);
      EXPECT_NEAR(lumaAt(frame, c.width / 4), c.left, 3);
      EXPECT_NEAR(lumaAt(frame, c.width * 3 / 4), c.right, 3);
    }
  }
}

// Stand-in tools: an ffprobe that describes a 20 s source (unless the test gives its own), and
// an ffmpeg that behaves as the test says once it is asked to render (it answers -version like
// the real one).
class StandInTools {
 public:
  explicit StandInTools(const std::string& ffmpegBody,
                        const std::string& ffprobeBody =
                            "echo '{\"streams\": [{\"codec_type\": \"video\", \"width\": 160, "
                            "\"height\": 120}, {\"codec_type\": \"audio\", \"sample_rate\": "
                            "\"48000\", \"channels\": 2}], \"format\": {\"duration\": "
                            "\"20.000000\"}}'\n") {
    fs::create_directory(dir_.path() / "tools");
    writeTool("ffprobe", ffprobeBody);
    writeTool(
        "ffmpeg",
        "if [ \"$1\" = -version ]; then echo 'ffmpeg version stand-in'; exit 0; fi\n" + ffmpegBody);
  }
  const TempDir& dir() const { return dir_; }

 private:
  void writeTool(const std::string& name, const std::string& body) {
    const fs::path path = dir_.path() / "tools" / name;
    writeFile(path.string(), "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
  }
  TempDir dir_;
  ScopedEnv tools_{"CVORIN_FFMPEG_DIR", (dir_.path() / "tools").string()};
  ScopedEnv cache_{"CROVIN_RENDER_CACHE_MB", "0"};
};

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RenderEngineFailures, AFailedRunLeavesThePreviousExportAndNothingElse) {
  struct Case {
    const char* name;
    std::string ffmpeg;
    const char* stallSec;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ffmpeg fails with a message",
       "echo 'Error opening output files: Permission denied' >&2\nexit 1\n", "120",
       "render failed (ffmpeg exited exit code: 1): Error opening output files: Permission "
       "denied"},
      {"ffmpeg is killed from outside", "echo out_time_ms=100000\nkill -9 $$\n", "120",
       "render failed (ffmpeg exited signal: 9"},
      {"ffmpeg stalls", "echo out_time_ms=100000\nexec sleep 30\n", "1",
       "render stalled: ffmpeg made no progress for 1 s and was ended"},
      // Busy without progress, it is given five times as long before it is ended.
      {"ffmpeg spins", "echo out_time_ms=100000\nwhile :; do :; done\n", "1",
       "render stalled: ffmpeg used CPU but made no progress for 5 s and was ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInTools tools(c.ffmpeg);
    ScopedEnv stall("CROVIN_RENDER_STALL_SEC", c.stallSec);
    const std::string output = tools.dir().file("out.mp4");
    writeFile(output, "the previous export");
    writeFile(tools.dir().file("out.ass"), "the previous captions");
    writeFile(tools.dir().file("in.mov"), "stand-in source");
    RenderRequest request = requestFor(
        tools.dir().file("in.mov"), output,
        {keep(0, 1000), ranged("caption", 0, 500, {{"style", "clean"}, {"text", "Hi"}})});
    const EngineRun run = engine(request, false);
    EXPECT_FALSE(run.outcome.success);
    EXPECT_EQ(run.outcome.message.rfind(c.message, 0), 0u) << run.outcome.message;
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back(),
              std::make_pair(std::string(kRenderErrorEvent), json(run.outcome.message)));
    EXPECT_EQ(testing::readFile(output), "the previous export");
    EXPECT_EQ(testing::readFile(tools.dir().file("out.ass")), "the previous captions");
    EXPECT_EQ(filesIn(tools.dir().path()),
              (std::vector<std::string>{"in.mov", "out.ass", "out.mp4", "tools"}));
  }
}

TEST_F(RenderEngine, ARunThatUsesCpuWithoutProgressIsNotEndedAtTheStallTime) {
  // As FFmpeg starved on a busy machine: every run works 2-3 s without reporting progress (the
  // shell's own loop, so the time counts to the process the engine watches), then the real
  // FFmpeg does the work.
  StandInTools tools(
      "exec bash -c 'end=$((SECONDS + 3)); while [ $SECONDS -lt $end ]; do :; done; "
      "exec ffmpeg \"$@\"' burn \"$@\"\n",
      "exec ffprobe \"$@\"\n");
  ScopedEnv stall("CROVIN_RENDER_STALL_SEC", "1");
  const EngineRun run =
      engine(requestFor(Clips::withSound(), out("out.mp4"), {keep(0, 1000), keep(3000, 4000)}));
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(run.events.back().first, kRenderDoneEvent);
  EXPECT_EQ(decode(out("out.mp4")).frames.size(), 60u);
}

TEST(RenderEngineFailures, CancelEndsEveryRunAndStartsNothingMore) {
  // Each run reports a little and waits. Nine short stretches far apart make three pieces of
  // three seeked inputs each, too many inputs to share a run: three runs, two of which run at
  // once.
  StandInTools tools(
      "echo \"$$\" >> \"$(dirname \"$0\")/started\"\necho out_time_ms=100000\nexec sleep 30\n");
  const std::string output = tools.dir().file("out.mp4");
  writeFile(output, "the previous export");
  writeFile(tools.dir().file("in.mov"), "stand-in source");
  json steps = json::array();
  for (int i = 0; i < 9; ++i) steps.push_back(keep(i * 1300.0, i * 1300.0 + 200));
  const RenderRequest request = requestFor(tools.dir().file("in.mov"), output, steps);
  RenderState state;
  RecordingSink sink;
  std::thread job([&] { runEngineJob(state, sink, EngineJob{request, EngineOptions{}}); });
  ASSERT_TRUE(sink.waitFor(kRenderProgressEvent));
  ASSERT_TRUE(cancel_render(state).ok());
  ASSERT_TRUE(sink.waitForFinal());
  job.join();
  EXPECT_EQ(sink.events().back().first, kRenderErrorEvent);
  EXPECT_EQ(sink.events().back().second.get<std::string>().rfind(
                "render failed (ffmpeg exited signal: 9", 0),
            0u)
      << sink.events().back().second;
  const std::string started = testing::readFile(tools.dir().file("tools/started"));
  EXPECT_EQ(std::count(started.begin(), started.end(), '\n'), 2);  // the third never started
  EXPECT_EQ(testing::readFile(output), "the previous export");
  EXPECT_EQ(filesIn(tools.dir().path()), (std::vector<std::string>{"in.mov", "out.mp4", "tools"}));
}

}  // namespace
}  // namespace crovin
