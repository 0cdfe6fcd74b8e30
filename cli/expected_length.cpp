/*
 * Sums the segments as doubles and rounds the total once, so fractions of a millisecond add up
 * across segments.
 */
#include "expected_length.h"

#include <cmath>

#include "crovin/numbers.h"

namespace crovin::cli {

std::uint64_t expectedLengthMs(const std::vector<Segment>& segments,
                               std::optional<double> sourceDurationSec) {
  double total = 0;
  for (const Segment& segment : segments) {
    double end = 0;
    if (segment.inEndMs) {
      end = *segment.inEndMs;
    } else if (sourceDurationSec) {
      end = roundHalfUp(*sourceDurationSec * 1000);
    } else {
      return 0;
    }
    // A segment that ends at or before its start adds nothing: 0 to 1500 and 4000 to 3000 give
    // 1500, not 500.
    if (end > segment.inStartMs) total += end - segment.inStartMs;
  }
  const double rounded = roundHalfUp(total);
  // Far beyond any real video; also keeps the conversion defined.
  constexpr double kLongest = 1e15;
  if (!std::isfinite(rounded) || rounded <= 0) return 0;
  return static_cast<std::uint64_t>(std::fmin(rounded, kLongest));
}

}  // namespace crovin::cli
