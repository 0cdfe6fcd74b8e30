#include "ffmpeg/cancel.h"

#include "platform/process.h"

namespace crovin {

Result<Unit> cancel_render(RenderState& state) {
  // The engine's runs first: once counted, the engine starts nothing more.
  Result<Unit> outcome = Result<Unit>::ok(Unit{});
  for (const std::uint32_t run : state.cancelEngineRuns()) {
    auto killed = killProcess(run);
    if (!killed.ok() && outcome.ok()) outcome = killed;
  }
  const auto pid = state.pid();
  if (!pid) return outcome;
  auto killed = killProcess(*pid);
  return killed.ok() ? outcome : killed;
}

std::uint8_t render_progress(const RenderState& state) { return state.progress(); }

}  // namespace crovin
