#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Edit plans for the render tests, built as the editor builds them (keeps in source order,
// transitions at the output time of a boundary), with where each kept stretch should land.
namespace crovin::cli::testing {

struct Stretch {
  double startMs = 0;
  double endMs = 0;
};

// A transition at the boundary after stretch `after`.
struct Join {
  std::size_t after = 0;
  std::string kind;
  double durationMs = 0;
};

struct TestPlan {
  std::vector<Stretch> stretches;
  std::vector<Join> joins;
};

// One kept stretch on the output timeline, cut to the source's end (there is nothing past it
// to show or hear). A transition overlaps the end of one stretch with the start of the next, so
// it takes its length out of the output.
struct Placed {
  double inStartMs = 0;
  double inEndMs = 0;
  double outStartMs = 0;
  double overlapAfterMs = 0;  // the transition into the next stretch
  double outEndMs() const { return outStartMs + inEndMs - inStartMs; }
};

// `joinMs` holds the length each of the plan's joins got (see joinLengths); absent, none.
std::vector<Placed> placeStretches(const TestPlan& plan, double sourceMs,
                                   const std::vector<double>& joinMs = {});
double plannedLengthMs(const std::vector<Placed>& placed);

// The length each join of the plan got in a render: as planned, or as the render's notes say
// when it was shortened to fit its stretches ("... was shortened from 500 ms to 267 ms ...") or
// left out (0). Lengths fall on the output's frame grid.
std::vector<double> joinLengths(const TestPlan& plan, const std::string& renderOutput);

// A request for crovin-render: the source's own frame size and 30 fps, the fast proxy
// encoder, the source's length and size given so nothing is probed.
nlohmann::json renderRequest(const std::string& source, const std::string& output,
                             const TestPlan& plan, double sourceMs);

// A plan with transitions, drawn from `seed` so a failure can be rerun: 2 to 12 stretches of
// 40 ms to 5 s, gaps of none to 2 s, a transition of 100 ms to 2 s at most boundaries
// (neighbouring ones often, longer than a stretch often), and now and then a last stretch
// that runs past the source's end.
TestPlan randomPlan(std::uint32_t seed, double sourceMs);

// The plan as one line, to quote in a failure.
std::string describePlan(const TestPlan& plan);

struct RenderRun {
  bool finished = false;  // false when the time cap ended it
  std::string status;     // crovin-render's exit status text
  std::string out;        // progress lines, then the job's notes
  std::string err;
};

// `crovin-render render` on the request, ended (as Ctrl-C ends it) if it runs past
// `capSeconds`: a render that never ends is a failure to report, not a test that hangs.
RenderRun renderWithCap(const std::string& requestPath, int capSeconds);

}  // namespace crovin::cli::testing
