// Thumbnails and peaks with the real FFmpeg on tiny generated clips, and their cache.
#include "ffmpeg/overview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace crovin {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Packs values as signed 16-bit samples, low byte first: 16384 is 0x4000 and becomes 00 40, -32768
// is 0x8000 and becomes 00 80. Going through the unsigned type keeps the sign from spreading in
// the shift.
std::string samples(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) {
    const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    bytes += static_cast<char>(word & 0xff);
    bytes += static_cast<char>(word >> 8);
  }
  return bytes;
}

TEST(WaveformPeaks, TheLoudestSampleOfEachEqualPart) {
  const std::string six = samples({0, 16384, -32768, 100, -8192, 8192});
  // Two samples fall in each part, and the larger magnitude is divided by 32768: 16384 gives 0.5,
  // -32768 gives 1.0, 8192 gives 0.25. The sign does not matter.
  const std::vector<double> three = waveformPeaks(six, 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_DOUBLE_EQ(three[0], 0.5);
  EXPECT_DOUBLE_EQ(three[1], 1.0);
  EXPECT_DOUBLE_EQ(three[2], 0.25);
  EXPECT_EQ(waveformPeaks(six, 1), std::vector<double>{1.0});
  // More parts than samples: each sample lands in its own part, the rest stay silent.
  EXPECT_EQ(waveformPeaks(samples({16384, 16384}), 4), (std::vector<double>{0.5, 0, 0.5, 0}));
  // Without one whole sample the list is empty, rather than ten zeros.
  EXPECT_TRUE(waveformPeaks("", 10).empty());
  EXPECT_TRUE(waveformPeaks(std::string(1, '\x7f'), 10).empty());  // half a sample
}

// Gives each test an empty cache inside its own temporary folder, so a result is cached only if
// the same test made it.
class OverviewTest : public ::testing::Test {
 protected:
  // Makes an H.264 clip with the ffmpeg found on PATH. The inputs string may end with output
  // options such as -g or -an, as it is placed before the codec settings.
  std::string clip(const std::string& name, const std::string& inputs) {
    const std::string path = dir_.file(name);
    const std::string command = "ffmpeg -v error -nostdin -y " + inputs +
                                " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
  // "W,H\n" of a picture, as ffprobe reads it.
  std::string imageSize(const std::string& jpeg) {
    // Overwrites the same scratch file on each call. If ffprobe prints nothing the result is an
    // empty string, which fails the comparison in the caller.
    testing::writeFile(dir_.file("strip.jpg"), jpeg);
    std::string out;
    FILE* pipe = ::popen(
        ("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + dir_.file("strip.jpg"))
            .c_str(),
        "r");
    char buffer[64] = {};
    if (pipe && std::fgets(buffer, sizeof buffer, pipe)) out = buffer;
    if (pipe) ::pclose(pipe);
    return out;
  }
  // Counts the cached pictures. Before anything is cached the folder may not exist; with the error
  // code overload that gives an empty walk and 0 instead of an exception.
  std::size_t cached() {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir_.path() / "cache" / "crovin" / "player", error)) {
      count += entry.path().extension() == ".jpg";
    }
    return count;
  }

  TempDir dir_;
  // Must stay below dir_, because its value is a path inside that folder.
  ScopedEnv cache_{"XDG_CACHE_HOME", dir_.file("cache")};
};

TEST_F(OverviewTest, AStripOfFramesAndPeaksThenTheCachedCopy) {
  // One key frame in the whole clip: the strip must still have every tile.
  const std::string path = clip("tone.mp4",
                                "-f lavfi -i testsrc2=size=160x90:rate=25:duration=3 -f lavfi -i "
                                "sine=frequency=440:duration=3 -c:a aac -shortest -g 1000");
  // The clip has 75 frames and -g 1000 allows a key frame only every 1000, which is why reading
  // key frames alone could not fill six tiles.
  const auto made = mediaOverview(path, 3.0, 6, 30);
  ASSERT_TRUE(made.ok()) << made.error();
  const std::string& jpeg = made.value().thumbnailsJpeg;
  ASSERT_GT(jpeg.size(), 4u);
  // FF D8 is the marker that opens every JPEG.
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  const std::string size = imageSize(jpeg);
  EXPECT_EQ(size, "576,54\n");  // six 96×54 frames side by side
  ASSERT_EQ(made.value().peaks.size(), 30u);
  // Each of the 30 parts covers 0.1 s, or 44 periods of the 440 Hz tone, so none of them may come
  // out near silent.
  for (double peak : made.value().peaks) EXPECT_GT(peak, 0.05);
  EXPECT_EQ(made.value().thumbnailCount, 6);
  EXPECT_EQ(cached(), 1u);

  const auto again = mediaOverview(path, 3.0, 6, 30);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value().thumbnailsJpeg, jpeg);
  ASSERT_EQ(again.value().peaks.size(), 30u);
  // The picture must match exactly, while the peaks may differ by a small rounding from being
  // stored.
  EXPECT_NEAR(again.value().peaks[3], made.value().peaks[3], 0.001);
  EXPECT_EQ(cached(), 1u);
}

TEST_F(OverviewTest, EveryContainerGivesAWholeStripAndAFileWithoutMarkedKeyFramesToo) {
  // The strip reads key packets only; each container's reader must pass them.
  for (const std::string name : {"keys.mkv", "keys.ts", "keys.mov"}) {
    const std::string path =
        clip(name, "-f lavfi -i testsrc2=size=160x90:rate=25:duration=4 -g 25 -an");
    // With -g 25 at 25 frames per second there is a key frame at least once a second, enough for
    // four tiles over 4 s. Four tiles of 96 pixels make the width of 384.
    const auto made = mediaOverview(path, 4.0, 4, 10);
    ASSERT_TRUE(made.ok()) << name << ": " << made.error();
    EXPECT_EQ(imageSize(made.value().thumbnailsJpeg), "384,54\n") << name;
  }

  // A container that marks no key frame gives nothing that way: the whole file is read then.
  const std::string path =
      clip("unmarked.mp4", "-f lavfi -i testsrc2=size=160x90:rate=25:duration=4 -g 25 -an");
  const std::string tools = dir_.file("tools");
  std::filesystem::create_directories(tools);
  const std::string ffmpeg = tools + "/ffmpeg";
  // A wrapper that exits with success but prints nothing when asked to skip non-key packets, and
  // otherwise hands over to the real ffmpeg. The spaces around $* let the pattern match whole
  // options anywhere in the list. The exec looks on PATH, to which this folder is not added, so
  // the script does not call itself.
  testing::writeFile(ffmpeg,
                     "#!/bin/sh\ncase \" $* \" in *\" -discard nokey \"*) exit 0;; esac\n"
                     "exec ffmpeg \"$@\"\n");
  // The script needs the execute permission to be started as a program.
  std::filesystem::permissions(ffmpeg, std::filesystem::perms::owner_all);
  ScopedEnv folder("CVORIN_FFMPEG_DIR", tools);
  const auto made = mediaOverview(path, 4.0, 4, 10);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(imageSize(made.value().thumbnailsJpeg), "384,54\n");
}

TEST_F(OverviewTest, ASilentFileHasNoPeaksAndAMissingOneFails) {
  const std::string path = clip("mute.mp4", "-f lavfi -i testsrc2=size=160x90:rate=25:duration=1");
  const auto made = mediaOverview(path, 1.0, 4, 10);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_FALSE(made.value().thumbnailsJpeg.empty());
  // A missing sound track is no failure: the pictures are still delivered and the peaks are empty.
  EXPECT_TRUE(made.value().peaks.empty());

  const auto missing = mediaOverview(dir_.file("gone.mp4"), 1.0, 4, 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot read " + dir_.file("gone.mp4"));

  testing::writeFile(dir_.file("text.mp4"), "not a video");
  const auto broken = mediaOverview(dir_.file("text.mp4"), 1.0, 4, 10);
  ASSERT_FALSE(broken.ok());
  // Only the start of the message is fixed; what follows it is left open.
  EXPECT_EQ(broken.error().rfind("overview failed (ffmpeg exited exit code: 1)", 0), 0u)
      << broken.error();
}

TEST_F(OverviewTest, APosterOfTheFirstFrameThenTheCachedOne) {
  const std::string path =
      clip("first.mp4", "-f lavfi -i testsrc2=size=320x180:rate=25:duration=1");
  // The second argument is the height: 320x180 scaled to 90 high gives 160 wide.
  const auto made = mediaPoster(path, 90);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made.value().substr(0, 2), "\xFF\xD8");
  testing::writeFile(dir_.file("poster.jpg"), made.value());
  EXPECT_EQ(
      testing::commandOutput("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                             dir_.file("poster.jpg")),
      "160,90\n");

  // Asked again, it comes from the cache: FFmpeg is not run (the fake one would fail).
  testing::FakeTools tools;
  tools.mode("exit:1");
  const auto again = mediaPoster(path, 90);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), made.value());
  // A missing source must fail; the poster cached for the other clip does not answer for it.
  ASSERT_FALSE(mediaPoster(dir_.file("gone.mp4"), 90).ok());
}

}  // namespace
}  // namespace crovin
