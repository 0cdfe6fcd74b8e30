#include "ffmpeg/render_job.h"

#include <system_error>
#include <thread>
#include <utility>

#include "ffmpeg/progress.h"
#include "ffmpeg/tool_path.h"
#include "lib/utf8.h"
#include "platform/os.h"
#include "platform/process.h"

namespace crovin {
namespace {

Result<Unit> write_captions(const std::string& path, const std::string& content) {
  auto written = write_whole_file(path, content);
  if (!written.ok()) return Result<Unit>::fail("could not write captions: " + written.error());
  return written;
}

// A sink that fails must not end the job: the job goes on without that event.
void emit_quietly(EventSink& events, const char* event, const nlohmann::json& payload) noexcept {
  try {
    events.emit(event, payload);
  } catch (...) {
  }
}

// Reads FFmpeg's progress report until its end, a read failure or a line that is not UTF-8.
void follow_progress(ChildProcess& child, RenderState& state, EventSink& events,
                     std::uint64_t total_ms) {
  ProgressTracker tracker(total_ms);
  LineSplitter splitter;
  auto on_line = [&](std::string_view line) {
    if (utf8_error(line)) return false;
    if (const auto percent = tracker.on_line(line)) {
      state.set_progress(*percent);
      emit_quietly(events, kRenderProgressEvent, *percent);
    }
    return true;
  };
  char buffer[8192];
  for (;;) {
    const long got = child.read_output(buffer, sizeof buffer);
    if (got < 0) return;
    if (got == 0) {
      splitter.finish(on_line);
      return;
    }
    if (!splitter.feed(std::string_view(buffer, static_cast<std::size_t>(got)), on_line)) return;
  }
}

}  // namespace

RenderOutcome run_render_job(RenderState& state, EventSink& events, const RenderJob& job) {
  RenderOutcome outcome;
  auto child = ChildProcess::start(tool_path("ffmpeg"), job.args,
                                   LaunchOptions{Stream::inherit, Stream::pipe, Stream::null});
  if (!child.ok()) {
    outcome.message = "ffmpeg failed to start: " + child.error() + ". Is FFmpeg installed?";
  } else {
    state.set_pid(child.value().pid());
    follow_progress(child.value(), state, events, job.total_ms);
    child.value().close_output();
    const auto status = child.value().wait();
    if (!status.ok()) {
      outcome.message = status.error();
    } else if (!status.value().success) {
      outcome.message = "render failed (ffmpeg exited " + status.value().text + ")";
    } else {
      state.set_progress(100);
      emit_quietly(events, kRenderProgressEvent, 100);
      outcome.success = true;
    }
  }
  // The id is cleared while the exited child still holds it, so a late cancel can never signal
  // a process that has since been given the same id.
  state.set_pid(std::nullopt);
  if (child.ok()) child.value().release();
  if (outcome.success) {
    emit_quietly(events, kRenderDoneEvent, nullptr);
  } else {
    emit_quietly(events, kRenderErrorEvent, outcome.message);
  }
  return outcome;
}

Result<Unit> start_render_job(AppState& app, RenderJob job,
                              const std::optional<std::string>& ass_path,
                              const std::optional<std::string>& ass_content) {
  if (ass_path && ass_content) {
    auto written = write_captions(*ass_path, *ass_content);
    if (!written.ok()) return written;
  }
  app.render->set_progress(0);
  auto state = app.render;
  auto events = app.events;
  auto jobs = app.jobs;
  jobs->started();
  try {
    std::thread([state, events, jobs, job = std::move(job)] {
      run_render_job(*state, *events, job);
      jobs->finished();
    }).detach();
  } catch (const std::system_error& error) {
    jobs->finished();
    return Result<Unit>::fail(std::string("could not start the render job: ") + error.what());
  }
  return Result<Unit>::ok(Unit{});
}

}  // namespace crovin
