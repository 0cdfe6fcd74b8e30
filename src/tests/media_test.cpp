// The media commands with the real FFmpeg tools on tiny clips generated at test time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "ffmpeg/audio.h"
#include "ffmpeg/probe.h"
#include "ffmpeg/render_job.h"
#include "test_support.h"

namespace crovin {
namespace {

using testing::RecordingSink;
using testing::ScopedEnv;
using testing::TempDir;

// Clips are made on first use, once per test process: two seconds of testsrc2 with a sine tone,
// a hard cut from testsrc2 to plain red at 2 s (no sound), and testsrc2 alone (no sound).
class Clips {
 public:
  // Returns the path of the clip for a kind, making it on the first request. The static folder
  // lives until the process ends, so paths stay valid across tests. A failed ffmpeg run is
  // reported by EXPECT, as ASSERT cannot be used in a function that returns a value, and the path
  // is remembered even then, so later calls do not try again.
  static std::string get(const std::string& kind) {
    static TempDir dir;
    static std::map<std::string, std::string> made;
    if (auto it = made.find(kind); it != made.end()) return it->second;
    const std::string path = dir.file(kind + ".mp4");
    std::string inputs;
    if (kind == "with_sound") {
      inputs =
          "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i "
          "sine=frequency=440:duration=2 -c:a aac -shortest";
    } else if (kind == "hard_cut") {
      // Joins two inputs of 2 s at 25 frames per second, so the picture changes at frame 50.
      inputs =
          "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i "
          "color=c=red:size=160x120:rate=25:duration=2 -filter_complex "
          "[0:v][1:v]concat=n=2:v=1:a=0[v] -map [v]";
    } else {
      // Every other name ends up here, "silent" included.
      inputs = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2";
    }
    const std::string command = "ffmpeg -v error -nostdin -y " + inputs +
                                " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    made[kind] = path;
    return path;
  }
};

// Collects the raw standard output of a shell command; if the pipe cannot be opened the result is
// empty.
std::string runAndCapture(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
  }
  return output;
}

// Each character adds 6 bits, and a byte is taken from the top as soon as 8 are waiting. For
// "SUQz" the count goes 6, 12 (emits 'I', leaves 4), 10 (emits 'D', leaves 2), 8 (emits '3',
// leaves 0). Decoding stops at the padding.
std::string base64Decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    // Used bits are not cleared: at most 12 bits are ever waiting, the mask below cuts off older
    // ones, and unsigned shifts drop the rest harmlessly.
    bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

TEST(RealMedia, ImportReturnsFfprobesReportByteForByte) {
  const std::string clip = Clips::get("with_sound");
  const auto report = import_media(clip);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report.value(), runAndCapture("ffprobe -v quiet -print_format json -show_format "
                                          "-show_streams " +
                                          clip));
  const auto parsed = nlohmann::json::parse(report.value());
  // One video and one sound stream. ffprobe writes the duration as a string, hence the conversion
  // on the next line.
  EXPECT_EQ(parsed["streams"].size(), 2u);
  EXPECT_NEAR(std::stod(parsed["format"]["duration"].get<std::string>()), 2.0, 0.1);

  EXPECT_EQ(import_media(clip + ".missing").error(), "ffprobe exited with exit code: 1");
}

TEST(RealMedia, AnalyzeFindsTheHardCutAndNothingElse) {
  const auto cut = analyze_media(Clips::get("hard_cut"));
  ASSERT_TRUE(cut.ok()) << cut.error();
  ASSERT_EQ(cut.value().size(), 1u);
  // The tolerance is little more than one frame, which lasts 0.04 s at 25 frames per second.
  EXPECT_NEAR(cut.value()[0], 2.0, 0.05);

  EXPECT_EQ(analyze_media(Clips::get("with_sound")).value(), std::vector<double>{});
  // A file that cannot be opened gives an empty list of cuts, not an error.
  EXPECT_EQ(analyze_media("/nonexistent/crovin.mp4").value(), std::vector<double>{});
}

TEST(RealMedia, ExtractThenReadAndDeleteGivesTheMp3Once) {
  const auto path = extract_audio(Clips::get("with_sound"));
  ASSERT_TRUE(path.ok()) << path.error();
  // Both calls name the same file, so the single delete below leaves nothing behind.
  EXPECT_EQ(extract_audio(Clips::get("with_sound")).value(), path.value());  // same file again

  const auto text = read_and_delete_temp_audio(path.value());
  ASSERT_TRUE(text.ok()) << text.error();
  const std::string mp3 = base64Decode(text.value());
  ASSERT_GT(mp3.size(), 1000u);
  // The decoded sound starts with an ID3 tag, which shows that the base64 text holds a real MP3
  // and not just bytes of the right size.
  EXPECT_EQ(mp3.substr(0, 3), "ID3");
  EXPECT_FALSE(std::filesystem::exists(path.value()));
  // Reading deleted the file, so a second read must fail.
  EXPECT_EQ(read_and_delete_temp_audio(path.value()).error(),
            "could not read " + path.value() + ": No such file or directory (os error 2)");
}

TEST(RealMedia, ExtractFromAVideoWithoutSoundFails) {
  EXPECT_EQ(extract_audio(Clips::get("silent")).error(),
            "audio extraction failed (ffmpeg exited exit code: 1)");
}

// Thousands of stretches make a graph longer than one command-line argument may be (128 KiB on
// Linux); the run must still start, and leave no file of its own behind.
TEST(RealMedia, ARenderWhoseGraphIsTooLongForTheCommandLineStillRuns) {
  TempDir runtime;
  ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().string()};
  // The label appears twice in the graph: 2 × 71,680 = 143,360 bytes, above the limit of 131,072.
  // The null filters pass frames through unchanged, so only the length is unusual.
  const std::string label(70 * 1024, 'x');
  const std::string graph = "[0:v]null[" + label + "];[" + label + "]null[v]";
  const std::string output = runtime.file("out.mp4");
  RenderState state;
  RecordingSink sink;
  const RenderOutcome outcome = runRenderJob(
      state, sink,
      RenderJob{{"-v", "error", "-nostdin", "-y", "-i", Clips::get("silent"), "-filter_complex",
                 graph, "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast", output},
                2000});
  ASSERT_TRUE(outcome.success) << outcome.message;
  EXPECT_EQ(sink.events().back().first, kRenderDoneEvent);
  EXPECT_GT(std::filesystem::file_size(output), 1000u);
  std::vector<std::string> left;
  // Looks through subfolders too, since a helper file could be placed in a folder of its own. Only
  // regular files count, so an empty folder may remain.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime.path())) {
    if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"out.mp4"});
}

}  // namespace
}  // namespace crovin
