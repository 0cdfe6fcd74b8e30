// Many cuts through a clip that carries its own time: every output frame must show the source
// moment the plan puts there, every beep must sound where the plan puts it, and picture and
// sound must agree to within one frame, from the first cut to the last (rounding that
// accumulates shows up as drift).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "placement_checks.h"
#include "test_plans.h"
#include "timecode_clip.h"
#include "tool_runner.h"

namespace crovin::cli::testing {
namespace {

constexpr int kClipSeconds = 32;
constexpr double kSourceMs = kClipSeconds * 1000;
// Seconds on an idle machine; the cap only turns a hang into a failure, on a busy one too.
constexpr int kCapSeconds = 300;
// Leeway for the readers themselves: onsets are found to the millisecond, frame times are
// printed to the microsecond.
constexpr double kSlack = 1.5;
// Sound is placed to the sample, so a beep may be off by the output's frame rounding alone.
constexpr double kSoundTolerance = kClipFrameMs + kSlack;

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

TestPlan withCrossfades(TestPlan plan, double durationMs) {
  for (std::size_t i = 0; i + 1 < plan.stretches.size(); ++i) {
    plan.joins.push_back({i, "crossfade", durationMs});
  }
  return plan;
}

void expectInSyncThroughout(const TestPlan& plan) {
  TempDir dir;
  const std::string clip = timecodeClip(CROVIN_TEST_CLIP_DIR, kClipSeconds);
  ASSERT_FALSE(clip.empty());
  ASSERT_LT(plan.stretches.back().endMs, kSourceMs);
  writeFile(dir.file("request.json"),
            renderRequest(clip, dir.file("out.mp4"), plan, kSourceMs).dump());

  const RenderRun run = renderWithCap(dir.file("request.json"), kCapSeconds);
  ASSERT_TRUE(run.finished) << "the render did not end within " << kCapSeconds << " s";
  ASSERT_EQ(run.status, "exit code: 0") << run.err;
  const std::vector<Placed> placed = placeStretches(plan, kSourceMs, joinLengths(plan, run.out));
  const double plannedLength = plannedLengthMs(placed);

  // Picture: each frame outside a transition shows the planned source moment.
  const FrameReadback frames = readFrameNumbers(dir.file("out.mp4"));
  ASSERT_EQ(frames.error, "");
  ASSERT_FALSE(frames.numbers.empty());
  EXPECT_EQ(misplacedFrames(placed, frames), "");
  const double videoEnd = frames.timesMs.back() + kClipFrameMs;
  EXPECT_NEAR(videoEnd, plannedLength, kClipFrameMs + kSlack) << "video length";

  // Sound: each beep outside a transition heard where planned, and none the plan lacks (a
  // stretch played twice, or sound slid against the picture).
  const SoundReadback sound = readBeeps(dir.file("out.mp4"));
  ASSERT_EQ(sound.error, "");
  EXPECT_NEAR(sound.endMs, plannedLength, kClipFrameMs + kSlack) << "sound length";
  std::vector<double> planned;        // beeps clear of transitions, which must be heard
  std::vector<double> plannedSecond;  // the source second of each
  std::vector<double> anyPlanned;     // with those a transition mixes
  for (const Placed& p : placed) {
    for (double second = std::ceil(p.inStartMs / 1000) * 1000; second < p.inEndMs - 2;
         second += 1000) {
      const double at = p.outStartMs + second - p.inStartMs;
      anyPlanned.push_back(at);
      if (inTransition(placed, at)) continue;
      planned.push_back(at);
      plannedSecond.push_back(second);
    }
  }
  std::vector<double> heard;
  for (double onset : sound.onsetsMs) {
    if (!inTransition(placed, onset)) heard.push_back(onset);
  }
  ASSERT_GT(planned.size(), 5u) << "too few beeps to tell";
  const auto worstMiss = [](const std::vector<double>& wanted, const std::vector<double>& found) {
    std::pair<double, double> worst{0, 0};  // offset, and where
    for (double onset : wanted) {
      const double off = std::abs(nearest(found, onset) - onset);
      if (off > worst.first) worst = {off, onset};
    }
    return worst;
  };
  const auto missed = worstMiss(planned, heard);
  EXPECT_LE(missed.first, kSoundTolerance)
      << "the beep planned at " << missed.second << " ms is heard " << missed.first << " ms away";
  const auto extra = worstMiss(heard, anyPlanned);
  EXPECT_LE(extra.first, kSoundTolerance)
      << "a beep at " << extra.second << " ms is " << extra.first << " ms from any planned one";

  // Picture against sound: where a beep starts, the frame on screen is the beep's own source
  // frame, give or take one.
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const double onset = nearest(heard, planned[i]);
    const auto shown = std::upper_bound(frames.timesMs.begin(), frames.timesMs.end(), onset);
    if (shown == frames.timesMs.begin()) continue;
    const int number = frames.numbers[static_cast<std::size_t>(shown - frames.timesMs.begin() - 1)];
    const double beepFrame = plannedSecond[i] / kClipFrameMs;
    EXPECT_LE(std::abs(number - beepFrame), 1.0 + 1e-6)
        << "at " << onset << " ms the beep of source second " << plannedSecond[i] / 1000
        << " sounds over source frame " << number << " instead of " << beepFrame;
  }
}

TEST(RenderSync, ManyCutsKeepPictureAndSoundOnThePlannedTime) {
  expectInSyncThroughout(manyCuts());
}

// Every boundary crossfaded: each transition takes its length out of the output, and nothing
// after it may slide.
TEST(RenderSync, ManyCrossfadesKeepPictureAndSoundOnThePlannedTime) {
  expectInSyncThroughout(withCrossfades(manyCuts(), 100));
}

}  // namespace
}  // namespace crovin::cli::testing
