#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crovin/render_job.h"
#include "crovin/result.h"
#include "lib/app_state.h"
#include "lib/event_sink.h"
#include "lib/render_state.h"

namespace crovin {

struct EngineJob {
  RenderRequest request;
  EngineOptions options;
};

// How an engine job ended; the same outcome its final event carried.
struct EngineOutcome {
  bool success = false;
  bool cancelled = false;
  std::string message;             // the render-error text when it failed
  std::size_t pieces = 0;          // pieces of the output
  std::size_t reused = 0;          // of those, taken from the piece cache
  bool audioReused = false;        // the encoded audio, too
  std::vector<std::string> notes;  // what the plan changed (a transition shortened, ...)
};

// Runs one job to its end on the calling thread: probes the source, plans the pieces, encodes
// those the cache lacks (a few FFmpeg runs at a time), joins them into a temporary file beside
// the output and renames it (and the subtitle file) over the target only when everything
// succeeded. Emits one rising render-progress over the whole job, then exactly one render-done
// or render-error. A failed or cancelled job leaves an existing output untouched and no partial
// file behind. A run whose progress stands still for CROVIN_RENDER_STALL_SEC seconds (default
// 120) while FFmpeg uses under 2 % of one core is hung: it is ended and the job fails with a
// message saying so. One that keeps using CPU without progress (starved on a busy machine, or
// spinning) is ended only after five times as long, with a message of its own. Where FFmpeg's CPU
// time cannot be read, standing still for the stall time is enough.
EngineOutcome runEngineJob(RenderState& state, EventSink& events, const EngineJob& job);

// Sets the progress back to 0 and runs the job on a worker thread of its own. Returns at once.
Result<Unit> startEngineJob(AppState& app, EngineJob job);

}  // namespace crovin
