// Many cuts through a clip that carries its own time: every output frame must show the source
// moment the plan puts there, and every beep must sound where the plan puts it, to within one
// frame, from the first cut to the last (rounding that accumulates shows up as drift).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "test_plans.h"
#include "timecode_clip.h"
#include "tool_runner.h"

namespace crovin::cli::testing {
namespace {

constexpr int kClipSeconds = 32;
constexpr double kSourceMs = kClipSeconds * 1000;
// Leeway for the readers themselves: onsets are found to the millisecond, frame times are
// printed to the microsecond.
constexpr double kTolerance = kClipFrameMs + 1.5;

// Fifty stretches of 137 ms to 911 ms with gaps of 60 ms to 401 ms, none on the frame grid
// and none starting inside a beep (that would make an onset the source does not have).
TestPlan manyCuts() {
  TestPlan plan;
  double position = 310;
  for (int i = 0; plan.stretches.size() < 50; ++i) {
    const double length = 137 + (i * 389) % 775;
    const double gap = 60 + (i * 211) % 342;
    const double intoSecond = std::fmod(position, 1000);
    if (intoSecond < kBeepMs + 5) position += kBeepMs + 5 - intoSecond;
    plan.stretches.push_back({position, position + length});
    position += length + gap;
  }
  return plan;
}

// Where the plan puts the source moment shown or heard at output time `outMs`: the source time
// of the stretch holding it, or of either neighbour within a frame of a boundary.
std::vector<double> sourceTimesAt(const std::vector<Placed>& placed, double outMs) {
  std::vector<double> times;
  for (const Placed& p : placed) {
    const double outEnd = p.outStartMs + p.inEndMs - p.inStartMs;
    if (outMs >= p.outStartMs - kClipFrameMs && outMs < outEnd + kClipFrameMs) {
      times.push_back(p.inStartMs + outMs - p.outStartMs);
    }
  }
  return times;
}

double nearest(const std::vector<double>& values, double target) {
  double best = INFINITY;
  for (double value : values) {
    if (std::abs(value - target) < std::abs(best - target)) best = value;
  }
  return best;
}

TEST(RenderSync, ManyCutsKeepPictureAndSoundOnThePlannedTime) {
  TempDir dir;
  const std::string clip = timecodeClip(CROVIN_TEST_CLIP_DIR, kClipSeconds);
  ASSERT_FALSE(clip.empty());
  const TestPlan plan = manyCuts();
  ASSERT_LT(plan.stretches.back().endMs, kSourceMs);
  const std::vector<Placed> placed = placeStretches(plan, kSourceMs);
  const double plannedLength = plannedLengthMs(plan, kSourceMs);
  write_file(dir.file("request.json"),
             renderRequest(clip, dir.file("out.mp4"), plan, kSourceMs).dump());

  const RenderRun run = renderWithCap(dir.file("request.json"), 120);
  ASSERT_TRUE(run.finished) << "the render did not end within 120 s";
  ASSERT_EQ(run.status, "exit code: 0") << run.err;

  const FrameReadback frames = readFrameNumbers(dir.file("out.mp4"));
  ASSERT_EQ(frames.error, "");
  ASSERT_FALSE(frames.numbers.empty());
  int wrongFrames = 0;
  std::ostringstream firstWrong;
  for (std::size_t k = 0; k < frames.numbers.size(); ++k) {
    const double outMs = frames.timesMs[k];
    const double shownMs = frames.numbers[k] * kClipFrameMs;
    // A source frame stands for its whole span, so it is off by how far its span lies from
    // the planned source time.
    const double planned = nearest(sourceTimesAt(placed, outMs), shownMs + kClipFrameMs / 2);
    const double off = std::max({0.0, shownMs - planned, planned - shownMs - kClipFrameMs});
    if (frames.numbers[k] < 0 || off > kTolerance) {
      if (wrongFrames++ == 0) {
        firstWrong << "frame " << k << " at " << outMs << " ms shows source frame "
                   << frames.numbers[k] << " (from " << shownMs << " ms); planned " << planned
                   << " ms";
      }
    }
  }
  EXPECT_EQ(wrongFrames, 0) << firstWrong.str();
  const double videoEnd = frames.timesMs.back() + kClipFrameMs;
  EXPECT_NEAR(videoEnd, plannedLength, kTolerance) << "video length";

  const SoundReadback sound = readBeeps(dir.file("out.mp4"));
  ASSERT_EQ(sound.error, "");
  EXPECT_NEAR(sound.endMs, plannedLength, kTolerance) << "sound length";
  std::vector<double> expectedOnsets;
  for (const Placed& p : placed) {
    for (double second = std::ceil(p.inStartMs / 1000) * 1000; second < p.inEndMs - 2;
         second += 1000) {
      expectedOnsets.push_back(p.outStartMs + second - p.inStartMs);
    }
  }
  ASSERT_GT(expectedOnsets.size(), 10u);
  // Each planned beep heard where planned, and no beep the plan does not have (a stretch played
  // twice, or sound slid against the picture).
  const auto worstMiss = [](const std::vector<double>& wanted, const std::vector<double>& found) {
    std::pair<double, double> worst{0, 0};  // offset, and where
    for (double onset : wanted) {
      const double off = std::abs(nearest(found, onset) - onset);
      if (off > worst.first) worst = {off, onset};
    }
    return worst;
  };
  const auto missed = worstMiss(expectedOnsets, sound.onsetsMs);
  EXPECT_LE(missed.first, kTolerance) << "the beep planned at " << missed.second << " ms is heard "
                                      << missed.first << " ms away from it";
  const auto extra = worstMiss(sound.onsetsMs, expectedOnsets);
  EXPECT_LE(extra.first, kTolerance)
      << "a beep at " << extra.second << " ms is " << extra.first << " ms from any planned one";
}

}  // namespace
}  // namespace crovin::cli::testing
