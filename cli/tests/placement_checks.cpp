#include "placement_checks.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace crovin::cli::testing {
namespace {

// Leeway for the readers themselves: frame times are printed to the microsecond.
constexpr double kPictureTolerance = 1.5 * kClipFrameMs + 1.5;

// The source times the plan puts at output time `outMs`: that of the stretch holding it, or of
// either neighbour within a frame of a boundary.
std::vector<double> sourceTimesAt(const std::vector<Placed>& placed, double outMs) {
  std::vector<double> times;
  for (const Placed& p : placed) {
    if (outMs >= p.outStartMs - kClipFrameMs && outMs < p.outEndMs() + kClipFrameMs) {
      times.push_back(p.inStartMs + outMs - p.outStartMs);
    }
  }
  return times;
}

}  // namespace

bool inTransition(const std::vector<Placed>& placed, double outMs) {
  for (const Placed& p : placed) {
    if (p.overlapAfterMs > 0 && outMs >= p.outEndMs() - p.overlapAfterMs - kClipFrameMs &&
        outMs < p.outEndMs() + kClipFrameMs) {
      return true;
    }
  }
  return false;
}

double nearest(const std::vector<double>& values, double target) {
  double best = INFINITY;
  for (double value : values) {
    if (std::abs(value - target) < std::abs(best - target)) best = value;
  }
  return best;
}

std::string misplacedFrames(const std::vector<Placed>& placed, const FrameReadback& frames) {
  int wrong = 0;
  std::ostringstream first;
  for (std::size_t k = 0; k < frames.numbers.size() && k < frames.timesMs.size(); ++k) {
    const double outMs = frames.timesMs[k];
    if (inTransition(placed, outMs)) continue;
    const double shownMs = frames.numbers[k] * kClipFrameMs;
    // A source frame stands for its whole span, so it is off by how far its span lies from
    // the planned source time.
    const double planned = nearest(sourceTimesAt(placed, outMs), shownMs + kClipFrameMs / 2);
    const double off = std::max({0.0, shownMs - planned, planned - shownMs - kClipFrameMs});
    if (frames.numbers[k] < 0 || off > kPictureTolerance) {
      if (wrong++ == 0) {
        first << "frame " << k << " at " << outMs << " ms shows source frame " << frames.numbers[k]
              << " (from " << shownMs << " ms); planned " << planned << " ms";
      }
    }
  }
  if (wrong == 0) return "";
  return std::to_string(wrong) + " frames off their planned time; the first: " + first.str();
}

}  // namespace crovin::cli::testing
