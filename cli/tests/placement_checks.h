#pragma once

#include <string>
#include <vector>

#include "test_plans.h"
#include "timecode_clip.h"

// Where a render put the source: checks of a read-back timecode clip against the plan's
// placement of its stretches.
namespace crovin::cli::testing {

// Whether output time `outMs` lies in a transition (give or take a frame), where two stretches
// are mixed and no single time can be read.
bool inTransition(const std::vector<Placed>& placed, double outMs);

// The value of `values` nearest to `target` (infinity when there is none).
double nearest(const std::vector<double>& values, double target);

// Every frame outside the transitions shows the source moment the plan puts there: empty, or
// how many frames do not and the first of them. A picture can only show whole source frames and
// a stretch starts on the output's frame grid, so the first frame shown is the first source frame
// at or after the stretch's start (up to one frame later), placed up to half a frame from the
// stretch's planned time: a frame may be off by one and a half frames, no more.
std::string misplacedFrames(const std::vector<Placed>& placed, const FrameReadback& frames);

}  // namespace crovin::cli::testing
