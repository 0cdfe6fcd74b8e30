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
// to show or hear).
struct Placed {
  double inStartMs = 0;
  double inEndMs = 0;
  double outStartMs = 0;
};

std::vector<Placed> placeStretches(const TestPlan& plan, double sourceMs);
double plannedLengthMs(const TestPlan& plan, double sourceMs);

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
  std::string err;
};

// `crovin-render render` on the request, ended (as Ctrl-C ends it) if it runs past
// `capSeconds`: a render that never ends is a failure to report, not a test that hangs.
RenderRun renderWithCap(const std::string& requestPath, int capSeconds);

}  // namespace crovin::cli::testing
