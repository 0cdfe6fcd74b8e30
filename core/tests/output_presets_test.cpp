/*
 * Tests the tables that turn a preset and quality into a frame size, and a quality and proxy flag
 * into encoder settings. The two treat unknown names differently: a size is still given for an
 * unknown preset or quality, while encoder settings are absent for an unknown quality unless the
 * proxy flag is set.
 */
#include "crovin/output_presets.h"

#include <gtest/gtest.h>

namespace crovin {
namespace {

TEST(ComputeOutputSize, FollowsPresetAndQuality) {
  // The named presets ignore the source size. "custom" follows the source whatever the quality,
  // with each side lowered to an even number, so 1919 x 1081 gives 1918 x 1080. Without a source
  // it falls back to the 16:9 size of the quality, as the unknown preset "square" does here.
  const struct {
    const char* preset;
    const char* quality;
    std::optional<OutputSize> source;
    int width, height;
  } cases[] = {
      {"youtube_16_9", "1080p", std::nullopt, 1920, 1080},
      {"youtube_16_9", "4k_hdr", std::nullopt, 3840, 2160},
      {"shorts_9_16", "4k", std::nullopt, 2160, 3840},
      {"tiktok_9_16", "1080p", OutputSize{640, 480}, 1080, 1920},
      {"custom", "1080p", OutputSize{1919, 1081}, 1918, 1080},
      {"custom", "4k", OutputSize{1919, 1081}, 1918, 1080},
      {"custom", "1080p", OutputSize{0, 0}, 0, 0},
      {"custom", "1080p", std::nullopt, 1920, 1080},
      {"custom", "4k", std::nullopt, 3840, 2160},
      {"square", "1080p", std::nullopt, 1920, 1080},
      {"youtube_16_9", "8k", std::nullopt, 3840, 2160},  // any other quality is the large size
  };
  for (const auto& c : cases) {
    const OutputSize size = computeOutputSize(c.preset, c.quality, c.source);
    EXPECT_EQ(size.width, c.width) << c.preset << " " << c.quality;
    EXPECT_EQ(size.height, c.height) << c.preset << " " << c.quality;
  }
  // An unknown preset has no aspect, although computeOutputSize still gives it a size.
  EXPECT_EQ(aspectOfPreset("square"), std::nullopt);
  EXPECT_LT(*aspectOfPreset("shorts_9_16"), 1);
}

TEST(EncoderSettings, OneRowPerQualityAndTheProxyRowWhateverTheQuality) {
  // The last column is the number of extra arguments; the 6 are three option and value pairs,
  // spelled out after the loop. With the proxy flag set even "720p" gets settings, because the
  // quality is then not consulted.
  const struct {
    const char* quality;
    bool proxy;
    const char* vcodec;
    int crf;
    const char* preset;
    const char* pixFmt;
    std::size_t extra;
  } cases[] = {
      {"1080p", false, "libx264", 21, "medium", "yuv420p", 0},
      {"4k", false, "libx264", 19, "slow", "yuv420p", 0},
      {"4k_hdr", false, "libx265", 20, "slow", "yuv420p10le", 6},
      {"4k_hdr", true, "libx264", 30, "ultrafast", "yuv420p", 0},
      {"720p", true, "libx264", 30, "ultrafast", "yuv420p", 0},
  };
  for (const auto& c : cases) {
    const auto settings = encoderSettingsFor(c.quality, c.proxy);
    ASSERT_TRUE(settings.has_value()) << c.quality;
    EXPECT_EQ(settings->vcodec, c.vcodec);
    EXPECT_EQ(settings->crf, c.crf);
    EXPECT_EQ(settings->preset, c.preset);
    EXPECT_EQ(settings->pixFmt, c.pixFmt);
    EXPECT_EQ(settings->extra.size(), c.extra);
  }
  EXPECT_EQ(encoderSettingsFor("4k_hdr", false)->extra,
            (std::vector<std::string>{"-color_primaries", "bt2020", "-color_trc", "smpte2084",
                                      "-colorspace", "bt2020nc"}));
  // A quality outside the three has no encoder without the proxy flag.
  EXPECT_EQ(encoderSettingsFor("720p", false), std::nullopt);
  // Quality names are matched by exact case, so "4K" is not "4k".
  EXPECT_EQ(encoderSettingsFor("4K", false), std::nullopt);
}

}  // namespace
}  // namespace crovin
