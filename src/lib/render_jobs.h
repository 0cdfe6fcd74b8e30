#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "crovin/result.h"
#include "lib/event_sink.h"
#include "lib/render_state.h"

namespace crovin {

struct AppState;

// Counts render jobs whose final event has not been sent yet. The workers are never joined;
// this lets the headless bridge wait for them before it exits.
class RenderJobs {
 public:
  void started();
  void finished();
  void waitUntilIdle();

 private:
  std::mutex lock_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

// Starts a render job's work on a worker thread of its own, never joined: the progress goes
// back to 0, and the job counts as running until `work` returns (it sends the job's final
// event). The worker keeps the state and the event sink alive for as long as it runs.
Result<Unit> startRenderWorker(AppState& app, std::function<void(RenderState&, EventSink&)> work);

}  // namespace crovin
