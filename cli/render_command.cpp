/*
 * Renders a request from start to exit status. The request is read and parsed, its input file is
 * opened as a test, and a missing source length or frame size is filled in from FFprobe before the
 * engine gets the job. While the engine runs, its progress events reach the display through a
 * sink, and an interrupt watch may cancel the shared render state from another thread. Notes, the
 * reuse count and the status follow: 0 for success, 2 for unusable input, 130 for a cancel, 1 for
 * other failures.
 */
#include "crovin/render_command.h"

#include "commands.h"
#include "crovin/probe.h"
#include "crovin/timeline.h"
#include "ffmpeg/cancel.h"
#include "ffmpeg/probe.h"
#include "ffmpeg/render_engine.h"
#include "interrupt.h"
#include "lib/render_state.h"
#include "platform/os.h"
#include "progress_display.h"
#include "request_input.h"

namespace crovin::cli {
namespace {

// Fills in the source length and frame size the request leaves out, from FFprobe's report as
// the editor reads it at import. Values FFprobe does not know (0) stay absent.
Result<Unit> completeFromProbe(RenderRequest& request) {
  // FFprobe is skipped only when the request gives both values. With one given it still runs, and
  // the given value is kept.
  if (request.sourceDurationSec && request.sourceDimensions) return Result<Unit>::ok(Unit{});
  auto report = import_media(request.inputPath);
  if (!report.ok()) {
    return Result<Unit>::fail("cannot probe " + request.inputPath + ": " + report.error());
  }
  auto info = parseProbeResult(report.value());
  if (!info.ok()) {
    return Result<Unit>::fail("cannot read ffprobe's report on " + request.inputPath + ": " +
                              info.error());
  }
  if (!request.sourceDurationSec && info.value().durationSec > 0) {
    request.sourceDurationSec = info.value().durationSec;
  }
  // Width and height count only as a pair: a report of 1920 by 0 leaves the size absent.
  if (!request.sourceDimensions && info.value().width > 0 && info.value().height > 0) {
    request.sourceDimensions = OutputSize{info.value().width, info.value().height};
  }
  return Result<Unit>::ok(Unit{});
}

}  // namespace

int runRender(const std::string& source, const Output& output, bool outIsTerminal, bool lossless) {
  auto json = readSourceJson(source);
  if (!json.ok()) return reportFailure(output, json.error(), kExitBadInput);
  auto parsed = renderRequestFromJson(json.value());
  if (!parsed.ok()) {
    return reportFailure(output, sourceName(source) + ": " + parsed.error(), kExitBadInput);
  }
  RenderRequest& request = parsed.value();
  if (auto readable = checkReadable(request.inputPath); !readable.ok()) {
    return reportFailure(output, readable.error(), kExitBadInput);
  }
  if (auto completed = completeFromProbe(request); !completed.ok()) {
    return reportFailure(output, completed.error(), kExitFailed);
  }
  // Refused here, before anything runs, as compile refuses it.
  if (!encoderSettingsFor(request.render.quality, request.render.proxy)) {
    // Compiled only for the error text, which relies on compileRender refusing whatever has no
    // encoder settings.
    auto compiled = compileRender(request);
    return reportFailure(output, sourceName(source) + ": " + compiled.error(), kExitBadInput);
  }

  EngineJob job;
  // `request` refers into `parsed`, so from here on read `job.request` instead.
  job.request = std::move(request);
  job.options.losslessTest = lossless;

  ProgressDisplay display(output.out, outIsTerminal ? ProgressStyle::bar : ProgressStyle::lines);
  ProgressSink sink(display);
  // Must outlive the watch below, whose thread may call cancel_render on it until the watch's
  // destructor has joined that thread.
  RenderState state;
  EngineOutcome outcome;
  bool cancelled = false;
  {
    // Ctrl-C cancels the way the editor's cancel button does: every FFmpeg run is ended and
    // nothing more starts.
    InterruptWatch watch([&state] { cancel_render(state); });
    display.start();
    outcome = runEngineJob(state, sink, job);
    cancelled = watch.interrupted() || outcome.cancelled;
  }
  display.finish();
  for (const std::string& note : outcome.notes) output.out << "note: " << note << '\n';
  if (outcome.success) {
    output.out << "reused " << outcome.reused << " of " << outcome.pieces << " pieces"
               << (outcome.audioReused ? " and the encoded audio" : "") << '\n';
  }
  output.out << std::flush;

  // Success is tested first, so a Ctrl-C that comes too late to stop the render still exits with
  // 0.
  if (outcome.success) return kExitDone;
  if (cancelled) {
    // A cancel can surface as a failed FFmpeg run; the prefix then names the real cause, and a
    // message that already says so is not doubled.
    const std::string message = outcome.message == "render cancelled"
                                    ? outcome.message
                                    : "render cancelled: " + outcome.message;
    return reportFailure(output, message, kExitCancelled);
  }
  return reportFailure(output, outcome.message, kExitFailed);
}

}  // namespace crovin::cli
