// Conforming plans with transitions where the single FFmpeg command breaks: short stretches,
// transitions on neighbouring boundaries, transitions longer than the stretches they join, a
// last stretch past the source's end. Every one must finish (a time cap turns a hang into a
// failure) with picture and sound within one frame of the planned length: the kept stretches,
// cut to the source's end, less what the transitions overlap.
#include <gtest/gtest.h>

#include "placement_checks.h"
#include "test_plans.h"
#include "timecode_clip.h"
#include "tool_runner.h"

namespace crovin::cli::testing {
namespace {

constexpr int kClipSeconds = 16;
constexpr double kSourceMs = kClipSeconds * 1000;
constexpr double kTolerance = kClipFrameMs + 1.5;
// Seconds on an idle machine; the cap only turns a hang into a failure, on a busy one too.
constexpr int kCapSeconds = 150;

void expectFinishesAtThePlannedLength(const TestPlan& plan) {
  SCOPED_TRACE(describePlan(plan));
  TempDir dir;
  const std::string clip = timecodeClip(CROVIN_TEST_CLIP_DIR, kClipSeconds);
  ASSERT_FALSE(clip.empty());
  writeFile(dir.file("request.json"),
            renderRequest(clip, dir.file("out.mp4"), plan, kSourceMs).dump());

  const RenderRun run = renderWithCap(dir.file("request.json"), kCapSeconds);
  ASSERT_TRUE(run.finished) << "the render did not end within " << kCapSeconds << " s";
  ASSERT_EQ(run.status, "exit code: 0") << run.err;

  // Each transition takes its length out of the output; one too long for its stretches is
  // shortened, as the render's notes say.
  const std::vector<Placed> placed = placeStretches(plan, kSourceMs, joinLengths(plan, run.out));
  const double planned = plannedLengthMs(placed);
  const FrameReadback frames = readFrameNumbers(dir.file("out.mp4"));
  ASSERT_EQ(frames.error, "");
  ASSERT_FALSE(frames.timesMs.empty());
  EXPECT_NEAR(frames.timesMs.back() + kClipFrameMs, planned, kTolerance) << "video length";
  // Outside the transitions, the planned source moment: no cut material shows, nothing slides.
  EXPECT_EQ(misplacedFrames(placed, frames), "");
  const SoundReadback sound = readBeeps(dir.file("out.mp4"));
  ASSERT_EQ(sound.error, "");
  EXPECT_NEAR(sound.endMs, planned, kTolerance) << "sound length";
}

struct NamedPlan {
  const char* name;
  TestPlan plan;
};

// The shapes that broke the single command, each on its own.
const NamedPlan kNamedPlans[] = {
    // The last words struck out after a 500 ms crossfade: the last stretch is shorter than
    // the transition before it.
    {"LastStretchShorterThanItsTransition",
     {{{0, 4000}, {5000, 9000}, {9500, 9800}}, {{0, "crossfade", 500}, {1, "crossfade", 500}}}},
    {"TransitionLongerThanBothStretches",
     {{{1000, 1400}, {2000, 2300}, {3000, 6000}}, {{0, "wipe", 2000}, {1, "slide", 1000}}}},
    {"NeighbouringTransitionsAroundShortStretches",
     {{{0, 2000}, {2500, 2700}, {3000, 3150}, {4000, 4100}, {5000, 8000}},
      {{0, "crossfade", 300}, {1, "crossfade", 300}, {2, "slide", 300}, {3, "wipe", 300}}}},
    {"TouchingStretchesJoined",
     {{{0, 3000}, {3000, 6000}, {6000, 6500}}, {{0, "crossfade", 500}, {1, "crossfade", 500}}}},
    {"LastStretchPastTheEnd",
     {{{0, 3000}, {6000, 9000}, {14000, 18500}}, {{0, "crossfade", 500}, {1, "wipe", 500}}}},
};

// Failures name the case rather than print its bytes.
void PrintTo(const NamedPlan& plan, std::ostream* out) { *out << plan.name; }

class NamedPlans : public ::testing::TestWithParam<NamedPlan> {};

TEST_P(NamedPlans, FinishAtThePlannedLength) { expectFinishesAtThePlannedLength(GetParam().plan); }

INSTANTIATE_TEST_SUITE_P(RenderPlans, NamedPlans, ::testing::ValuesIn(kNamedPlans),
                         [](const auto& plan) { return std::string(plan.param.name); });

// A failure names its seed: `ctest -R RandomPlans/Seed7` renders that plan again.
class RandomPlans : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomPlans, FinishAtThePlannedLength) {
  expectFinishesAtThePlannedLength(randomPlan(GetParam(), kSourceMs));
}

INSTANTIATE_TEST_SUITE_P(RenderPlans, RandomPlans, ::testing::Range(1u, 21u),
                         [](const auto& seed) { return "Seed" + std::to_string(seed.param); });

}  // namespace
}  // namespace crovin::cli::testing
