#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crovin/result.h"
#include "lib/app_state.h"
#include "lib/event_sink.h"
#include "lib/render_state.h"

namespace crovin {

// One compiled render: FFmpeg's arguments (without the program) and the expected output length
// in milliseconds, the basis of the percent (0 turns progress off).
struct RenderJob {
  std::vector<std::string> args;
  std::uint64_t totalMs = 0;
};

// How a job ended; the same outcome its final event carried.
struct RenderOutcome {
  bool success = false;
  std::string message;  // the render-error text when it failed
};

// Runs one job to its end on the calling thread: launches FFmpeg, records its id in `state`,
// emits rising render-progress percents from its progress report, clears the id, then emits
// exactly one render-done or render-error. A filter graph too long for a command line reaches
// FFmpeg through a private file, removed after the run.
RenderOutcome runRenderJob(RenderState& state, EventSink& events, const RenderJob& job);

// Writes the subtitle file when both `ass_path` and `ass_content` are given, sets the progress
// back to 0 and starts the job on a worker thread of its own (never joined). Returns at once.
// Fails with "could not write captions: <reason>" and touches nothing else.
Result<Unit> startRenderJob(AppState& app, RenderJob job, const std::optional<std::string>& assPath,
                            const std::optional<std::string>& assContent);

}  // namespace crovin
