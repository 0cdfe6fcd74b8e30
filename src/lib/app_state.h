#pragma once

#include <memory>

#include "ffmpeg/proxy.h"
#include "lib/event_sink.h"
#include "lib/opened_files.h"
#include "lib/render_jobs.h"
#include "lib/render_state.h"

namespace crovin {

// What every command reaches: the shared RenderState, the sink of the render events and the
// count of running render jobs. Held through shared pointers because render workers are never
// joined and keep their own references for as long as they run.
struct AppState {
  explicit AppState(std::shared_ptr<EventSink> sink)
      : render(std::make_shared<RenderState>()),
        events(std::move(sink)),
        jobs(std::make_shared<RenderJobs>()),
        openedFiles(std::make_shared<OpenedFiles>()),
        proxies(std::make_shared<ProxyRuns>()),
        previewRender(std::make_shared<RenderState>()) {}

  std::shared_ptr<RenderState> render;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<RenderJobs> jobs;
  std::shared_ptr<OpenedFiles> openedFiles;
  std::shared_ptr<ProxyRuns> proxies;
  // The player's rendered previews run apart from the export: cancelling one never ends the
  // other.
  std::shared_ptr<RenderState> previewRender;
};

}  // namespace crovin
