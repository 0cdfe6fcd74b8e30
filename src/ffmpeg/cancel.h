#pragma once

#include <cstdint>

#include "crovin/result.h"
#include "lib/render_state.h"

namespace crovin {

// cancel_render: forcibly ends the FFmpeg process recorded in `state`, if any, and every run of
// the render engine (which then starts nothing more). Emits nothing; the job then ends with
// render-error.
Result<Unit> cancel_render(RenderState& state);

// render_progress: the stored percent.
std::uint8_t render_progress(const RenderState& state);

}  // namespace crovin
