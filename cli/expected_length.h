#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "crovin/timeline.h"

namespace crovin::cli {

// The rendered length in whole milliseconds, the basis of the progress percent: the sum of the
// segment lengths (transitions overlap into tails the segments already paid for, so they add
// nothing). A segment that runs to the end of a source of unknown length makes the length
// unknown, which is 0: the render then shows no percent until it is done.
std::uint64_t expectedLengthMs(const std::vector<Segment>& segments,
                               std::optional<double> sourceDurationSec);

}  // namespace crovin::cli
