// The media commands and the render job against fake tools: exact messages, progress events,
// RenderState, cancellation.
#include <gtest/gtest.h>

#include <thread>

#include "ffmpeg/audio.h"
#include "ffmpeg/cancel.h"
#include "ffmpeg/probe.h"
#include "ffmpeg/render_job.h"
#include "lib/dispatch.h"
#include "test_support.h"

namespace crovin {
namespace {

using nlohmann::json;
using testing::FakeTools;
using testing::RecordingSink;
using testing::TempDir;

TEST(ImportMedia, FailureMessagesNameTheTool) {
  FakeTools tools;
  tools.mode("exit:1");
  EXPECT_EQ(import_media("x.mp4").error(), "ffprobe exited with exit code: 1");
  tools.mode("invalid-utf8");
  EXPECT_EQ(import_media("x.mp4").error(), "invalid utf-8 sequence of 1 bytes from index 16");
  // The lookup has to fail both in the configured folder and on PATH, or an FFmpeg installed on
  // the test machine could be found.
  testing::ScopedEnv noFolder("CVORIN_FFMPEG_DIR", "/nonexistent-crovin");
  testing::ScopedEnv noPath("PATH", "/nonexistent-crovin");
  EXPECT_EQ(import_media("x.mp4").error(),
            "ffprobe failed to start: program not found. Is FFmpeg installed?");
  EXPECT_EQ(analyze_media("x.mp4").error(),
            "ffmpeg failed to start: program not found. Is FFmpeg installed?");
  EXPECT_EQ(extract_audio("x.mp4").error(),
            "ffmpeg failed to start: program not found. Is FFmpeg installed?");
}

TEST(ImportMedia, PassesTheProbeArgumentsAndReturnsTheOutputUnchanged) {
  FakeTools tools;
  tools.recordArgs();
  tools.replay("{\r\n  \"streams\": []\n}");
  const auto report = import_media("/videos/a b.mp4");
  ASSERT_TRUE(report.ok()) << report.error();
  // The CR LF inside the report survives, so the output is passed on without any change of line
  // ends.
  EXPECT_EQ(report.value(), "{\r\n  \"streams\": []\n}\n");
  // The path with a space arrives as one argument, so no shell has split it.
  EXPECT_EQ(tools.recordedArgs(),
            (std::vector<std::string>{"-v", "quiet", "-print_format", "json", "-show_format",
                                      "-show_streams", "/videos/a b.mp4"}));
}

TEST(AnalyzeMedia, ReadsSceneTimesFromTheErrorOutputWhateverTheExitStatus) {
  FakeTools tools;
  tools.recordArgs();
  // The byte FF is not valid UTF-8. It makes import_media fail on standard output, but here it
  // must not stop the search. Both times count, with or without the [showinfo] prefix and with
  // either line end.
  testing::writeFile(tools.dir().file("log.txt"),
                     "noise \xFF\n[showinfo] n:0 pts_time:3.2 pos:1\r\npts_time:7.84\n");
  tools.mode("stderr:" + tools.dir().file("log.txt"));
  const auto scenes = analyze_media("in.mp4");
  ASSERT_TRUE(scenes.ok());
  EXPECT_EQ(scenes.value(), (std::vector<double>{3.2, 7.84}));
  EXPECT_EQ(
      tools.recordedArgs(),
      (std::vector<std::string>{"-hide_banner", "-nostats", "-i", "in.mp4", "-filter:v",
                                "select='gt(scene,0.4)',showinfo", "-an", "-f", "null", "-"}));
  // A failed exit with no scene lines is an empty list, not an error.
  tools.mode("exit:1");
  EXPECT_TRUE(analyze_media("in.mp4").value().empty());
}

TEST(ExtractAudio, ArgumentsAndFailedExit) {
  FakeTools tools;
  tools.recordArgs();
  tools.mode("exit:0");
  const auto path = extract_audio("in.mp4");
  ASSERT_TRUE(path.ok()) << path.error();
  // The tool must write to this run's own path, since read_and_delete_temp_audio refuses any
  // other.
  EXPECT_EQ(path.value(), tempAudioPath().value());
  EXPECT_EQ(
      tools.recordedArgs(),
      (std::vector<std::string>{"-hide_banner", "-nostdin", "-y", "-i", "in.mp4", "-vn", "-acodec",
                                "libmp3lame", "-ar", "16000", "-ac", "1", path.value()}));
  tools.mode("exit:1");
  EXPECT_EQ(extract_audio("in.mp4").error(),
            "audio extraction failed (ffmpeg exited exit code: 1)");
}

// A render job with the fake ffmpeg replaying a progress report.
struct JobRun {
  std::vector<std::pair<std::string, json>> events;
  RenderOutcome outcome;
};

// Runs the job on the calling thread, so the events are complete when it returns. The state
// belongs to the caller, who can inspect the progress and pid left behind.
JobRun runJob(FakeTools& tools, const std::string& script, std::uint64_t totalMs,
              RenderState& state) {
  tools.replay(script);
  RecordingSink sink;
  JobRun run;
  run.outcome = runRenderJob(state, sink, RenderJob{{"-progress", "pipe:1", "out.mp4"}, totalMs});
  run.events = sink.events();
  return run;
}

TEST(RenderJob, EmitsRisingPercentsThenTheFinalHundredAndDone) {
  FakeTools tools;
  RenderState state;
  // The values are microseconds despite their name, the total is milliseconds. 999 rounds to 0 and
  // is not sent; 40000 is 40 ms of 8000, 0.5 %, sent as 1; 2000000 gives 25, its space and CR
  // ignored. 2005000 is still 25 and is dropped. The line with a leading space is not recognised,
  // or 50 would appear. N/A and -5 give nothing, +6000000 gives 75, and 9000000 is held at 100.
  const auto run = runJob(tools,
                          "frame=1\n"
                          "out_time_ms=999\n"
                          "out_time_ms=40000\n"
                          "#sleep 20\n"
                          "out_time_ms= 2000000\r\n"
                          "out_time_ms=2005000\n"
                          " out_time_ms=4000000\n"
                          "out_time_ms=N/A\n"
                          "out_time_ms=-5\n"
                          "out_time_ms=+6000000\n"
                          "out_time_ms=9000000\n"
                          "out_time_ms=9100000\n"
                          "progress=end\n",
                          8000, state);
  EXPECT_TRUE(run.outcome.success);
  // The first 100 comes from the report, the second is the one sent on every success.
  const std::vector<std::pair<std::string, json>> expected = {
      {"render-progress", 1},   {"render-progress", 25},  {"render-progress", 75},
      {"render-progress", 100}, {"render-progress", 100}, {"render-done", nullptr}};
  EXPECT_EQ(run.events, expected);
  EXPECT_EQ(state.progress(), 100);
  EXPECT_FALSE(state.pid().has_value());
}

TEST(RenderJob, WithoutALengthOrProgressOnlyTheFinalHundredComes) {
  FakeTools tools;
  RenderState state;
  // A total of 0 gives nothing to divide by, and a report without out_time_ms gives no position,
  // so neither run has a percent of its own.
  const std::vector<std::pair<std::string, json>> expected = {{"render-progress", 100},
                                                              {"render-done", nullptr}};
  EXPECT_EQ(runJob(tools, "out_time_ms=5000000\n", 0, state).events, expected);
  // The state still holds 100 from the run before, which must not keep this run from sending its
  // own.
  EXPECT_EQ(runJob(tools, "frame=3\n", 8000, state).events, expected);
}

TEST(RenderJob, AFailedExitKeepsTheLastPercentAndReportsTheExitStatus) {
  FakeTools tools;
  RenderState state;
  const auto run = runJob(tools, "out_time_ms=4000000\n#exit 1\n", 8000, state);
  // 4000 ms of 8000 is 50. No closing 100 follows a failure.
  const std::vector<std::pair<std::string, json>> expected = {
      {"render-progress", 50}, {"render-error", "render failed (ffmpeg exited exit code: 1)"}};
  EXPECT_EQ(run.events, expected);
  EXPECT_EQ(state.progress(), 50);
  EXPECT_FALSE(state.pid().has_value());
}

TEST(RenderJob, ReadingStopsAtTheFirstLineThatIsNotUtf8) {
  FakeTools tools;
  RenderState state;
  // After the bad line the pipe is closed, so the tool's next write ends it (SIGPIPE).
  const auto run = runJob(tools, "out_time_ms=1000000\nbad \xFF\n#sleep 300\nout_time_ms=4000000\n",
                          8000, state);
  // 1000 ms of 8000 is 12.5 %, rounded up to 13. The 50 from the last line must not appear,
  // because reading ended before it.
  const std::vector<std::pair<std::string, json>> expected = {
      {"render-progress", 13},
      {"render-error", "render failed (ffmpeg exited signal: 13 (SIGPIPE))"}};
  EXPECT_EQ(run.events, expected);
}

TEST(RenderJob, AFailedStartIsReportedAsRenderError) {
  RenderState state;
  RecordingSink sink;
  {
    testing::ScopedEnv noFolder("CVORIN_FFMPEG_DIR", "/nonexistent-crovin");
    testing::ScopedEnv noPath("PATH", "/nonexistent-crovin");
    // The failure to start arrives as an event like any other render error, with no progress
    // before it.
    runRenderJob(state, sink, RenderJob{{}, 1000});
  }
  const std::vector<std::pair<std::string, json>> expected = {
      {"render-error", "ffmpeg failed to start: program not found. Is FFmpeg installed?"}};
  EXPECT_EQ(sink.events(), expected);
  EXPECT_EQ(state.progress(), 0);
}

// Records what RenderState held when each event arrived.
class StateProbeSink : public RecordingSink {
 public:
  explicit StateProbeSink(const RenderState& state) : state_(state) {}
  void emit(const std::string& event, const json& payload) override {
    // Stored before the event is passed on, because a test waiting for the final event may
    // continue as soon as the base class has recorded it.
    if (event != kRenderProgressEvent) pidAtFinal = state_.pid();
    RecordingSink::emit(event, payload);
  }
  // Starts with a made-up number, so finding it empty proves that a final event came and that the
  // pid was already cleared by then.
  std::optional<std::uint32_t> pidAtFinal = 12345;

 private:
  // A reference, so each event reads the live state; the AppState has to outlast the job.
  const RenderState& state_;
};

TEST(CancelRender, EndsTheRunningJobWhichThenReportsRenderError) {
  FakeTools tools;
  // The long sleep keeps the tool alive, so the job ends through the cancel and not by itself.
  tools.replay("out_time_ms=1000000\n#sleep 60000\n");
  // Made without a sink because the sink needs the render state that AppState creates. It is put
  // in place before the job starts.
  AppState app(nullptr);
  auto sink = std::make_shared<StateProbeSink>(*app.render);
  app.events = sink;

  EXPECT_TRUE(cancel_render(*app.render).ok());  // nothing running: nothing happens
  ASSERT_TRUE(startRenderJob(app, RenderJob{{"-progress", "pipe:1"}, 8000}, {}, {}).ok());
  // The first progress event shows that the tool is running, so the pid read next must be present.
  ASSERT_TRUE(sink->waitFor(kRenderProgressEvent));
  const auto pid = app.render->pid();
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(cancel_render(*app.render).ok());
  EXPECT_TRUE(cancel_render(*app.render).ok());  // again, before the job has ended
  ASSERT_TRUE(sink->waitForFinal());
  // The final event comes from a job that may still be finishing, so the state is inspected only
  // once the job is idle.
  app.jobs->waitUntilIdle();
  const std::vector<std::pair<std::string, json>> expected = {
      {"render-progress", 13},
      {"render-error", "render failed (ffmpeg exited signal: 9 (SIGKILL))"}};
  EXPECT_EQ(sink->events(), expected);
  EXPECT_EQ(sink->pidAtFinal, std::nullopt);
  EXPECT_EQ(app.render->progress(), 13);
  EXPECT_TRUE(cancel_render(*app.render).ok());
}

TEST(RenderJob, TwoOverlappingJobsBothFinish) {
  FakeTools tools;
  // The sleep keeps the first job running while the second one starts.
  tools.replay("#sleep 200\nout_time_ms=500000\n");
  auto sink = std::make_shared<RecordingSink>();
  AppState app(sink);
  ASSERT_TRUE(startRenderJob(app, RenderJob{{}, 1000}, {}, {}).ok());
  ASSERT_TRUE(startRenderJob(app, RenderJob{{}, 1000}, {}, {}).ok());
  app.jobs->waitUntilIdle();
  // The two jobs may mix their progress events in any order, so only the final ones are counted.
  int done = 0;
  for (const auto& event : sink->events()) done += event.first == kRenderDoneEvent;
  EXPECT_EQ(done, 2);
  // Whichever job ends last, no pid may remain for a later cancel to signal.
  EXPECT_FALSE(app.render->pid().has_value());
}

}  // namespace
}  // namespace crovin
