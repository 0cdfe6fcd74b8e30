/*
 * Runs render work on detached threads and counts it, so that a caller can wait until none is
 * left.
 */
#include "lib/render_jobs.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/app_state.h"

namespace crovin {

void RenderJobs::started() {
  std::lock_guard<std::mutex> lock(lock_);
  ++running_;
}

// Must pair with exactly one earlier started(): the count is unsigned and would wrap below zero.
void RenderJobs::finished() {
  std::lock_guard<std::mutex> lock(lock_);
  --running_;
  if (running_ == 0) idle_.notify_all();
}

void RenderJobs::waitUntilIdle() {
  std::unique_lock<std::mutex> lock(lock_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

Result<Unit> startRenderWorker(AppState& app, std::function<void(RenderState&, EventSink&)> work) {
  app.render->setProgress(0);
  auto state = app.render;
  auto events = app.events;
  auto jobs = app.jobs;
  // Counted before the thread starts, so a wait begun right after this call cannot miss the job.
  jobs->started();
  try {
    std::thread([state, events, jobs, work = std::move(work)] {
      work(*state, *events);
      jobs->finished();
    }).detach();
  } catch (const std::system_error& error) {
    // No worker exists to lower the count, so it is undone here.
    jobs->finished();
    return Result<Unit>::fail(std::string("could not start the render job: ") + error.what());
  }
  return Result<Unit>::ok(Unit{});
}

}  // namespace crovin
