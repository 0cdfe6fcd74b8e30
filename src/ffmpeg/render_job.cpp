#include "ffmpeg/render_job.h"

#include <atomic>
#include <filesystem>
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

// A plan with many stretches makes a filter graph too long for a command line: Linux takes at
// most 128 KiB in one argument and Windows 32,767 characters in the whole line. A graph longer
// than this goes to FFmpeg in a file instead; shorter ones stay on the line as given.
constexpr std::size_t kLongestGraphArgument = 16 * 1024;

// FFmpeg's arguments for the job, with an over-long "-filter_complex" graph moved into a new
// private file ("-filter_complex_script PATH"); `graphFile` names that file, for the caller to
// remove after the run.
Result<std::vector<std::string>> argumentsThatFit(const std::vector<std::string>& args,
                                                  std::string& graphFile) {
  std::vector<std::string> fitted = args;
  for (std::size_t i = 0; i + 1 < fitted.size(); ++i) {
    if (fitted[i] != "-filter_complex" || fitted[i + 1].size() <= kLongestGraphArgument) continue;
    auto folder = privateTempFolder();
    if (!folder.ok()) return Result<std::vector<std::string>>::fail(folder.error());
    static std::atomic<unsigned> counter{0};
    const std::string name = "render-graph-" + std::to_string(currentProcessId()) + "-" +
                             std::to_string(++counter) + ".txt";
    const std::string path = (std::filesystem::u8path(folder.value()) / name).u8string();
    auto written = createPrivateFile(path, fitted[i + 1]);
    if (!written.ok()) {
      return Result<std::vector<std::string>>::fail("could not write the filter graph: " +
                                                    written.error());
    }
    graphFile = path;
    fitted[i] = "-filter_complex_script";
    fitted[i + 1] = path;
    break;
  }
  return Result<std::vector<std::string>>::ok(std::move(fitted));
}

}  // namespace

RenderOutcome runRenderJob(RenderState& state, EventSink& events, const RenderJob& job) {
  RenderOutcome outcome;
  std::string graphFile;
  auto args = argumentsThatFit(job.args, graphFile);
  auto child = args.ok()
                   ? ChildProcess::start(tool_path("ffmpeg"), args.value(),
                                         LaunchOptions{Stream::inherit, Stream::pipe, Stream::null})
                   : Result<ChildProcess>::fail(args.error());
  if (!child.ok()) {
    outcome.message = args.ok()
                          ? "ffmpeg failed to start: " + child.error() + ". Is FFmpeg installed?"
                          : child.error();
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
  if (!graphFile.empty()) removeFileIfPresent(graphFile);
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
