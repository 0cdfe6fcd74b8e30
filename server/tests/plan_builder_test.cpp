/*
 * Checks the edit plans that buildPlan() makes from a command and a loudness envelope, without any
 * media file. envelope() draws speech and silence, inputs() wraps it with fixed ids, and
 * readCommand() supplies the intent. The plan is then read as JSON, where the helpers reduce its
 * steps to kept source ranges, jumps between them and counts by type.
 */
#include "engine/plan_builder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace crovin::server;

namespace {
// 10 ms windows: loud speech-like level or digital silence.
AudioEnvelope envelope(const std::vector<std::pair<int, bool>>& parts) {
  // One level stands for 10 ms, so part lengths should be multiples of 10: 2000 ms gives 200
  // levels, and 205 ms would give just 20.
  AudioEnvelope e;
  for (const auto& [ms, loud] : parts) {
    for (int i = 0; i < ms / 10; ++i) e.levelsDb.push_back(loud ? -12.0f : -120.0f);
  }
  return e;
}

PlanInputs inputs(AudioEnvelope e) {
  PlanInputs in;
  in.mediaId = "/media/talk.mp4";
  // The duration has to be read before the envelope is moved away on the next line.
  in.durationMs = e.durationMs();
  in.envelope = std::move(e);
  in.planId = "p";
  in.versionId = "v";
  in.createdAt = "2026-01-01T00:00:00.000000+00:00";
  return in;
}

// Ranges come back in step order and in source time, which the tests on order and overlap rely on.
std::vector<std::pair<double, double>> keeps(const crovin::Json& plan) {
  std::vector<std::pair<double, double>> out;
  for (const auto& step : plan["steps"]) {
    if (step["type"] == "keep") out.push_back({step["range"]["startMs"], step["range"]["endMs"]});
  }
  return out;
}

// Places where the output jumps over source material (zoom pieces split keeps without a jump).
size_t jumps(const crovin::Json& plan) {
  const auto k = keeps(plan);
  // Keeps of 0-2000, 2000-3000 and 3300-5000 count as one jump. The exact comparison needs split
  // pieces to share the very same border value.
  size_t n = 0;
  for (size_t i = 1; i < k.size(); ++i) n += k[i].first != k[i - 1].second;
  return n;
}

size_t countType(const crovin::Json& plan, const std::string& type) {
  size_t n = 0;
  for (const auto& step : plan["steps"]) n += step["type"] == type;
  return n;
}
}  // namespace

TEST(PlanBuilder, SilenceRemovalCutsInsideThePausesWithAMargin) {
  // speech 0-2000, pause 2000-3000, speech 3000-5000, short pause 5000-5200, speech to 7000
  const auto in =
      inputs(envelope({{2000, true}, {1000, false}, {2000, true}, {200, false}, {1800, true}}));
  const auto plan = toJson(buildPlan(readCommand("remove the silences"), in));
  const auto k = keeps(plan);
  // Two keeps mean one cut: the 1000 ms pause is shortened and the 200 ms one is left alone.
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0].first, 0);
  // The bounds hold the margin on each side above 0 and below 300 ms without fixing its exact
  // size.
  EXPECT_GT(k[0].second, 2000) << "a margin after the last word";
  EXPECT_LT(k[0].second, 2300);
  EXPECT_LT(k[1].first, 3000) << "a margin before the next word";
  EXPECT_GT(k[1].first, 2700);
  EXPECT_EQ(k[1].second, 7000) << "the 200 ms pause stays";

  // A first version has a null parent, and the project id is an empty string because inputs() sets
  // none.
  EXPECT_EQ(plan["parentVersionId"], nullptr);
  EXPECT_EQ(plan["renderPreset"], "youtube_16_9");
  EXPECT_EQ(plan["projectId"], "");
  // This field also carries a readable note of what was understood from the command.
  EXPECT_NE(plan["modelUsed"].get<std::string>().find("silences"), std::string::npos);
  for (const char* key : {"id", "projectId", "versionId", "steps", "renderPreset", "createdAt"}) {
    EXPECT_TRUE(plan.contains(key)) << key;
  }
}

TEST(PlanBuilder, TemplatesFollowTheirPacingRules) {
  // Pauses of 300 ms: the podcast style (250 ms) cuts them, the clean short (500 ms) does not.
  const auto in =
      inputs(envelope({{3000, true}, {300, false}, {3000, true}, {300, false}, {3000, true}}));
  const auto podcast =
      toJson(buildPlan(readCommand("Edit as a long-form podcast: remove silences"), in));
  // Counts jumps rather than keeps, because a zoom may split a keep without removing anything. Two
  // pauses cut give two jumps.
  EXPECT_EQ(jumps(podcast), 2u);
  EXPECT_EQ(podcast["renderPreset"], "youtube_16_9");
  const auto shortPlan =
      toJson(buildPlan(readCommand("Make a clean vertical explainer short"), in));
  EXPECT_EQ(jumps(shortPlan), 0u);
  EXPECT_EQ(shortPlan["renderPreset"], "shorts_9_16");
  // A format named in the command shows up in the plan even when a template is chosen too.
  EXPECT_EQ(toJson(buildPlan(readCommand("story vlog for tiktok"), in))["renderPreset"],
            "tiktok_9_16");
}

TEST(PlanBuilder, ZoomsSitOnTheirOwnPiecesAtLoudMomentsWithinLimits) {
  AudioEnvelope e = envelope({{4000, true}, {500, false}, {4000, true}});
  // The shout is 9 dB above the speech around it, which gives the zoom a clear place to go.
  for (size_t i = 250; i < 300; ++i) e.levelsDb[i] = -3.0f;  // a shout at 2.5-3.0 s
  const auto in = inputs(e);
  const auto plan =
      toJson(buildPlan(readCommand("cut the pauses and zoom in on the loud bits"), in));
  // Without at least one zoom the checks in the loop below would pass without testing anything.
  ASSERT_GE(countType(plan, "zoom"), 1u);
  const auto k = keeps(plan);
  for (const auto& step : plan["steps"]) {
    if (step["type"] != "zoom") continue;
    const double intensity = step["intensity"];
    EXPECT_GE(intensity, 1.0);
    EXPECT_LE(intensity, 3.0);
    // The zoom range equals one keep exactly, so it does not spill over a whole segment.
    const std::pair<double, double> r = {step["range"]["startMs"], step["range"]["endMs"]};
    // An exact match works only while the zoom and its keep carry identical start and end values.
    EXPECT_NE(std::find(k.begin(), k.end(), r), k.end());
  }
  // Keeps still tile the kept material in order without overlaps.
  for (size_t i = 1; i < k.size(); ++i) EXPECT_LE(k[i - 1].second, k[i].first);
  // The same shout is there, but the refusal in the command must win over it.
  EXPECT_EQ(countType(toJson(buildPlan(readCommand("no zoom, remove pauses"), in)), "zoom"), 0u);
}

TEST(PlanBuilder, CaptionsLooksAndTransitions) {
  auto in = inputs(envelope({{2000, true}, {1000, false}, {2000, true}}));
  // "hello" and "there" are 100 ms apart and share a caption. "again" comes 2200 ms later, after
  // the removed pause, and gets its own.
  in.words = {{"hello", 100, 500}, {"there", 600, 1000}, {"again", 3200, 3700}};
  const auto plan =
      toJson(buildPlan(readCommand("remove silences, kinetic captions, noir look, crossfade"), in));
  std::vector<std::string> texts;
  for (const auto& step : plan["steps"]) {
    if (step["type"] == "caption") {
      EXPECT_EQ(step["style"], "kinetic");
      texts.push_back(step["text"]);
    }
    if (step["type"] == "grade") {
      EXPECT_EQ(step["lut"], "noir");
      // 5000 is the full source length: the grade is given in source time and is not shortened by
      // the cut.
      EXPECT_EQ(step["range"]["endMs"], 5000);
    }
    if (step["type"] == "transition") {
      const auto k = keeps(plan);
      // With one join, its place in the output is the length of the first keep: a keep of 0-2100
      // would put the transition at 2100.
      EXPECT_EQ(step["atMs"].get<double>(), k[0].second - k[0].first) << "on the output timeline";
      EXPECT_GT(step["durationMs"].get<double>(), 0);
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"hello there", "again"}));
  // The checks inside the loop run only for steps that exist, so these counts make sure that there
  // was one of each.
  EXPECT_EQ(countType(plan, "transition"), 1u);
  EXPECT_EQ(countType(plan, "grade"), 1u);
}

TEST(PlanBuilder, AnUnknownCommandStillGivesAPlanAndSaysSo) {
  const auto in = inputs(envelope({{2000, true}, {1500, false}, {2000, true}}));
  const auto plan = toJson(buildPlan(readCommand("do your magic"), in));
  // Even without a known keyword the 1500 ms pause is cut, which leaves one keep on each side.
  EXPECT_EQ(keeps(plan).size(), 2u) << "long pauses tightened";
  EXPECT_NE(plan["modelUsed"].get<std::string>().find("not understood"), std::string::npos);

  PlanInputs silentFile = inputs(AudioEnvelope{});
  // An empty envelope has no length of its own, so the duration is set by hand. With no levels to
  // judge, the whole file must be kept as one piece.
  silentFile.durationMs = 4000;
  const auto whole = toJson(buildPlan(readCommand("do your magic"), silentFile));
  ASSERT_EQ(keeps(whole).size(), 1u);
  EXPECT_EQ(keeps(whole)[0], std::make_pair(0.0, 4000.0));
}
