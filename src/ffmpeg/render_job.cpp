#include "ffmpeg/render_job.h"

#include <utility>

#include "ffmpeg/progress.h"
#include "ffmpeg/tool_path.h"
#include "lib/utf8.h"
#include "platform/os.h"
#include "platform/process.h"

namespace crovin {
namespace {

Result<Unit> writeCaptions(const std::string& path, const std::string& content) {
  auto written = writeWholeFile(path, content);
  if (!written.ok()) return Result<Unit>::fail("could not write captions: " + written.error());
  return written;
}

// A sink that fails must not end the job: the job goes on without that event.
void emitQuietly(EventSink& events, const char* event, const nlohmann::json& payload) noexcept {
  try {
    events.emit(event, payload);
  } catch (...) {
  }
}

// Reads FFmpeg's progress report until its end, a read failure or a line that is not UTF-8.
void followProgress(ChildProcess& child, RenderState& state, EventSink& events,
                    std::uint64_t totalMs) {
  ProgressTracker tracker(totalMs);
  LineSplitter splitter;
  auto onLine = [&](std::string_view line) {
    if (utf8Error(line)) return false;
    if (const auto percent = tracker.onLine(line)) {
      state.setProgress(*percent);
      emitQuietly(events, kRenderProgressEvent, *percent);
    }
    return true;
  };
  char buffer[8192];
  for (;;) {
    const long got = child.readOutput(buffer, sizeof buffer);
    if (got < 0) return;
    if (got == 0) {
      splitter.finish(onLine);
      return;
    }
    if (!splitter.feed(std::string_view(buffer, static_cast<std::size_t>(got)), onLine)) return;
  }
}

}  // namespace

RenderOutcome runRenderJob(RenderState& state, EventSink& events, const RenderJob& job) {
  RenderOutcome outcome;
  auto child = ChildProcess::start(tool_path("ffmpeg"), job.args,
                                   LaunchOptions{Stream::inherit, Stream::pipe, Stream::null});
  if (!child.ok()) {
    outcome.message = "ffmpeg failed to start: " + child.error() + ". Is FFmpeg installed?";
  } else {
    state.setPid(child.value().pid());
    followProgress(child.value(), state, events, job.totalMs);
    child.value().closeOutput();
    const auto status = child.value().wait();
    if (!status.ok()) {
      outcome.message = status.error();
    } else if (!status.value().success) {
      outcome.message = "render failed (ffmpeg exited " + status.value().text + ")";
    } else {
      state.setProgress(100);
      emitQuietly(events, kRenderProgressEvent, 100);
      outcome.success = true;
    }
  }
  // The id is cleared while the exited child still holds it, so a late cancel can never signal
  // a process that has since been given the same id.
  state.setPid(std::nullopt);
  if (child.ok()) child.value().release();
  if (outcome.success) {
    emitQuietly(events, kRenderDoneEvent, nullptr);
  } else {
    emitQuietly(events, kRenderErrorEvent, outcome.message);
  }
  return outcome;
}

Result<Unit> startRenderJob(AppState& app, RenderJob job, const std::optional<std::string>& assPath,
                            const std::optional<std::string>& assContent) {
  if (assPath && assContent) {
    auto written = writeCaptions(*assPath, *assContent);
    if (!written.ok()) return written;
  }
  return startRenderWorker(app, [job = std::move(job)](RenderState& state, EventSink& events) {
    runRenderJob(state, events, job);
  });
}

}  // namespace crovin
