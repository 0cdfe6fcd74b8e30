/*
 * Checks how an edit plan, whose ranges are in source time, becomes a list of output segments and
 * what is then attached to them. buildSegments runs first, and its result is passed with the same
 * plan to the zoom, grade, caption and transition lookups. Transcript cuts and the complement of
 * cuts are tested on hand-made lists. A final randomised test holds the batch lookups to the
 * answers of the per-segment ones.
 */
#include "crovin/timeline.h"

#include <gtest/gtest.h>

#include <random>

#include "fixtures.h"

namespace crovin {
namespace {

using fixtures::planOf;
using fixtures::range;

// Wraps each segment's JSON in one more pair of braces, hence the double braces in the expected
// strings. An empty list gives an empty string, and an open-ended segment has no inEndMs key.
std::string describe(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& s : segments) {
    out += "{" + toJson(s).dump() + "}";
  }
  return out;
}

// Output time is source time minus inStartMs plus outStartMs. In the second segment that is a
// shift of -3000, so the caption at output 5500 starts at source 8500.
TEST(BuildSegments, LaysOutTheRunningExample) {
  const EditPlan plan = fixtures::runningExamplePlan();
  const auto segments = buildSegments(plan, 20);
  EXPECT_EQ(
      describe(segments),
      R"({{"inStartMs":0,"inEndMs":5000,"outStartMs":0}}{{"inStartMs":8000,"inEndMs":12000,"outStartMs":5000}})");
  EXPECT_EQ(zoomForSegment(plan, segments[0]), 1.5);
  EXPECT_EQ(zoomForSegment(plan, segments[1]), 1);
  EXPECT_EQ(gradeForSegment(plan, segments[0]), std::nullopt);
  EXPECT_EQ(gradeForSegment(plan, segments[1]), "warm");
  const auto events = mapCaptions(plan, segments);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(toJson(events[0]).dump(),
            R"({"startMs":5500,"endMs":8000,"text":"Hello","style":"kinetic"})");
  const TransitionMap transitions = placeTransitions(plan, segments);
  // The map key 0 is the index of the segment before the cut.
  ASSERT_EQ(transitions.size(), 1u);
  EXPECT_EQ(toJson(transitions.at(0)).dump(),
            R"({"kind":"crossfade","durationMs":500,"atMs":5000})");
}

// Usable keeps decide alone; without them the cuts are taken out of the source, and without either
// the whole source stays. In the first case the cuts merge to 3000-7000 and 15000-25000, which
// leaves 0-3000 and 7000-15000 of the 20 s, and the second piece starts at output 3000. With no
// known length the result is one open-ended segment, even if there are cuts. Equal starts keep
// list order, so sorting must be stable.
TEST(BuildSegments, ChoosesKeepsThenCutsThenTheWholeSource) {
  const struct {
    const char* name;
    std::vector<PlanStep> steps;
    std::optional<double> seconds;
    const char* segments;
  } cases[] = {
      {"overlapping cuts merge",
       {cutStep(range(3000, 5000)), cutStep(range(4000, 7000)), cutStep(range(15000, 25000))},
       20,
       R"({{"inStartMs":0,"inEndMs":3000,"outStartMs":0}}{{"inStartMs":7000,"inEndMs":15000,"outStartMs":3000}})"},
      {"keeps win over cuts",
       {cutStep(range(0, 1000)), keepStep(range(500, 1500))},
       20,
       R"({{"inStartMs":500,"inEndMs":1500,"outStartMs":0}})"},
      {"keeps sort by start, equal starts keep list order",
       {keepStep(range(9000, 9500)), keepStep(range(1000, 3000)), keepStep(range(1000, 2000))},
       20,
       R"({{"inStartMs":1000,"inEndMs":3000,"outStartMs":0}}{{"inStartMs":1000,"inEndMs":2000,"outStartMs":2000}}{{"inStartMs":9000,"inEndMs":9500,"outStartMs":3000}})"},
      {"only cuts and no length",
       {cutStep(range(0, 1000))},
       std::nullopt,
       R"({{"inStartMs":0,"outStartMs":0}})"},
      {"nothing and no length", {}, std::nullopt, R"({{"inStartMs":0,"outStartMs":0}})"},
      {"nothing and length 0", {}, 0, ""},
      {"length rounds halves up", {}, 1.0005, R"({{"inStartMs":0,"inEndMs":1001,"outStartMs":0}})"},
      {"an empty keep moves nothing",
       {keepStep(range(0, 1000)), keepStep(range(2000, 2000)), keepStep(range(3000, 4000))},
       20,
       R"({{"inStartMs":0,"inEndMs":1000,"outStartMs":0}}{{"inStartMs":3000,"inEndMs":4000,"outStartMs":1000}})"},
      {"keeps are not clipped to the source",
       {keepStep(range(15000, 25000))},
       20,
       R"({{"inStartMs":15000,"inEndMs":25000,"outStartMs":0}})"},
      {"a cut past the end yields nothing backwards",
       {cutStep(range(25000, 26000))},
       20,
       R"({{"inStartMs":0,"inEndMs":20000,"outStartMs":0}})"},
      {"a keep without a range is skipped",
       {PlanStep{"keep", {}, {}, {}, {}, {}, {}, {}, {}, {}}},
       2,
       R"({{"inStartMs":0,"inEndMs":2000,"outStartMs":0}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(buildSegments(planOf(c.steps), c.seconds)), c.segments) << c.name;
  }
}

// Ranges are half-open: 1000-2000 only touches the segment at 2000, while 1000-2001 shares one
// millisecond with it. A segment without an end overlaps anything that lies after its start.
TEST(Overlaps, TouchingRangesDoNotApply) {
  const Segment segment{2000, 3000, 0};
  EXPECT_FALSE(overlapsSegment(1000, 2000, segment));
  EXPECT_FALSE(overlapsSegment(3000, 4000, segment));
  EXPECT_TRUE(overlapsSegment(1000, 2001, segment));
  EXPECT_TRUE(overlapsSegment(5000, 6000, Segment{0, std::nullopt, 0}));
  // The first zoom only touches the segment, so the second one wins with 1.2, although the third
  // covers the segment completely.
  const EditPlan plan = planOf({zoomStep(range(1000, 2000), 2), zoomStep(range(2500, 2600), 1.2),
                                zoomStep(range(0, 9000), 3)});
  EXPECT_EQ(zoomForSegment(plan, segment), 1.2);  // first overlapping in plan order
}

// The segment that holds a caption's start also limits its end: 2000-5000 starts in the first keep
// and stops at 3000, although the second keep continues the source without a gap. Style none
// yields no event, and neither does a start at 6500 or 7000, beyond both keeps.
TEST(MapCaptions, PlacesByTheSegmentHoldingTheStart) {
  const EditPlan plan = planOf({keepStep(range(0, 3000)), keepStep(range(3000, 6000)),
                                captionStep(range(2000, 5000), "clean", "cut off"),
                                captionStep(range(3500, 4000), "none", "hidden"),
                                captionStep(range(7000, 9000), "clean", "in a removed stretch"),
                                captionStep(range(6500, 5500), "glass_liquid", std::nullopt),
                                captionStep(range(4000, 4500), "kinetic", "{x}")});
  const auto events = mapCaptions(plan, buildSegments(plan, 20));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(toJson(events[0]).dump(),
            R"({"startMs":2000,"endMs":3000,"text":"cut off","style":"clean"})");
  // The braces come through unchanged; mapping leaves escaping to the subtitle writer.
  EXPECT_EQ(toJson(events[1]).dump(),
            R"({"startMs":4000,"endMs":4500,"text":"{x}","style":"kinetic"})");
  // A caption starting in a cut-away stretch is dropped even though its end is kept.
  const EditPlan cut =
      planOf({cutStep(range(1000, 2000)), captionStep(range(1500, 2500), "clean", "x")});
  EXPECT_TRUE(mapCaptions(cut, buildSegments(cut, 20)).empty());
  EXPECT_EQ(mapCaptionRange(1500, 2500, buildSegments(cut, 20)), std::nullopt);
}

// The only cut between segments is at output 5000, so 4999 to 5001 attach and 5002 doesn't. The
// start at 0 and the end of the output at 9000 take no transition.
TEST(PlaceTransitions, AttachWithinOneMillisecondAndTheLaterStepWins) {
  const struct {
    double atMs;
    bool attaches;
  } cases[] = {{4999, true},  {5001, true}, {5000, true}, {5002, false},
               {4998, false}, {0, false},   {9000, false}};
  for (const auto& c : cases) {
    const EditPlan plan = planOf({keepStep(range(0, 5000)), keepStep(range(8000, 12000)),
                                  transitionStep(c.atMs, "wipe", 300)});
    const TransitionMap placed = placeTransitions(plan, buildSegments(plan, 20));
    EXPECT_EQ(placed.count(0) == 1, c.attaches) << c.atMs;
    if (c.attaches) {
      // The stored time is that of the cut, not the requested 4999 or 5001.
      EXPECT_EQ(placed.at(0).atMs, 5000);
    }
  }
  // Wipe and slide both reach the same cut, and slide replaces wipe because it comes later in the
  // plan. The last step has no kind, so it must be skipped and not replace slide.
  const EditPlan twice =
      planOf({keepStep(range(0, 5000)), keepStep(range(8000, 12000)),
              transitionStep(5000, "wipe", 300), transitionStep(5001, "slide", 200),
              PlanStep{"transition", {}, {}, {}, {}, {}, 5000.0, {}, 100.0, {}}});
  const TransitionMap placed = placeTransitions(twice, buildSegments(twice, 20));
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed.at(0).kind, "slide");
}

TEST(MergeTranscriptCuts, JoinsRunsOfDeletedWords) {
  const std::vector<TranscriptWord> words = {{"a", 0, 400},     {"b", 450, 900},
                                             {"c", 1000, 1300}, {"d", 1500, 1800},
                                             {"e", 1850, 2300}, {"f", 2400, 2600}};
  // Words 1 and 2 are neighbours, so one cut runs from 450 to 1300 and takes the pause between
  // them along. Word 3 is kept, which makes word 4 a cut of its own. Index 99 is beyond the list
  // and is ignored.
  const auto cuts = mergeTranscriptCuts(words, {1, 2, 4, 99}, "D:\\media\\talk.mp4");
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(
      toJson(cuts[0]).dump(),
      R"({"type":"cut","range":{"mediaAssetId":"D:\\media\\talk.mp4","startMs":450,"endMs":1300}})");
  EXPECT_EQ(
      toJson(cuts[1]).dump(),
      R"({"type":"cut","range":{"mediaAssetId":"D:\\media\\talk.mp4","startMs":1850,"endMs":2300}})");
  EXPECT_TRUE(mergeTranscriptCuts(words, {}, "x").empty());
  // A run takes the larger end even when a later word ends earlier.
  const auto overlapping = mergeTranscriptCuts({{"a", 0, 900}, {"b", 100, 500}}, {0, 1}, "x");
  EXPECT_EQ(overlapping[0].range->endMs, 900);
}

TEST(ComplementCuts, KeepsWhatNoCutCovers) {
  // The cuts come unsorted and join to 3000-8000. The last one only touches its neighbour at 7000,
  // and no empty piece may appear there.
  const auto kept = complementCuts({{4000, 7000}, {3000, 5000}, {7000, 8000}}, 10000);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].startMs, 0);
  EXPECT_EQ(kept[0].endMs, 3000);
  EXPECT_EQ(kept[1].startMs, 8000);
  EXPECT_EQ(kept[1].endMs, 10000);
}

// The batch lookups the command builder uses must agree with the per-segment definitions,
// including overlapping keeps, open-ended segments and steps lacking keys.
TEST(BatchLookups, AgreeWithThePerSegmentAnswers) {
  // The fixed seed gives the same plans on every run, so a round number printed on failure can be
  // reproduced.
  std::mt19937 random(7);
  // Gives multiples of 100 from 0 up to (most - 1) * 100. The coarse grid makes equal and touching
  // bounds common.
  auto at = [&](int most) {
    return static_cast<double>(random() % static_cast<unsigned>(most)) * 100;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<PlanStep> steps;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      const double start = at(100);
      // The length runs from -300 to 1600, so empty and backwards ranges occur as well.
      const double end = start + at(20) - 300;
      switch (random() % 6) {
        case 0:
          steps.push_back(keepStep(range(start, end)));
          break;
        case 1:
          steps.push_back(zoomStep(range(start, end), 1 + at(20) / 1000));
          break;
        case 2:
          // The step index in the name shows which step won when several overlap a segment.
          steps.push_back(gradeStep(range(start, end), "look" + std::to_string(i)));
          break;
        case 3:
          steps.push_back(captionStep(range(start, end), "clean", std::to_string(i)));
          break;
        case 4:
          // A zoom step without a zoom value; both kinds of lookup must treat it alike.
          steps.push_back(PlanStep{"zoom", range(start, end), {}, {}, {}, {}, {}, {}, {}, {}});
          break;
        default:
          steps.push_back(cutStep(range(start, end)));
          break;
      }
    }
    const EditPlan plan = planOf(steps);
    // With a length of 8 s some steps lie past the end, as starts go up to 9900. Without a length,
    // a plan that has no usable keep gives an open-ended segment.
    for (std::optional<double> seconds : {std::optional<double>(8.0), std::optional<double>()}) {
      const auto segments = buildSegments(plan, seconds);
      const auto zooms = zoomsForSegments(plan, segments);
      const auto grades = gradesForSegments(plan, segments);
      for (std::size_t i = 0; i < segments.size(); ++i) {
        // The batch results are parallel to the segments, with entry i belonging to segment i.
        ASSERT_EQ(zooms[i], zoomForSegment(plan, segments[i])) << round;
        ASSERT_EQ(grades[i], gradeForSegment(plan, segments[i])) << round;
      }
      // The expected events are built one caption at a time in plan order, so mapCaptions has to
      // return that order too.
      std::vector<CaptionEvent> expected;
      for (const PlanStep& step : plan.steps) {
        if (step.type != "caption") continue;
        // Range, text and style are read without a check because the generator above sets all
        // three on its caption steps. Their style is clean, so no filter for hidden captions is
        // needed here.
        if (auto mapped = mapCaptionRange(step.range->startMs, step.range->endMs, segments)) {
          expected.push_back({mapped->startMs, mapped->endMs, *step.text, *step.style});
        }
      }
      const auto events = mapCaptions(plan, segments);
      // Ends the test on a count mismatch, before the loop below could index past the shorter
      // list.
      ASSERT_EQ(events.size(), expected.size()) << round;
      for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_EQ(toJson(events[i]), toJson(expected[i])) << round;
      }
    }
  }
}

}  // namespace
}  // namespace crovin
