// The render engine's job planner: pieces, frame counts, transitions from kept material, keys.
#include "crovin/render_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <regex>

#include "fixtures.h"

namespace crovin {
namespace {

using fixtures::planOf;
using fixtures::range;

const JobPlacement kPlacement{"/cache", "/work", "/out/.talk.part", "source-1"};

RenderRequest requestOf(std::vector<PlanStep> steps, double sourceSec = 20) {
  RenderRequest request = fixtures::runningExampleRequest();
  request.plan = planOf(std::move(steps));
  request.sourceDurationSec = sourceSec;
  return request;
}

SourceFacts factsOf(double sourceSec, std::vector<double> keyframes = {}) {
  SourceFacts facts;
  facts.durationSec = sourceSec;
  facts.audioSampleRate = 48000;
  facts.audioChannels = 2;
  facts.keyframesSec = std::move(keyframes);
  return facts;
}

RenderJobPlan planOrFail(const RenderRequest& request, const SourceFacts& facts,
                         const JobPlacement& placement = kPlacement,
                         const std::set<std::string>& reusable = {}) {
  auto planned = planRenderJob(request, facts, placement, EngineOptions{}, reusable);
  EXPECT_TRUE(planned.ok()) << planned.error();
  return planned.ok() ? planned.value() : RenderJobPlan{};
}

std::string graphOf(const JobRun& run) {
  const auto at = std::find(run.args.begin(), run.args.end(), "-filter_complex");
  return at + 1 < run.args.end() ? *(at + 1) : std::string();
}

std::size_t blendsIn(const JobRun& run) {
  const std::string graph = graphOf(run);
  std::size_t blends = 0;
  for (std::size_t at = graph.find("xfade="); at != std::string::npos;
       at = graph.find("xfade=", at + 1)) {
    ++blends;
  }
  return blends;
}

std::int64_t framesOf(const RenderJobPlan& plan) {
  return std::accumulate(plan.pieces.begin(), plan.pieces.end(), std::int64_t{0},
                         [](std::int64_t sum, const JobPiece& p) { return sum + p.frames; });
}

std::vector<double> everySecond(int seconds) {
  std::vector<double> times;
  for (int s = 0; s <= seconds; ++s) times.push_back(s);
  return times;
}

TEST(PlanRenderJob, CutPointsOnTheFrameGridNeverDrift) {
  // A thousand stretches of uneven, fractional lengths: the output frames are the rounded total,
  // not the sum of rounded pieces.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> length(40.3, 170.7);
  std::vector<PlanStep> steps;
  double at = 0;
  double total = 0;
  for (int i = 0; i < 1000; ++i) {
    const double keep = length(random);
    steps.push_back(keepStep(range(at, at + keep)));
    total += keep;
    at += keep + length(random);
  }
  const double sourceSec = at / 1000 + 1;
  for (double fps : {30.0, 29.97, 25.0}) {
    SCOPED_TRACE(fps);
    RenderRequest request = requestOf(steps, sourceSec);
    request.render.fps = fps;
    const RenderJobPlan plan = planOrFail(request, factsOf(sourceSec));
    const auto expected = static_cast<std::int64_t>(std::floor(total * fps / 1000 + 0.5));
    EXPECT_EQ(plan.totalFrames, expected);
    EXPECT_EQ(framesOf(plan), expected);
    EXPECT_NEAR(static_cast<double>(plan.totalMs), total, 1000 / fps);
  }
}

TEST(PlanRenderJob, EachReadSeeksNearItsStretchAndKeepsTheSingleCommandsTrims) {
  // Two stretches far apart: one run, each piece read from an input of its own, seeked (before
  // the input, so FFmpeg jumps to the keyframe) a little before its stretch.
  const RenderJobPlan plan = planOrFail(
      requestOf({keepStep(range(2000, 3000)), keepStep(range(15000, 16000))}), factsOf(20));
  ASSERT_EQ(plan.pieces.size(), 2u);
  ASSERT_EQ(plan.runs.size(), 1u);
  const std::vector<std::string>& args = plan.runs[0].args;
  std::vector<std::string> seeks;
  for (auto at = args.begin(); at + 1 != args.end(); ++at) {
    if (*at == "-ss") seeks.push_back(*(at + 1));
  }
  EXPECT_EQ(seeks, (std::vector<std::string>{"1.900", "14.900"}));
  EXPECT_LT(std::find(args.begin(), args.end(), "-ss"), std::find(args.begin(), args.end(), "-i"));
  const std::string graph = graphOf(plan.runs[0]);
  EXPECT_NE(graph.find("[1:v]trim=start=15.000:end=16.000,setpts=PTS-STARTPTS"), std::string::npos)
      << graph;
  // Exactly its frames and samples, the last frame repeated if the source runs short.
  EXPECT_NE(graph.find("fps=30,tpad=stop_mode=clone:stop=30,trim=end_frame=30[p1_v0]"),
            std::string::npos);
  EXPECT_NE(graph.find("apad=whole_len=48000,atrim=end_sample=48000[p1_a0]"), std::string::npos);
  // FFmpeg feeds the two pieces side by side: the progress is the time they have reached.
  EXPECT_EQ(graph.find("[read]"), std::string::npos);
  EXPECT_DOUBLE_EQ(plan.runs[0].progressMs, 1000);
  EXPECT_EQ(args.back(), plan.pieces[1].path);
  EXPECT_EQ(plan.pieces[1].path, "/cache/" + plan.pieces[1].key + ".mov");
  EXPECT_EQ(plan.joinList, "ffconcat version 1.0\nfile '" + plan.pieces[0].path +
                               "'\nduration 1.000000\nfile '" + plan.pieces[1].path +
                               "'\nduration 1.000000\n");
  EXPECT_EQ(plan.joinArgs.back(), "/out/.talk.part");
  // A piece of a frame is as long as that frame, to the microsecond (not the file's own length,
  // which is rounded to the millisecond).
  const RenderJobPlan oneFrame = planOrFail(requestOf({keepStep(range(2000, 2033))}), factsOf(20));
  EXPECT_NE(oneFrame.joinList.find("duration 0.033333\n"), std::string::npos) << oneFrame.joinList;

  // Near the end of the source the last frame may be repeated to make the count.
  const RenderJobPlan atEnd = planOrFail(requestOf({keepStep(range(19000, 20000))}), factsOf(20));
  EXPECT_NE(graphOf(atEnd.runs[0]).find("tpad=stop_mode=clone:stop=30,trim=end_frame=30"),
            std::string::npos);
}

TEST(PlanRenderJob, AReadDecodesThroughAGapWhenThatIsCheaperThanASeek) {
  struct Case {
    const char* name;
    std::vector<double> keyframes;
    std::size_t inputs;
    const char* read;  // the source's frames the run reports for its progress, if one read
    double progressMs;
  };
  // Stretches 1–2 s, 2.5–3.5 s and 10–11 s, each a piece of its own, in one run: whether it
  // decodes on through a gap or seeks an input of its own depends on where that seek would land.
  const std::vector<Case> cases = {
      {"keyframe every second: on to the second stretch, a seek for the third", everySecond(20), 2,
       nullptr, 1000},
      {"a keyframe 0.2 s past the second stretch: decoding on to the third is cheaper",
       {0, 3.7, 10, 15},
       1,
       "[0:v]trim=start=1.000:end=11.000,setpts=PTS-STARTPTS[read]",
       10000},
      {"no keyframes known: the gaps alone decide", {}, 3, nullptr, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderRequest request = requestOf(
        {keepStep(range(1000, 2000)), keepStep(range(2500, 3500)), keepStep(range(10000, 11000))});
    request.render.proxy = true;  // three encoders fit in one run's memory
    const RenderJobPlan plan = planOrFail(request, factsOf(20, c.keyframes));
    ASSERT_EQ(plan.pieces.size(), 3u);
    ASSERT_EQ(plan.runs.size(), 1u);
    const JobRun& run = plan.runs[0];
    EXPECT_EQ(run.pieces, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(std::count(run.args.begin(), run.args.end(), "-i"), c.inputs);
    // With one read the source's frames are the run's first output, for its progress; with
    // several, the time the pieces have reached is.
    const auto read = std::find(run.args.begin(), run.args.end(), "[read]");
    if (c.read) {
      EXPECT_NE(graphOf(run).find(c.read), std::string::npos) << graphOf(run);
      ASSERT_NE(read, run.args.end());
      EXPECT_LT(read, std::find(run.args.begin(), run.args.end(), "[v0]"));
    } else {
      EXPECT_EQ(read, run.args.end());
    }
    EXPECT_DOUBLE_EQ(run.progressMs, c.progressMs);
    EXPECT_EQ(run.args.back(), plan.pieces[2].path);
  }

  // A run holds at most four inputs; past that, another run starts.
  std::vector<PlanStep> apart;
  for (int i = 0; i < 5; ++i) apart.push_back(keepStep(range(i * 4000.0, i * 4000.0 + 500)));
  for (int i = 1; i < 5; ++i) apart.push_back(transitionStep(i * 500.0, "crossfade", 100));
  const RenderJobPlan plan = planOrFail(requestOf(apart), factsOf(20, everySecond(20)));
  for (const JobRun& run : plan.runs) {
    EXPECT_LE(std::count(run.args.begin(), run.args.end(), "-i"), 4);
  }
  EXPECT_EQ(plan.totalFrames, 75 - 4 * 3);
}

TEST(PlanRenderJob, ChainsAndEncodersThatHoldFramesAreSpreadOverRuns) {
  // Short stretches that pass through unchanged share a piece until it is a second long, and
  // the pieces share a run. Graded ones hold buffers of new frames until their run ends, and
  // every piece's encoder its own frames (x264 medium far more than ultrafast), so those runs
  // take fewer pieces.
  struct Case {
    const char* name;
    bool graded;
    bool proxy;
    std::size_t runs;
  };
  const std::vector<Case> cases = {
      {"unchanged, fast encoder", false, true, 2},
      {"graded, fast encoder", true, true, 2},
      {"graded, slower encoder", true, false, 6},
  };
  std::vector<PlanStep> plain;
  for (int i = 0; i < 30; ++i) plain.push_back(keepStep(range(i * 500.0, i * 500.0 + 200)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlanStep> steps = plain;
    if (c.graded) steps.push_back(gradeStep(range(0, 20000), "noir"));
    RenderRequest request = requestOf(steps);
    request.render.proxy = c.proxy;
    const RenderJobPlan plan = planOrFail(request, factsOf(20));
    EXPECT_EQ(plan.pieces.size(), 6u);
    EXPECT_EQ(plan.runs.size(), c.runs);
    EXPECT_EQ(plan.totalFrames, 180);
    for (const JobRun& run : plan.runs) EXPECT_LE(run.bytes, plan.memoryBudget);
    // With two runs at once each holds at most half, so that both fit together.
    auto halves = planRenderJob(request, factsOf(20), kPlacement, EngineOptions{false, {}, 1, 2});
    ASSERT_TRUE(halves.ok()) << halves.error();
    EXPECT_GE(halves.value().runs.size(), plan.runs.size());
    for (const JobRun& run : halves.value().runs) {
      EXPECT_LE(run.bytes, halves.value().memoryBudget / 2);
    }
  }
}

TEST(PlanRenderJob, TransitionsOverlapOnlyKeptFrames) {
  // The running example: the crossfade at 5 s takes the last 0.5 s of the first stretch and the
  // first 0.5 s of the second (two spare frames repeated after them, which the crossfade never
  // shows); the output is 8.5 s, and the caption moves 0.5 s earlier.
  const RenderJobPlan plan = planOrFail(fixtures::runningExampleRequest(), factsOf(20));
  ASSERT_EQ(plan.pieces.size(), 2u);
  ASSERT_EQ(plan.runs.size(), 2u);
  EXPECT_EQ(plan.totalFrames, 255);
  EXPECT_EQ(plan.totalMs, 8500u);
  const std::string first = graphOf(plan.runs[0]);
  EXPECT_EQ(plan.runs[0].pieces, (std::vector<std::size_t>{0}));
  EXPECT_NE(first.find("[0:v]trim=start=0.000:end=4.517,"), std::string::npos) << first;
  EXPECT_EQ(first.find("5.000"), std::string::npos) << "the crossfade's frames are not its";
  // The crossfade opens the second piece, which goes on into the second stretch: input 0 reads
  // the second stretch from its start on, input 1 the end of the first. A part that starts
  // inside a stretch trims its video half a frame early and its audio at the exact sample.
  const JobRun& second = plan.runs[1];
  EXPECT_EQ(second.pieces, (std::vector<std::size_t>{1}));
  const std::string graph = graphOf(second);
  for (const char* chain :
       {"[1:v]trim=start=4.483:end=5.000,", "[1:a]atrim=start=4.500000:end",
        "[0:v]trim=start=8.000:end=8.517,", "[0:v]trim=start=8.483:end=12.000,",
        "xfade=transition=fade:duration=0.500:offset=0", "[v0][a0][v1][a1]concat=n=2:v=1:a=1"}) {
    EXPECT_NE(graph.find(chain), std::string::npos) << chain << " in " << graph;
  }
  EXPECT_EQ(std::count(second.args.begin(), second.args.end(), "pcm_f32le"), 1) << "one output";
  std::vector<std::string> seeks;
  for (std::size_t i = 0; i + 1 < second.args.size(); ++i) {
    if (second.args[i] == "-ss") seeks.push_back(second.args[i + 1]);
  }
  EXPECT_EQ(seeks, (std::vector<std::string>{"7.900", "4.400"}));
  EXPECT_DOUBLE_EQ(second.progressMs, 4000);
  // A piece's key does not depend on the run that makes it: with the first stretch in the cache
  // only the blend and the second stretch are made, from the same two inputs.
  const RenderJobPlan again =
      planOrFail(fixtures::runningExampleRequest(), factsOf(20), kPlacement, {plan.pieces[0].key});
  EXPECT_TRUE(again.pieces[0].reused);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(again.pieces[i].key, plan.pieces[i].key);
  ASSERT_EQ(again.runs.size(), 1u);
  EXPECT_EQ(again.runs[0].pieces, (std::vector<std::size_t>{1}));
  EXPECT_EQ(again.runs[0].args, second.args);
  // With the faster encoder both pieces share a run: the end of the first stretch goes on from
  // that stretch's read, and the second stretch is seeked.
  RenderRequest fast = fixtures::runningExampleRequest();
  fast.render.proxy = true;
  const RenderJobPlan both = planOrFail(fast, factsOf(20));
  ASSERT_EQ(both.runs.size(), 1u);
  const JobRun& run = both.runs[0];
  EXPECT_EQ(std::count(run.args.begin(), run.args.end(), "-i"), 2);
  const std::string shared = graphOf(run);
  EXPECT_NE(shared.find("[0:v]trim=start=4.483:end=5.000,"), std::string::npos) << shared;
  EXPECT_NE(shared.find("[1:v]trim=start=8.000:end=8.517,"), std::string::npos) << shared;
  // The join lists the pieces in output order.
  EXPECT_EQ(plan.joinList, "ffconcat version 1.0\nfile '" + plan.pieces[0].path +
                               "'\nduration 4.500000\nfile '" + plan.pieces[1].path +
                               "'\nduration 4.000000\n");
  ASSERT_TRUE(plan.ass);
  EXPECT_NE(plan.ass->content.find("Dialogue: 0,0:00:05.00,0:00:07.50,qz_kinetic"),
            std::string::npos);
  EXPECT_TRUE(plan.notes.empty());
}

TEST(PlanRenderJob, TransitionsOpenThePieceOfTheStretchAfterThem) {
  // Five stretches 0.3 s apart with a crossfade at every boundary: each crossfade and the
  // stretch after it are one piece, one encoder. Runs decode through the stretches as far as
  // their pieces fit the memory budget.
  std::vector<PlanStep> steps;
  for (int i = 0; i < 5; ++i) steps.push_back(keepStep(range(i * 1500.0, i * 1500.0 + 1200)));
  for (int i = 1; i < 5; ++i) steps.push_back(transitionStep(i * 1200.0, "crossfade", 300));
  RenderRequest request = requestOf(steps);
  request.render.proxy = true;
  const SourceFacts facts = factsOf(20, everySecond(20));
  const RenderJobPlan plan = planOrFail(request, facts);
  ASSERT_EQ(plan.pieces.size(), 5u);
  EXPECT_EQ(plan.pieces[0].frames, 27);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(plan.pieces[i].frames, 27);
  EXPECT_EQ(plan.pieces[4].frames, 36);
  EXPECT_LT(plan.runs.size(), 3u);
  std::vector<std::size_t> made;
  std::size_t blends = 0;
  for (const JobRun& run : plan.runs) {
    EXPECT_LE(run.bytes, plan.memoryBudget);
    // The stretches lie 0.3 s apart: a transition reads both of its stretches on the run's one
    // input, decoding through from the one before the cut to the one after it.
    EXPECT_EQ(std::count(run.args.begin(), run.args.end(), "-i"), 1);
    EXPECT_EQ(std::count(run.args.begin(), run.args.end(), "pcm_f32le"), run.pieces.size());
    blends += blendsIn(run);
    made.insert(made.end(), run.pieces.begin(), run.pieces.end());
  }
  EXPECT_EQ(blends, 4u);
  EXPECT_EQ(made, (std::vector<std::size_t>{0, 1, 2, 3, 4}));

  // With the middle piece in the cache, nothing makes it or its crossfade.
  const RenderJobPlan again = planOrFail(request, facts, kPlacement, {plan.pieces[2].key});
  made.clear();
  for (const JobRun& run : again.runs)
    made.insert(made.end(), run.pieces.begin(), run.pieces.end());
  EXPECT_EQ(made, (std::vector<std::size_t>{0, 1, 3, 4}));
}

TEST(PlanRenderJob, BlendsHoldTheirFramesAndTheStretchesWaitingBehindThem) {
  // A crossfade at every boundary, as after striking words out of a talk, with two runs at once
  // on one thread each. A blend holds the side before its cut in 4:4:4, and the stretch after
  // it may wait whole behind the blend while a later piece of the run reads on: a run of two
  // 0.5 s crossfades with their 2.4 s stretches held 0.6 GB, so those take a run each. Blends
  // with nothing after them (the stretches all overlapped) share runs.
  struct Case {
    const char* name;
    double keptMs;  // of every 12 s of source
    std::size_t mostBlendsPerRun;
  };
  const std::vector<Case> cases = {
      {"2.4 s stretches", 2400, 1},
      {"0.6 s stretches, all overlapped", 600, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlanStep> steps;
    for (int i = 0; i < 10; ++i) {
      steps.push_back(keepStep(range(i * 12000.0, i * 12000.0 + c.keptMs)));
      if (i > 0) steps.push_back(transitionStep(i * c.keptMs, "crossfade", 500));
    }
    RenderRequest request = requestOf(steps, 120);
    request.render.proxy = true;
    auto planned =
        planRenderJob(request, factsOf(120, everySecond(120)), kPlacement, {false, {}, 1, 2});
    ASSERT_TRUE(planned.ok()) << planned.error();
    std::size_t most = 0;
    for (const JobRun& run : planned.value().runs) {
      most = std::max(most, blendsIn(run));
      // A piece alone may pass a run's share: it cannot be split.
      if (run.pieces.size() > 1) {
        EXPECT_LE(run.bytes, planned.value().memoryBudget / 2);
      }
    }
    EXPECT_EQ(most, c.mostBlendsPerRun);
  }
}

TEST(PlanRenderJob, TransitionsLongerThanTheirStretchesAreShortenedAndNoted) {
  struct Case {
    const char* name;
    std::vector<PlanStep> steps;
    std::vector<std::int64_t> transitionFrames;  // the pieces with two inputs, in order
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases = {
      {"the last stretch shorter than the transition before it",
       {keepStep(range(0, 3000)), keepStep(range(5000, 5200)),
        transitionStep(3000, "crossfade", 500)},
       {6},
       {"the transition at 3.000 s was shortened from 500 ms to 200 ms to fit the stretches "
        "beside it"}},
      {"a short stretch between two transitions gives each half",
       {keepStep(range(0, 3000)), keepStep(range(5000, 5400)), keepStep(range(8000, 11000)),
        transitionStep(3000, "wipe", 1000), transitionStep(3400, "slide", 1000)},
       {6, 6},
       {"the transition at 3.000 s was shortened from 1000 ms to 200 ms to fit the stretches "
        "beside it",
        "the transition at 3.400 s was shortened from 1000 ms to 200 ms to fit the stretches "
        "beside it"}},
      {"transitions that fit are kept whole",
       {keepStep(range(0, 3000)), keepStep(range(5000, 8000)), transitionStep(3000, "slide", 300)},
       {9},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderJobPlan plan = planOrFail(requestOf(c.steps), factsOf(20));
    std::vector<std::int64_t> transitions;
    std::int64_t kept = 0;
    const std::regex blend("xfade=[^;]*,trim=end_frame=(\\d+),");
    for (const JobRun& run : plan.runs) {
      const std::string graph = graphOf(run);
      for (std::sregex_iterator it(graph.begin(), graph.end(), blend), end; it != end; ++it) {
        transitions.push_back(std::stoll((*it)[1]));
      }
    }
    for (const PlanStep& step : c.steps) {
      if (step.type == step_type::kKeep)
        kept += static_cast<std::int64_t>((step.range->endMs - step.range->startMs) * 30 / 1000);
    }
    EXPECT_EQ(transitions, c.transitionFrames);
    EXPECT_EQ(plan.notes, c.notes);
    // Every overlap is paid for by the output, never by cut material.
    EXPECT_EQ(plan.totalFrames,
              kept - std::accumulate(transitions.begin(), transitions.end(), std::int64_t{0}));
  }
}

TEST(PlanRenderJob, SourceLimitsAndSilence) {
  // A keep past the end of the source ends with it, and says so.
  RenderJobPlan plan = planOrFail(requestOf({keepStep(range(18000, 25000))}), factsOf(20));
  EXPECT_EQ(plan.totalFrames, 60);
  ASSERT_EQ(plan.notes.size(), 1u);
  EXPECT_EQ(plan.notes[0],
            "the stretch from 18.000 s to 25.000 s ends at the end of the source (20.000 s)");

  // No audio stream: silence of exactly the pieces' length instead of a failing graph.
  SourceFacts silent = factsOf(20);
  silent.hasAudio = false;
  plan = planOrFail(requestOf({keepStep(range(0, 1000)), keepStep(range(9000, 10000))}), silent);
  for (const JobRun& run : plan.runs) {
    const std::string graph = graphOf(run);
    EXPECT_EQ(graph.find("[0:a]"), std::string::npos) << graph;
    EXPECT_NE(graph.find("anullsrc=r=48000:cl=stereo,atrim=end_sample=48000[pa]"),
              std::string::npos)
        << graph;
  }
}

TEST(PlanRenderJob, RefusesWhatCannotBeRendered) {
  const std::vector<std::pair<RenderRequest, std::string>> cases = [] {
    std::vector<std::pair<RenderRequest, std::string>> list;
    RenderRequest quality = requestOf({});
    quality.render.quality = "720p";
    list.emplace_back(quality, "unknown render quality \"720p\" (expected 1080p, 4k or 4k_hdr)");
    RenderRequest nothing = requestOf({keepStep(range(25000, 30000))});
    list.emplace_back(nothing, "nothing to render: the plan keeps no part of D:\\media\\talk.mp4");
    RenderRequest unknown = requestOf({});
    unknown.sourceDurationSec = std::nullopt;
    list.emplace_back(unknown, "cannot render: the length of D:\\media\\talk.mp4 is unknown");
    return list;
  }();
  for (const auto& [request, message] : cases) {
    SourceFacts facts = factsOf(20);
    if (!request.sourceDurationSec) facts.durationSec = std::nullopt;
    auto planned = planRenderJob(request, facts, kPlacement, EngineOptions{});
    ASSERT_FALSE(planned.ok());
    EXPECT_EQ(planned.error(), message);
  }
}

TEST(PlanRenderJob, KeysFollowWhatDecidesAPiecesFramesAndNothingElse) {
  const std::vector<PlanStep> base = {keepStep(range(1000, 2000)), keepStep(range(6000, 7000)),
                                      keepStep(range(12000, 13000))};
  const SourceFacts facts = factsOf(20, everySecond(20));
  const RenderJobPlan first = planOrFail(requestOf(base), facts);
  ASSERT_EQ(first.pieces.size(), 3u);
  auto keysOf = [](const RenderJobPlan& plan) {
    std::vector<std::string> keys;
    for (const JobPiece& piece : plan.pieces) keys.push_back(piece.key);
    return keys;
  };

  // A look on the middle stretch changes its piece alone.
  std::vector<PlanStep> graded = base;
  graded.push_back(gradeStep(range(6000, 7000), "noir"));
  const auto gradedKeys = keysOf(planOrFail(requestOf(graded), facts));
  EXPECT_EQ(gradedKeys[0], first.pieces[0].key);
  EXPECT_NE(gradedKeys[1], first.pieces[1].key);
  EXPECT_EQ(gradedKeys[2], first.pieces[2].key);

  // Dropping the first stretch moves the others on the output but not their frames.
  const auto shifted = keysOf(planOrFail(requestOf({base[1], base[2]}), facts));
  EXPECT_EQ(shifted, (std::vector<std::string>{first.pieces[1].key, first.pieces[2].key}));

  // Another source identity or FFmpeg changes every key; other folders change none.
  const auto otherSource =
      keysOf(planOrFail(requestOf(base), facts, {"/cache", "/work", "/out/x", "source-2"}));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(otherSource[i], first.pieces[i].key);
  const auto otherFolders =
      keysOf(planOrFail(requestOf(base), facts, {"/elsewhere", "/tmp/w", "/o/y", "source-1"}));
  EXPECT_EQ(otherFolders, keysOf(first));
}

TEST(PlanRenderJob, RunsOfShortPiecesTakeTheirShareOfThreadsAndALongOneKeepsFfmpegs) {
  // A 4 s stretch and a 30 s one: the short one's run gives its decoder, its filters and its
  // encoder the threads asked for; the long one runs alone with FFmpeg's own, so one long
  // stretch still uses every core. The threads change x264's output, so they are in the keys.
  const RenderRequest request =
      requestOf({keepStep(range(1000, 5000)), keepStep(range(10000, 40000))}, 60);
  auto planned = planRenderJob(request, factsOf(60, everySecond(60)), kPlacement,
                               EngineOptions{false, std::nullopt, 1});
  ASSERT_TRUE(planned.ok()) << planned.error();
  const RenderJobPlan& plan = planned.value();
  ASSERT_EQ(plan.runs.size(), 2u);
  auto threadOptions = [](const JobRun& run) {
    std::vector<std::string> options;
    for (std::size_t i = 0; i + 1 < run.args.size(); ++i) {
      if (run.args[i] == "-threads" || run.args[i] == "-filter_complex_threads") {
        options.push_back(run.args[i] + " " + run.args[i + 1]);
      }
    }
    return options;
  };
  EXPECT_EQ(threadOptions(plan.runs[0]),
            (std::vector<std::string>{"-filter_complex_threads 1", "-threads 1", "-threads 1"}));
  const auto input = std::find(plan.runs[0].args.begin(), plan.runs[0].args.end(), "-i");
  EXPECT_EQ(*(std::find(plan.runs[0].args.begin(), input, "-threads") + 1), "1");
  EXPECT_TRUE(threadOptions(plan.runs[1]).empty());

  const RenderJobPlan ownThreads = planOrFail(request, factsOf(60, everySecond(60)));
  EXPECT_NE(ownThreads.pieces[0].key, plan.pieces[0].key);
  EXPECT_EQ(ownThreads.pieces[1].key, plan.pieces[1].key);
}

TEST(PlanRenderJob, APqOutputConvertsAnSdrSourcesColoursAndLeavesHdrSourcesAlone) {
  const std::vector<PlanStep> steps = {keepStep(range(0, 4000)), keepStep(range(6000, 9000)),
                                       transitionStep(4000, "crossfade", 500),
                                       captionStep(range(1500, 2500), "clean", "Hi")};
  const std::optional<OutputSize> hd = OutputSize{1920, 1080};
  const std::optional<OutputSize> pal = OutputSize{720, 576};
  const std::optional<OutputSize> ntsc = OutputSize{720, 480};
  struct Case {
    const char* quality;
    bool proxy;
    const char* transfer;
    const char* matrix;
    const char* primaries;
    std::optional<OutputSize> size;
    const char* from;  // zscale's input colours; null: no conversion
  };
  const char* bt709 = "tin=bt709:pin=bt709:min=bt709";
  const std::vector<Case> cases = {
      {"4k_hdr", false, "", "", "", hd, bt709},
      {"4k_hdr", false, "bt709", "", "", hd, bt709},
      {"4k_hdr", false, "smpte170m", "", "", hd, bt709},
      {"4k_hdr", false, "smpte2084", "", "", hd, nullptr},
      {"4k_hdr", false, "arib-std-b67", "", "", hd, nullptr},
      {"4k_hdr", true, "", "", "", hd, nullptr},  // the proxy encoder writes SDR
      {"4k", false, "", "", "", hd, nullptr},
      {"1080p", false, "smpte2084", "", "", hd, nullptr},
      // A file's own tags hold whatever its size.
      {"4k_hdr", false, "smpte170m", "bt470bg", "bt470bg", pal,
       "tin=bt709:pin=bt470bg:min=bt470bg"},
      {"4k_hdr", false, "smpte170m", "smpte170m", "smpte170m", ntsc,
       "tin=bt709:pin=smpte170m:min=smpte170m"},
      {"4k_hdr", false, "bt709", "bt709", "bt709", pal, bt709},
      {"4k_hdr", false, "bt709", "smpte170m", "bt709", hd, "tin=bt709:pin=bt709:min=smpte170m"},
      {"4k_hdr", false, "bt2020-10", "bt2020nc", "bt2020", hd, "tin=bt709:pin=bt2020:min=bt2020nc"},
      // Silent files: standard definition is BT.601, its primaries by line count.
      {"4k_hdr", false, "", "", "", pal, "tin=bt709:pin=bt470bg:min=bt470bg"},
      {"4k_hdr", false, "", "", "", OutputSize{352, 288}, "tin=bt709:pin=bt470bg:min=bt470bg"},
      {"4k_hdr", false, "", "", "", ntsc, "tin=bt709:pin=smpte170m:min=smpte170m"},
      {"4k_hdr", false, "", "", "", OutputSize{480, 854}, "tin=bt709:pin=smpte170m:min=smpte170m"},
      {"4k_hdr", false, "", "", "", OutputSize{1280, 536}, bt709},  // a wide crop of HD
      {"4k_hdr", false, "", "", "", OutputSize{576, 720}, "tin=bt709:pin=bt470bg:min=bt470bg"},
      {"4k_hdr", false, "", "", "", OutputSize{720, 1280}, bt709},
      {"4k_hdr", false, "", "", "", std::nullopt, bt709},
      // Partly tagged: what the file says, the rest guessed.
      {"4k_hdr", false, "", "smpte170m", "", pal, "tin=bt709:pin=bt470bg:min=smpte170m"},
      {"4k_hdr", false, "", "", "bt709", ntsc, "tin=bt709:pin=bt709:min=smpte170m"},
      // Names zscale refuses for an SDR YUV picture, or does not know, count as silent.
      {"4k_hdr", false, "smpte428", "ictcp", "unknown", ntsc,
       "tin=bt709:pin=smpte170m:min=smpte170m"},
      {"4k_hdr", false, "bt1361e", "gbr", "reserved", hd, bt709},
      {"4k_hdr", false, "unknown", "smpte240m", "", pal, "tin=bt709:pin=bt470bg:min=bt470bg"},
      // BT.470's nominal gammas are shown as BT.1886; other SDR curves as stated.
      {"4k_hdr", false, "bt470bg", "bt470bg", "bt470bg", pal, "tin=bt709:pin=bt470bg:min=bt470bg"},
      {"4k_hdr", false, "bt470m", "fcc", "bt470m", ntsc, "tin=bt709:pin=bt470m:min=fcc"},
      {"4k_hdr", false, "iec61966-2-1", "bt709", "bt709", hd,
       "tin=iec61966-2-1:pin=bt709:min=bt709"},
      {"4k_hdr", false, "linear", "", "", hd, "tin=linear:pin=bt709:min=bt709"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.quality) + (c.proxy ? " proxy " : " ") + c.transfer + " " +
                 c.matrix + " " + c.primaries + " " +
                 (c.size ? std::to_string(c.size->width) + "x" + std::to_string(c.size->height)
                         : "no size"));
    RenderRequest request = requestOf(steps);
    request.render.quality = c.quality;
    request.render.proxy = c.proxy;
    request.sourceDimensions = c.size;
    SourceFacts facts = factsOf(20, everySecond(20));
    facts.colorTransfer = c.transfer;
    facts.colorSpace = c.matrix;
    facts.colorPrimaries = c.primaries;
    const RenderJobPlan plan = planOrFail(request, facts);
    ASSERT_GE(plan.pieces.size(), 2u);  // a stretch, then the blend going on into the next
    for (const JobRun& run : plan.runs) {
      const std::string graph = graphOf(run);
      const auto map = std::find(run.args.begin(), run.args.end(), "-map");
      ASSERT_NE(map, run.args.end());
      // The converted picture is what the run maps to its piece.
      EXPECT_EQ(*(map + 1) == "[hv]", c.from != nullptr) << graph;
      if (c.from == nullptr) continue;
      // Once, after the blends and captions, into the encoder's own format.
      EXPECT_NE(graph.find(std::string("zscale=") + c.from +
                           ":t=smpte2084:p=bt2020:m=bt2020nc:r=tv:npl=203,format=yuv420p10le[hv]"),
                std::string::npos)
          << graph;
      EXPECT_EQ(graph.find("zscale"), graph.rfind("zscale"));
    }
  }

  // The conversion is part of what makes a piece's frames, so of its key.
  RenderRequest request = requestOf(steps);
  request.render.quality = "4k_hdr";
  SourceFacts sdr = factsOf(20, everySecond(20));
  SourceFacts pq = sdr;
  pq.colorTransfer = "smpte2084";
  const RenderJobPlan converted = planOrFail(request, sdr);
  const RenderJobPlan kept = planOrFail(request, pq);
  ASSERT_EQ(converted.pieces.size(), kept.pieces.size());
  for (std::size_t i = 0; i < kept.pieces.size(); ++i) {
    EXPECT_NE(converted.pieces[i].key, kept.pieces[i].key);
  }
}

TEST(PlanRenderJob, CaptionsGoOnlyToThePiecesTheyShowIn) {
  std::vector<PlanStep> steps = {keepStep(range(1000, 2000)), keepStep(range(6000, 7000)),
                                 keepStep(range(12000, 13000)),
                                 captionStep(range(6200, 6800), "clean", "Hi")};
  RenderRequest request = requestOf(steps);
  const RenderJobPlan plan = planOrFail(request, factsOf(20, everySecond(20)));
  ASSERT_EQ(plan.pieces.size(), 3u);
  EXPECT_FALSE(plan.pieces[0].subtitles);
  ASSERT_TRUE(plan.pieces[1].subtitles);
  EXPECT_FALSE(plan.pieces[2].subtitles);
  EXPECT_EQ(plan.pieces[1].subtitles->path, "/work/" + plan.pieces[1].key + ".ass");
  EXPECT_NE(plan.pieces[1].subtitles->content.find("Dialogue: 0,0:00:01.20,0:00:01.80,qz_clean"),
            std::string::npos);
  // Drawn at the output's own time: the piece starts at frame 30.
  const auto run = std::find_if(plan.runs.begin(), plan.runs.end(), [](const JobRun& r) {
    return std::count(r.pieces.begin(), r.pieces.end(), 1u) > 0;
  });
  ASSERT_NE(run, plan.runs.end());
  EXPECT_NE(graphOf(*run).find(",setpts=PTS+30,settb=AVTB,subtitles=filename="), std::string::npos);
}

TEST(ParseKeyframeTimes, KeepsKeyframesWithATime) {
  EXPECT_EQ(parseKeyframeTimes("0.000000,K__\n0.033333,___\n2.000000,K_\nN/A,K_\n1.5,K\r\n\n"),
            (std::vector<double>{0, 1.5, 2}));
  EXPECT_TRUE(parseKeyframeTimes("").empty());
}

TEST(UseLosslessTestCodecs, SwapsOnlyTheCodecs) {
  auto compiled = compileRender(fixtures::runningExampleRequest());
  ASSERT_TRUE(compiled.ok());
  std::vector<std::string> args = compiled.value().args;
  useLosslessTestCodecs(args);
  const std::vector<std::string> tail(args.end() - 15, args.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"-c:v", "libx264", "-qp", "0", "-preset", "ultrafast",
                                      "-pix_fmt", "yuv420p", "-c:a", "alac", "-movflags",
                                      "+faststart", "-progress", "pipe:1", "D:\\media\\out.mp4"}));
}

}  // namespace
}  // namespace crovin
