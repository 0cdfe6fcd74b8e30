/*
 * Pins the built-in style templates to exact values, first as objects and then as JSON text. Both
 * tests rely on the order of the list that styleTemplates returns, so moving a template breaks
 * them as surely as changing a number.
 */
#include "crovin/templates.h"

#include <gtest/gtest.h>

namespace crovin {
namespace {

TEST(StyleTemplates, HoldTheFourBuiltInStylesInDisplayOrder) {
  const auto& templates = styleTemplates();
  // Stops the test on a wrong count, because the loop below indexes four entries without checking.
  ASSERT_EQ(templates.size(), 4u);
  const struct {
    const char* id;
    const char* preset;
    double shot, frequency, gap, zoom, broll;
    const char* caption;
    std::array<double, 8> curve;
  } expected[] = {
      {"story_vlog",
       "youtube_16_9",
       4,
       0.5,
       350,
       1.35,
       0.35,
       "kinetic",
       {0.4, 0.55, 0.5, 0.7, 0.65, 0.85, 0.8, 1}},
      {"cinematic_trailer",
       "youtube_16_9",
       2.8,
       0.65,
       200,
       1.2,
       0.2,
       "kinetic",
       {0.3, 0.4, 0.6, 0.55, 0.75, 0.7, 0.9, 1}},
      {"clean_short",
       "shorts_9_16",
       5,
       0.35,
       500,
       1.1,
       0.1,
       "clean",
       {0.5, 0.5, 0.55, 0.5, 0.6, 0.55, 0.6, 0.55}},
      {"podcast_longform",
       "youtube_16_9",
       8,
       0.2,
       250,
       1.05,
       0.05,
       "clean",
       {0.5, 0.55, 0.5, 0.55, 0.5, 0.55, 0.5, 0.55}},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const StyleTemplate& t = templates[i];
    EXPECT_EQ(t.id, expected[i].id);
    EXPECT_EQ(t.thumbnail, t.id);
    EXPECT_EQ(t.renderPreset, expected[i].preset);
    // Exact comparison of doubles works here because equal literals give equal values; a computed
    // rule value could fail by a rounding error.
    EXPECT_EQ(t.rules.avgShotDurationSec, expected[i].shot);
    EXPECT_EQ(t.rules.cutFrequency, expected[i].frequency);
    EXPECT_EQ(t.rules.silenceGapMs, expected[i].gap);
    EXPECT_EQ(t.rules.zoomIntensity, expected[i].zoom);
    EXPECT_EQ(t.rules.brollDensity, expected[i].broll);
    EXPECT_EQ(t.rules.captionStyle, expected[i].caption);
    EXPECT_EQ(t.rules.energyCurve, expected[i].curve);
  }
}

TEST(StyleTemplates, WriteTheirJsonWithTheModelKeys) {
  // Index 2 is clean_short. The text comparison also fixes the key order, which isn't
  // alphabetical, and requires whole numbers to print as 5 and not 5.0.
  EXPECT_EQ(
      toJson(styleTemplates()[2]).dump(),
      R"({"id":"clean_short","thumbnail":"clean_short","renderPreset":"shorts_9_16","rules":)"
      R"({"avgShotDurationSec":5,"cutFrequency":0.35,"silenceGapMs":500,"zoomIntensity":1.1,)"
      R"("brollDensity":0.1,"captionStyle":"clean","energyCurve":[0.5,0.5,0.55,0.5,0.6,0.55,0.6,0.55]}})");
}

}  // namespace
}  // namespace crovin
