/*
 * Supplies the render tests with edit plans, runs the renderer on them and works out where each
 * kept stretch should land. A plan goes through renderRequest into the JSON that renderWithCap
 * hands to the renderer. The renderer may shorten or drop a transition, so expected positions
 * can't be settled from the plan alone: joinLengths first reads the granted lengths from the
 * printed output, then placeStretches lays the stretches out with them. Boundary times in requests
 * and notes ignore transition overlaps, while output positions subtract them.
 */
#include "test_plans.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>

#include "tool_runner.h"

namespace crovin::cli::testing {
namespace {

using nlohmann::json;

// std::mt19937 gives the same numbers everywhere; the standard's distributions do not, so the
// ranges are mapped here.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}
  // Both ends are included: between(2, 12) takes the engine's number modulo 11 and adds 2. Needs
  // low <= high, or the modulus goes wrong.
  int between(int low, int high) {
    return low + static_cast<int>(engine_() % static_cast<std::uint32_t>(high - low + 1));
  }
  bool oneIn(int n) { return between(1, n) == 1; }

 private:
  std::mt19937 engine_;
};

// The boundary's output time as the editor counts it: by the keeps' lengths.
double joinAtMs(const TestPlan& plan, const Join& join) {
  double atMs = 0;
  // Runs up to and including stretch join.after, since the boundary lies at its end. Keeps of 1000
  // ms and 500 ms put the join after stretch 1 at 1500, whatever an earlier transition overlaps.
  for (std::size_t i = 0; i <= join.after; ++i) {
    atMs += plan.stretches[i].endMs - plan.stretches[i].startMs;
  }
  return atMs;
}

json range(double startMs, double endMs) {
  return {{"mediaAssetId", "clip"}, {"startMs", startMs}, {"endMs", endMs}};
}

}  // namespace

std::vector<Placed> placeStretches(const TestPlan& plan, double sourceMs,
                                   const std::vector<double>& joinMs) {
  // Indexed by stretch, not by join, so a boundary without a transition, or one with no length
  // given, keeps an overlap of 0.
  std::vector<double> overlapAfter(plan.stretches.size(), 0);
  for (std::size_t i = 0; i < joinMs.size() && i < plan.joins.size(); ++i) {
    overlapAfter[plan.joins[i].after] = joinMs[i];
  }
  std::vector<Placed> placed;
  double out = 0;
  for (std::size_t i = 0; i < plan.stretches.size(); ++i) {
    const Stretch& stretch = plan.stretches[i];
    const double end = std::min(stretch.endMs, sourceMs);
    // A stretch that starts at or past the source's end yields nothing: it gets no entry and moves
    // no later stretch.
    if (end <= stretch.startMs) continue;
    placed.push_back({stretch.startMs, end, out, overlapAfter[i]});
    // The next stretch starts before this one ends by the overlap: 1000 ms kept with a 100 ms
    // transition puts the next start at 900.
    out += end - stretch.startMs - overlapAfter[i];
  }
  return placed;
}

double plannedLengthMs(const std::vector<Placed>& placed) {
  return placed.empty() ? 0 : placed.back().outEndMs();
}

std::vector<double> joinLengths(const TestPlan& plan, const std::string& renderOutput) {
  const double frameMs = 1000.0 / 30;
  std::vector<double> lengths;
  // Planned lengths stand unless a note below overrides them, so the result keeps one entry per
  // join, in plan order.
  for (const Join& join : plan.joins) lengths.push_back(join.durationMs);
  const std::regex note(
      "note: the transition at ([0-9.]+) s was (left out|shortened from [0-9.]+ ms to ([0-9.]+) "
      "ms)");
  for (std::sregex_iterator it(renderOutput.begin(), renderOutput.end(), note), end; it != end;
       ++it) {
    const double atMs = std::stod((*it)[1]) * 1000;
    // Group 3 takes part only in the "shortened" wording; for "left out" it is unmatched and the
    // length is 0.
    const double length = (*it)[3].matched ? std::stod((*it)[3]) : 0;
    for (std::size_t i = 0; i < plan.joins.size(); ++i) {
      // Notes name a transition by its time, not its index. The 1 ms tolerance absorbs rounding in
      // the printed seconds, and randomPlan's boundaries are at least 40 ms apart, so neighbours
      // are not confused.
      if (std::abs(joinAtMs(plan, plan.joins[i]) - atMs) < 1) {
        // The note's figure is rounded text, so it is put back on the frame grid: 267 ms is 8.01
        // frames, hence 8 frames or 266.67 ms.
        lengths[i] = std::round(length / frameMs) * frameMs;
      }
    }
  }
  return lengths;
}

json renderRequest(const std::string& source, const std::string& output, const TestPlan& plan,
                   double sourceMs) {
  json steps = json::array();
  for (const Stretch& stretch : plan.stretches) {
    steps.push_back({{"type", "keep"}, {"range", range(stretch.startMs, stretch.endMs)}});
  }
  for (const Join& join : plan.joins) {
    // At the boundary's output time, counted as the editor counts it: by the keeps' lengths.
    double atMs = 0;
    for (std::size_t i = 0; i <= join.after; ++i) {
      atMs += plan.stretches[i].endMs - plan.stretches[i].startMs;
    }
    steps.push_back({{"type", "transition"},
                     {"atMs", atMs},
                     {"kind", join.kind},
                     {"durationMs", join.durationMs}});
  }
  return {{"inputPath", source},
          {"outputPath", output},
          {"plan",
           {{"id", "plan-1"},
            {"projectId", "desktop"},
            {"versionId", "v1"},
            {"parentVersionId", nullptr},
            {"steps", std::move(steps)},
            {"renderPreset", "custom"},
            {"createdAt", "1970-01-01T00:00:00.000Z"}}},
          {"render", {{"preset", "custom"}, {"quality", "1080p"}, {"proxy", true}}},
          {"sourceDurationSec", sourceMs / 1000},
          {"sourceDimensions", {{"width", 160}, {"height", 90}}}};
}

TestPlan randomPlan(std::uint32_t seed, double sourceMs) {
  // The order of draws is part of what a seed means: adding, removing or moving one changes the
  // plans that existing seeds give.
  Draw draw(seed);
  TestPlan plan;
  const int source = static_cast<int>(sourceMs);
  const int count = draw.between(2, 12);
  int position = draw.between(0, 1500);
  // Stopping 40 ms before the end leaves room for the shortest stretch even after the clamp below.
  // The first position can be 1500, so sourceMs must exceed 1540 to guarantee the stretch that
  // back() relies on.
  for (int i = 0; i < count && position < source - 40; ++i) {
    int length = 0;
    switch (draw.between(0, 2)) {
      case 0:
        length = draw.between(40, 300);
        break;
      case 1:
        length = draw.between(300, 1500);
        break;
      default:
        length = draw.between(1500, 5000);
        break;
    }
    length = std::min(length, source - position);
    plan.stretches.push_back({double(position), double(position + length)});
    // One time in four the next stretch starts exactly where this one ends, a cut with no gap.
    position += length + (draw.oneIn(4) ? 0 : draw.between(100, 2000));
  }
  // placeStretches cuts this overrun back to sourceMs.
  if (draw.oneIn(4)) plan.stretches.back().endMs = sourceMs + draw.between(1, 3000);

  const char* kinds[] = {"crossfade", "wipe", "slide"};
  // Each is a whole number of frames at 30 fps (100 ms is 3, 2000 ms is 60), so planned lengths
  // already lie on the output's frame grid.
  const int durations[] = {100, 300, 500, 1000, 2000};
  for (std::size_t after = 0; after + 1 < plan.stretches.size(); ++after) {
    if (draw.oneIn(4)) continue;
    // A braced list is evaluated left to right, so the kind is drawn before the duration on every
    // compiler and a seed stays portable.
    plan.joins.push_back({after, kinds[draw.between(0, 2)], double(durations[draw.between(0, 4)])});
  }
  return plan;
}

std::string describePlan(const TestPlan& plan) {
  std::ostringstream text;
  text << "keeps";
  for (const Stretch& stretch : plan.stretches)
    text << " " << stretch.startMs << "-" << stretch.endMs;
  text << "; transitions";
  for (const Join& join : plan.joins) {
    text << " after #" << join.after << " " << join.kind << " " << join.durationMs << " ms";
  }
  return text.str();
}

RenderRun renderWithCap(const std::string& requestPath, int capSeconds) {
  // timeout(1) sends the interrupt crovin-render treats as a cancel, so FFmpeg is ended too;
  // it kills outright 10 s later if that did not end it.
  // A piece cache of the render's own, beside the request: pieces a test left behind would
  // otherwise be reused by the next one, and the user's cache is no place for test pieces.
  const std::string cacheHome =
      (std::filesystem::path(requestPath).parent_path() / "cache").string();
  const ToolRun run = runProgram(
      "env", {"XDG_CACHE_HOME=" + cacheHome, "timeout", "--signal=INT", "--kill-after=10",
              std::to_string(capSeconds), CROVIN_RENDER, "render", requestPath});
  RenderRun result;
  result.status = run.status;
  result.out = run.out;
  result.err = run.err;
  // timeout exits with 124 when the cap ran out, and with 137 (128 + 9) when it had to kill. Any
  // other status counts as finished, a failed render too, so callers must check status as well.
  result.finished = run.status != "exit code: 124" && run.status != "exit code: 137";
  return result;
}

}  // namespace crovin::cli::testing
