/*
 * Checks the FFmpeg command that compileRender builds from a plan, as text and without running
 * FFmpeg. The graph lists a video and an audio chain per segment, then the chains that join them
 * by concat or xfade, then the subtitles if there are any. Most tests build a request with
 * requestFor, compile it and compare the chains from splitChains or the arguments at fixed
 * positions: 6 is the graph, 8 and 10 are the mapped labels, 11 starts the encoder options. An
 * argument added before those moves them and breaks many tests at once.
 */
#include "crovin/render_command.h"

#include <gtest/gtest.h>

#include "crovin/grades.h"
#include "fixtures.h"

namespace crovin {
namespace {

using fixtures::planOf;
using fixtures::range;

// The tail of a segment's video chain: scaled until it covers the frame, cropped to the exact
// size, then given square pixels and one frame rate, so that segments match when they are joined.
const std::string kScale1080 =
    "scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,setsar=1,fps=30";
const std::string kScalePortrait =
    "scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1,fps=30";

// Cuts the graph at each semicolon without regard to quotes, so it suits graphs whose subtitle
// path holds none. A graph with no semicolon comes back as one chain. at(6) throws if the command
// has fewer than seven arguments.
std::vector<std::string> splitChains(const CompiledRender& compiled) {
  std::vector<std::string> chains;
  const std::string& graph = compiled.args.at(6);
  std::size_t start = 0;
  for (std::size_t at = graph.find(';'); at != std::string::npos; at = graph.find(';', start)) {
    chains.push_back(graph.substr(start, at - start));
    start = at + 1;
  }
  // No semicolon follows the last chain, so the loop leaves it over.
  chains.push_back(graph.substr(start));
  return chains;
}

// For requests that should compile. A refusal is reported with its message and the test goes on
// with an empty CompiledRender; the test for refusals calls compileRender itself.
CompiledRender compile(const RenderRequest& request) {
  Result<CompiledRender> compiled = compileRender(request);
  EXPECT_TRUE(compiled.ok()) << compiled.error();
  return compiled.ok() ? compiled.value() : CompiledRender{};
}

// Paths and other settings come from the running example; the plan and the preset are replaced.
// The default preset gives 1920x1080 and shorts_9_16 gives 1080x1920.
RenderRequest requestFor(std::vector<PlanStep> steps, const char* preset = "youtube_16_9") {
  RenderRequest request = fixtures::runningExampleRequest();
  request.plan = planOf(std::move(steps));
  request.render.preset = preset;
  return request;
}

// The transition plays on past the cut: the first segment is read to 5.5 s, and the blend starts
// at 5.0 s and lasts 0.5 s. The second segment therefore still starts at 5.0 s on the output and
// the caption keeps its time of 5.5 to 8 s. The job planner in render_job_test.cpp overlaps kept
// frames instead, and its caption starts at 5.0 s.
TEST(CompileRender, TheRunningExampleGivesTheWholeCommand) {
  const CompiledRender compiled = compile(fixtures::runningExampleRequest());
  const std::vector<std::string> chains = {
      "[0:v]trim=start=0.000:end=5.500,setpts=PTS-STARTPTS,crop=iw/1.5:ih/1.5," + kScale1080 +
          "[v0]",
      "[0:a]atrim=start=0.000:end=5.500,asetpts=PTS-STARTPTS[a0]",
      "[0:v]trim=start=8.000:end=12.000,setpts=PTS-STARTPTS," + gradeFilterChain("warm") + "," +
          kScale1080 + "[v1]",
      "[0:a]atrim=start=8.000:end=12.000,asetpts=PTS-STARTPTS[a1]",
      "[v0]settb=AVTB[xt0a]",
      "[v1]settb=AVTB[xt0b]",
      "[xt0a][xt0b]xfade=transition=fade:duration=0.500:offset=5.000[xf0v]",
      "[a0][a1]acrossfade=d=0.500[xf0a]",
      "[xf0v]subtitles=filename='D\\:/media/out.ass'[ov]",
  };
  // Compared chain by chain first, as a difference is easier to find there than in the joined
  // graph below.
  EXPECT_EQ(splitChains(compiled), chains);
  std::string graph;
  for (const std::string& chain : chains) graph += (graph.empty() ? "" : ";") + chain;
  EXPECT_EQ(compiled.args, (std::vector<std::string>{"-hide_banner",
                                                     "-nostdin",
                                                     "-y",
                                                     "-i",
                                                     "D:\\media\\talk.mp4",
                                                     "-filter_complex",
                                                     graph,
                                                     "-map",
                                                     "[ov]",
                                                     "-map",
                                                     "[xf0a]",
                                                     "-c:v",
                                                     "libx264",
                                                     "-crf",
                                                     "21",
                                                     "-preset",
                                                     "medium",
                                                     "-pix_fmt",
                                                     "yuv420p",
                                                     "-c:a",
                                                     "aac",
                                                     "-b:a",
                                                     "192k",
                                                     "-movflags",
                                                     "+faststart",
                                                     "-progress",
                                                     "pipe:1",
                                                     "D:\\media\\out.mp4"}));
  EXPECT_EQ(compiled.outputPath, "D:\\media\\out.mp4");
  ASSERT_TRUE(compiled.ass.has_value());
  EXPECT_EQ(compiled.ass->path, "D:\\media\\out.ass");
  // The line breaks at both ends make this match a whole Dialogue line.
  EXPECT_NE(
      compiled.ass->content.find("\nDialogue: 0,0:00:05.50,0:00:08.00,qz_kinetic,,0,0,0,,Hello\n"),
      std::string::npos);
}

// Transitions are placed by output time: the keeps last 4, 3 and 8 s, so the cuts fall at 4 s and
// 7 s and the wipe belongs to the second. The first cut has no transition, so its two segments are
// concatenated into one run before the wipe. The second segment is read 1 s longer, to 10 s, which
// makes the run 8 s long: 7 s of offset and 1 s of wipe.
TEST(CompileRender, AWipeJoinsARunOfTwoToTheLastSegment) {
  const CompiledRender compiled =
      compile(requestFor({keepStep(range(0, 4000)), keepStep(range(6000, 9000)),
                          keepStep(range(12000, 20000)), transitionStep(7000, "wipe", 1000)},
                         "shorts_9_16"));
  const auto chains = splitChains(compiled);
  ASSERT_EQ(chains.size(), 11u);
  EXPECT_EQ(chains[0],
            "[0:v]trim=start=0.000:end=4.000,setpts=PTS-STARTPTS," + kScalePortrait + "[v0]");
  EXPECT_EQ(chains[2],
            "[0:v]trim=start=6.000:end=10.000,setpts=PTS-STARTPTS," + kScalePortrait + "[v1]");
  EXPECT_EQ(chains[3], "[0:a]atrim=start=6.000:end=10.000,asetpts=PTS-STARTPTS[a1]");
  // The first six chains are the three segments' video and audio; the joins start after them.
  EXPECT_EQ(std::vector<std::string>(chains.begin() + 6, chains.end()),
            (std::vector<std::string>{
                "[v0][a0][v1][a1]concat=n=2:v=1:a=1[cr0v][cr0a]", "[cr0v]settb=AVTB[xt1a]",
                "[v2]settb=AVTB[xt1b]",
                "[xt1a][xt1b]xfade=transition=wipeleft:duration=1.000:offset=7.000[xf1v]",
                "[cr0a][a2]acrossfade=d=1.000[xf1a]"}));
  EXPECT_EQ(compiled.args[8], "[xf1v]");
  EXPECT_EQ(compiled.args[10], "[xf1a]");
}

// Each join takes four chains: two settb, since xfade needs equal time bases, then the video and
// the audio blend. A segment is lengthened by the transition after it, so the ends are 4.3 and
// 9.25 s and the last stays at 20. The first join's result, 4 + 3.25 = 7.25 s long, feeds the
// second, whose 0.25 s blend thus starts at 7 s.
TEST(CompileRender, SlideThenCrossfadeChainTwoJoins) {
  const CompiledRender compiled = compile(requestFor(
      {keepStep(range(0, 4000)), keepStep(range(6000, 9000)), keepStep(range(12000, 20000)),
       transitionStep(4000, "slide", 300), transitionStep(7000, "crossfade", 250)}));
  const auto chains = splitChains(compiled);
  ASSERT_EQ(chains.size(), 6u + 8u);
  EXPECT_NE(chains[0].find("trim=start=0.000:end=4.300,"), std::string::npos);
  EXPECT_NE(chains[2].find("trim=start=6.000:end=9.250,"), std::string::npos);
  EXPECT_NE(chains[4].find("trim=start=12.000:end=20.000,"), std::string::npos);
  EXPECT_EQ(
      std::vector<std::string>(chains.begin() + 6, chains.end()),
      (std::vector<std::string>{
          "[v0]settb=AVTB[xt0a]", "[v1]settb=AVTB[xt0b]",
          "[xt0a][xt0b]xfade=transition=slideleft:duration=0.300:offset=4.000[xf0v]",
          "[a0][a1]acrossfade=d=0.300[xf0a]", "[xf0v]settb=AVTB[xt1a]", "[v2]settb=AVTB[xt1b]",
          "[xt1a][xt1b]xfade=transition=fade:duration=0.250:offset=7.000[xf1v]",
          "[xf0a][a2]acrossfade=d=0.250[xf1a]"}));
}

// With no length known the trims have no end, so FFmpeg reads on to the end of the input. A single
// segment still goes through concat, which gives the output its usual labels.
TEST(CompileRender, AnEmptyPlanWithoutLengthPlaysTheWholeSource) {
  RenderRequest request = requestFor({});
  request.sourceDurationSec.reset();
  EXPECT_EQ(
      splitChains(compile(request)),
      (std::vector<std::string>{"[0:v]trim=start=0.000,setpts=PTS-STARTPTS," + kScale1080 + "[v0]",
                                "[0:a]atrim=start=0.000,asetpts=PTS-STARTPTS[a0]",
                                "[v0][a0]concat=n=1:v=1:a=1[cv][ca]"}));
  request.sourceDurationSec = 0;  // no segments at all: FFmpeg reports the empty graph
  EXPECT_EQ(splitChains(compile(request)), std::vector<std::string>{"concat=n=0:v=1:a=1[cv][ca]"});
}

// Each row takes away one condition for burning captions in. The video is then mapped straight
// from the concat label [cv], and no subtitle file is handed back to be written.
TEST(CompileRender, NoSubtitlesWithoutAVisibleCaptionOrAPath) {
  const struct {
    const char* name;
    std::vector<PlanStep> steps;
    std::optional<std::string> assPath;
    bool burn;
  } cases[] = {
      {"only style none",
       {keepStep(range(0, 4000)), captionStep(range(0, 1000), "none", "x")},
       "D:\\o.ass",
       true},
      {"no path",
       {keepStep(range(0, 4000)), captionStep(range(0, 1000), "clean", "x")},
       std::nullopt,
       true},
      {"empty path",
       {keepStep(range(0, 4000)), captionStep(range(0, 1000), "clean", "x")},
       "",
       true},
      {"not burned",
       {keepStep(range(0, 4000)), captionStep(range(0, 1000), "clean", "x")},
       "D:\\o.ass",
       false},
  };
  for (const auto& c : cases) {
    RenderRequest request = requestFor(c.steps);
    request.assPath = c.assPath;
    request.render.burnCaptions = c.burn;
    const CompiledRender compiled = compile(request);
    EXPECT_FALSE(compiled.ass.has_value()) << c.name;
    EXPECT_EQ(compiled.args[8], "[cv]") << c.name;
    EXPECT_EQ(compiled.args[6].find("subtitles="), std::string::npos) << c.name;
  }
}

TEST(CompileRender, HdrAddsTheColourTagsBeforeTheAudio) {
  RenderRequest request = requestFor({keepStep(range(0, 4000))});
  request.render.quality = "4k_hdr";
  const CompiledRender compiled = compile(request);
  // Starts after the two -map pairs, at the first encoder option.
  const std::vector<std::string> tail(compiled.args.begin() + 11, compiled.args.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"-c:v",
                                            "libx265",
                                            "-crf",
                                            "20",
                                            "-preset",
                                            "slow",
                                            "-pix_fmt",
                                            "yuv420p10le",
                                            "-color_primaries",
                                            "bt2020",
                                            "-color_trc",
                                            "smpte2084",
                                            "-colorspace",
                                            "bt2020nc",
                                            "-c:a",
                                            "aac",
                                            "-b:a",
                                            "192k",
                                            "-movflags",
                                            "+faststart",
                                            "-progress",
                                            "pipe:1",
                                            "D:\\media\\out.mp4"}));
  // The quality also decides the size: the same preset gives 1920x1080 at the example's own
  // quality.
  EXPECT_NE(compiled.args[6].find("scale=3840:2160:"), std::string::npos);
}

// The only cut lies at 4 s on the output, so the wipe at 4.5 s has nothing to join. The other
// steps each lack a value they need or have an unknown type, and are skipped without an error.
TEST(CompileRender, UnmatchedTransitionsAndIncompleteStepsChangeNothing) {
  const CompiledRender plain =
      compile(requestFor({keepStep(range(0, 4000)), keepStep(range(6000, 9000))}));
  // Filled by position, so a field added to or moved in PlanStep shifts these values.
  PlanStep zoomWithoutIntensity{"zoom", range(0, 9000), {}, {}, {}, {}, {}, {}, {}, {}};
  PlanStep gradeWithoutLook{"grade", range(0, 9000), {}, {}, {}, {}, {}, {}, {}, {}};
  PlanStep transitionWithoutKind{"transition", {}, {}, {}, {}, {}, 4000.0, {}, 500.0, {}};
  PlanStep captionWithoutRange{"caption", {}, {}, std::string("clean"), {}, {}, {}, {}, {}, {}};
  PlanStep unknown{"speed", range(0, 9000), {}, {}, {}, {}, {}, {}, {}, {}};
  const CompiledRender withNoise =
      compile(requestFor({keepStep(range(0, 4000)), keepStep(range(6000, 9000)),
                          transitionStep(4500, "wipe", 500), zoomWithoutIntensity, gradeWithoutLook,
                          transitionWithoutKind, captionWithoutRange, unknown}));
  EXPECT_EQ(withNoise.args, plain.args);
  // Shows that the plain command really is a simple concat; equal arguments alone would not tell.
  EXPECT_NE(plain.args[6].find("concat=n=2:v=1:a=1[cv][ca]"), std::string::npos);
}

// The zoom covers just 0.1 s of the 4 s segment, yet its crop goes into the segment's chain. A
// zoom of 1 adds no crop.
TEST(CompileRender, WritesZoomAndFrameRateInTheirShortestForm) {
  RenderRequest request = requestFor({keepStep(range(0, 4000)), zoomStep(range(0, 100), 2)});
  request.render.fps = 29.97;
  const std::string graph = compile(request).args[6];
  EXPECT_NE(graph.find(",crop=iw/2:ih/2,"), std::string::npos) << graph;
  EXPECT_NE(graph.find(",fps=29.97[v0]"), std::string::npos) << graph;
  request.plan = planOf({keepStep(range(0, 4000)), zoomStep(range(0, 100), 1)});
  // Searches for "crop=iw/" because the scaling tail has a crop of its own.
  EXPECT_EQ(compile(request).args[6].find("crop=iw/"), std::string::npos);
}

TEST(CompileRender, RefusesAQualityWithoutEncoder) {
  RenderRequest request = fixtures::runningExampleRequest();
  request.render.quality = "720p";
  Result<CompiledRender> refused = compileRender(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "unknown render quality \"720p\" (expected 1080p, 4k or 4k_hdr)");
  // A proxy does not look at the quality name, so the same request now compiles, with a CRF of 30
  // at position 14.
  request.render.proxy = true;
  ASSERT_TRUE(compileRender(request).ok());
  EXPECT_EQ(compileRender(request).value().args[14], "30");
}

// The path is read twice, by the graph parser and by the filter's option parser. Single quotes
// cover the first, so brackets, commas and semicolons stay as they are; the colon after a drive
// letter needs a backslash for the second. Backslashes become slashes only in paths with a drive
// letter.
TEST(EscapeFilterPath, EscapesForTheGraphAndTheOptionParser) {
  const struct {
    const char* path;
    const char* escaped;
  } cases[] = {
      {"D:\\media\\out.ass", "'D\\:/media/out.ass'"},
      {"/home/me/out.ass", "'/home/me/out.ass'"},
      {"C:\\a b\\[1];x,y.ass", "'C\\:/a b/[1];x,y.ass'"},
      // FFmpeg takes nothing literally inside single quotes, so an apostrophe closes the
      // quoted text, adds an escaped quote and opens it again.
      {"D:\\Bob's\\out.ass", "'D\\:/Bob\\'\\''s/out.ass'"},
      // A POSIX name may hold a backslash: it is kept, escaped for the option parser.
      {"/home/me/a\\b/out.ass", "'/home/me/a\\\\b/out.ass'"},
      {"/srv/x=1/out.ass", "'/srv/x=1/out.ass'"},
      // White space at either end would be dropped by the option parser.
      {"/tmp/out.ass ", "'/tmp/out.ass\\ '"},
      {" D:\\out.ass", "'\\ D\\:/out.ass'"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeFilterPath(c.path), c.escaped) << c.path;
  EXPECT_EQ(subtitlesFilter("/srv/x=1/out.ass"), "subtitles=filename='/srv/x=1/out.ass'");
  EXPECT_EQ(xfadeTransitionName("crossfade"), "fade");
  EXPECT_EQ(xfadeTransitionName("wipe"), "wipeleft");
  EXPECT_EQ(xfadeTransitionName("slide"), "slideleft");
  // A name without a mapping is passed on unchanged.
  EXPECT_EQ(xfadeTransitionName("circleopen"), "circleopen");
}

TEST(BuildSegmentChains, AppendsTheVideoAndAudioChainsOfOneSegment) {
  std::vector<std::string> chains;
  const EditPlan plan = planOf({gradeStep(range(0, 10), "noir")});
  const SegmentLabels labels =
      buildSegmentChains(chains, Segment{0, 1000, 0}, 3, 250, plan, OutputSize{1280, 720}, 25);
  EXPECT_EQ(labels.video, "[v3]");
  EXPECT_EQ(labels.audio, "[a3]");
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(
      chains[0],
      "[0:v]trim=start=0.000:end=1.250,setpts=PTS-STARTPTS," + gradeFilterChain("noir") +
          ",scale=1280:720:force_original_aspect_ratio=increase,crop=1280:720,setsar=1,fps=25[v3]");
  EXPECT_EQ(buildConcatGraph({}, plan, OutputSize{2, 2}, 30).chains,
            std::vector<std::string>{"concat=n=0:v=1:a=1[cv][ca]"});
}

}  // namespace
}  // namespace crovin
