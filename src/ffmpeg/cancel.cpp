#include "ffmpeg/cancel.h"

#include "platform/process.h"

namespace crovin {

Result<Unit> cancel_render(const RenderState& state) {
  const auto pid = state.pid();
  if (!pid) return Result<Unit>::ok(Unit{});
  return kill_process(*pid);
}

std::uint8_t render_progress(const RenderState& state) { return state.progress(); }

}  // namespace crovin
