#pragma once

#include <cstdint>

#include "lib/render_state.h"
#include "lib/result.h"

namespace crovin {

// cancel_render: forcibly ends the FFmpeg process recorded in `state`, if any. Emits nothing;
// the render job then ends through its failed-exit path with render-error.
Result<Unit> cancel_render(const RenderState& state);

// render_progress: the stored percent.
std::uint8_t render_progress(const RenderState& state);

}  // namespace crovin
