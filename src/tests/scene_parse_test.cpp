/*
 * Checks how parseSceneTimes turns showinfo-style text into a list of times, one per line at most,
 * with a table of outputs and one oversized number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ffmpeg/probe.h"

namespace crovin {
namespace {

TEST(ParseSceneTimes, TakesTheFirstDigitRunAfterPtsTimeOfEachLine) {
  struct Case {
    std::string output;
    std::vector<double> times;
  };
  // A minus sign or a second dot makes a line yield nothing, while "5." and ".5" still count.
  const Case cases[] = {
      {"", {}},
      {"[Parsed_showinfo_1 @ 0x1] n:   0 pts:  80 pts_time:3.2     duration: 1\n", {3.2}},
      {"pts_time:12.5 more text", {12.5}},
      {"pts_time:-0.04 x\n", {}},
      {"pts_time:1.5 pts_time:9\n", {1.5}},
      {"a pts_time:7.84\r\nb pts_time:15.0\r\n", {7.84, 15.0}},
      {"pts_time:5.\npts_time:.5\npts_time:.\npts_time:1.2.3\npts_time:\n", {5.0, 0.5}},
      {"PTS_TIME:1\npts_time 2\n", {}},
      {"pts_time:4\npts_time:4\npts_time:2\n", {4, 4, 2}},  // unsorted, duplicates kept
      {"line one\nlast pts_time:8", {8}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSceneTimes(c.output), c.times) << c.output;
}

// 400 nines exceed the range of a double; the entry is kept as infinity, not dropped.
TEST(ParseSceneTimes, AHugeNumberIsInfinite) {
  const auto times = parseSceneTimes("pts_time:" + std::string(400, '9') + "\n");
  ASSERT_EQ(times.size(), 1u);
  EXPECT_TRUE(std::isinf(times[0]));
}

}  // namespace
}  // namespace crovin
