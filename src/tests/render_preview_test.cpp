// The rendered preview: which stretch of the edit it shows (a table of plans and playheads),
// and the render itself through the engine with the real FFmpeg on a tiny generated clip.
#include "ffmpeg/render_preview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "lib/dispatch.h"
#include "test_support.h"

namespace crovin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::RecordingSink;
using testing::ScopedEnv;
using testing::TempDir;

// Only the steps vary between tests; the other fields are fixed so that editPlanFromJson accepts
// the plan and a request can carry it as it is.
json planJson(const json& steps) {
  return {{"id", "p"},
          {"projectId", "desktop"},
          {"versionId", "v"},
          {"parentVersionId", nullptr},
          {"steps", steps},
          {"renderPreset", "youtube_16_9"},
          {"createdAt", "1970-01-01T00:00:00.000Z"}};
}

// Builds on a copy of extra, so step fields such as intensity sit beside type and range, and those
// two win over the same keys in extra.
json ranged(const char* type, double start, double end, json extra = json::object()) {
  extra["type"] = type;
  extra["range"] = {{"mediaAssetId", "clip"}, {"startMs", start}, {"endMs", end}};
  return extra;
}

json transition(double at) {
  return {{"type", "transition"}, {"atMs", at}, {"kind", "crossfade"}, {"durationMs", 500}};
}

// Goes through the real parser, so a step the parser refuses shows up as a failed expectation with
// its message.
EditPlan plan(const json& steps) {
  auto parsed = editPlanFromJson(planJson(steps));
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.value();
}

// The plan as "keep a-b", "cut a-b", "zoom a-b", "transition at" lines, in order.
std::vector<std::string> outline(const EditPlan& made) {
  std::vector<std::string> lines;
  // A step with neither a range nor a time adds no line, and fractions of a millisecond are
  // dropped, so the expected strings hold whole numbers.
  for (const PlanStep& step : made.steps) {
    if (step.range) {
      lines.push_back(step.type + " " + std::to_string(static_cast<int>(step.range->startMs)) +
                      "-" + std::to_string(static_cast<int>(step.range->endMs)));
    } else if (step.atMs) {
      lines.push_back(step.type + " at " + std::to_string(static_cast<int>(*step.atMs)));
    }
  }
  return lines;
}

// The playhead is given in source time, but the five seconds are counted in the output. With
// 2000-3000 removed the output lasts 9000 ms: source 2500 falls in the gap and becomes output
// 2000, so the stretch 0-5000 maps back to 0-2000 and 3000-6000. Source 8000 is output 7000;
// 5000-10000 overruns the end, so it moves back to 4000-9000, which is source 5000-10000.
TEST(PreviewPlan, FiveSecondsOfTheOutputAroundThePlayhead) {
  // The zoom keeps its full range in the expected outlines; only the keeps are trimmed to the
  // stretch.
  const json whole = {ranged("keep", 0, 10000), ranged("zoom", 1000, 9000, {{"intensity", 1.3}})};
  const json withCut = {ranged("keep", 0, 2000), ranged("keep", 3000, 10000), transition(2000)};
  struct Case {
    const char* what;
    json steps;
    double sourceSec;
    double atMs;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"two seconds before, three after", whole, 10, 5000, {"keep 3000-8000", "zoom 1000-9000"}},
      {"moved inside at the start", whole, 10, 500, {"keep 0-5000", "zoom 1000-9000"}},
      {"moved inside at the end", whole, 10, 9500, {"keep 5000-10000", "zoom 1000-9000"}},
      {"a playhead in a cut starts after it, the transition stays on its boundary",
       withCut,
       10,
       2500,
       {"keep 0-2000", "keep 3000-6000", "transition at 2000"}},
      {"a boundary outside the stretch takes its transition with it",
       withCut,
       10,
       8000,
       {"keep 5000-10000"}},
      {"an output shorter than the stretch is shown whole",
       json{ranged("keep", 1000, 2000), ranged("keep", 4000, 5000)},
       10,
       4500,
       {"keep 1000-2000", "keep 4000-5000"}},
      {"only cuts: the kept rest of the source",
       json{ranged("cut", 0, 4000)},
       10,
       0,
       {"keep 4000-9000"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outline(previewPlan(plan(c.steps), c.sourceSec, c.atMs, 2000, 3000)), c.expected)
        << c.what;
  }
}

// Member order matters: the cache variable points into dir_ and is set before the app is built.
// Destruction runs the other way, so the app goes first and the folder last.
class RenderPreviewTest : public ::testing::Test {
 protected:
  json request(const std::string& input) {
    // The single keep spans the whole six-second clip, so output time equals source time here. The
    // output path is one a preview must not write.
    return {{"inputPath", input},
            {"outputPath", dir_.file("never.mp4")},
            {"plan", planJson(json::array({ranged("keep", 0, 6000)}))},
            {"render", {{"preset", "youtube_16_9"}, {"quality", "1080p"}, {"burnCaptions", false}}},
            {"sourceDurationSec", 6},
            {"sourceDimensions", {{"width", 320}, {"height", 180}}}};
  }
  json last(const std::string& event) {
    // Stays null when no such event came; otherwise a later event overwrites an earlier one.
    json found;
    for (const auto& [name, payload] : sink_->events()) {
      if (name == event) found = payload;
    }
    return found;
  }

  TempDir dir_;
  ScopedEnv cache_{"XDG_CACHE_HOME", dir_.file("cache")};
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  AppState app_{sink_};
};

TEST_F(RenderPreviewTest, ASmallRenderOfTheStretchThroughTheEngineThenTheSameAtOnce) {
  const std::string clip = dir_.file("clip.mp4");
  ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i "
                         "testsrc2=size=320x180:rate=25:duration=6 -f lavfi -i "
                         "sine=frequency=440:duration=6 -c:v libx264 -preset ultrafast "
                         "-pix_fmt yuv420p -c:a aac -shortest " +
                         clip)
                            .c_str()),
            0);
  // The reply holds the path of the preview straight away; the render itself reports through
  // events.
  const auto started =
      dispatchCommand(app_, "render_preview", {{"request", request(clip)}, {"atMs", 3000}});
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string path = started.value();
  ASSERT_TRUE(sink_->waitFor("preview-done")) << sink_->events().size();
  // The done event can arrive while the job is still winding down, so the checks and the second
  // request wait for idle.
  app_.jobs->waitUntilIdle();
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(last("preview-done"), (json{{"path", path}}));
  EXPECT_EQ(last("preview-progress").at("percent"), 100);
  EXPECT_FALSE(fs::exists(dir_.file("never.mp4")));
  EXPECT_TRUE(isRenderedPreview(path));
  EXPECT_FALSE(isRenderedPreview(clip));
  // A small frame of the platform's shape, and the five seconds from 1 s to the end.
  EXPECT_EQ(testing::commandOutput(
                "ffprobe -v error -select_streams v -show_entries stream=width,height -of "
                "csv=p=0 " +
                path),
            "640,360\n");
  // The playhead at 3000 gives 1000-6000, hence five seconds; the margin allows for frame and
  // audio packet rounding.
  EXPECT_NEAR(std::stod(testing::commandOutput(
                  "ffprobe -v error -show_entries format=duration -of csv=p=0 " + path)),
              5.0, 0.1);

  // Counted after the first job is idle, so whatever comes later belongs to the second request.
  const std::size_t before = sink_->events().size();
  const auto again =
      dispatchCommand(app_, "render_preview", {{"request", request(clip)}, {"atMs", 3000}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), path);
  // Read without waiting: the finished preview is answered with its done event before the dispatch
  // returns, and with no progress events.
  const auto events = sink_->events();
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().first, "preview-done");
  // The export's own events are not touched by a preview.
  for (const auto& item : events) EXPECT_EQ(item.first.rfind("render-", 0), std::string::npos);
}

TEST_F(RenderPreviewTest, AFailedPreviewLeavesNoFile) {
  // The file exists, so the request is accepted and the failure can only come later, as an event
  // from the job.
  testing::writeFile(dir_.file("text.mp4"), "not a video");
  const auto started = dispatchCommand(app_, "render_preview",
                                       {{"request", request(dir_.file("text.mp4"))}, {"atMs", 0}});
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(sink_->waitFor("preview-error"));
  app_.jobs->waitUntilIdle();
  EXPECT_EQ(last("preview-error").at("path"), started.value());
  EXPECT_FALSE(fs::exists(started.value()));
  EXPECT_FALSE(isRenderedPreview(started.value()));

  // A source that cannot be read is refused by the dispatch itself, with no job to wait for.
  const auto missing = dispatchCommand(app_, "render_preview",
                                       {{"request", request(dir_.file("gone.mp4"))}, {"atMs", 0}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot read " + dir_.file("gone.mp4"));
  // Uses the file that does exist, so the missing duration is what gets reported.
  json unknownLength = request(dir_.file("text.mp4"));
  unknownLength.erase("sourceDurationSec");
  EXPECT_EQ(
      dispatchCommand(app_, "render_preview", {{"request", unknownLength}, {"atMs", 0}}).error(),
      "cannot preview: the length of " + dir_.file("text.mp4") + " is unknown");
}

}  // namespace
}  // namespace crovin
