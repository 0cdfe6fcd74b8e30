#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crovin/plan.h"

// Lays a plan's keep and cut steps out on the output timeline and answers, per segment and
// per boundary, which zoom, grade, transition and captions apply.
namespace crovin {

struct Segment {
  double inStartMs = 0;
  std::optional<double> inEndMs;  // absent: to the end of the source
  double outStartMs = 0;
};

struct Span {
  double startMs = 0;
  double endMs = 0;
};

struct CaptionEvent {
  double startMs = 0;
  double endMs = 0;
  std::string text;
  std::string style;
};

struct TransitionPoint {
  std::string kind;
  double durationMs = 0;
  double atMs = 0;
};

// Boundary i is the end of segment i, where segment i + 1 begins.
using TransitionMap = std::map<std::size_t, TransitionPoint>;

struct TranscriptWord {
  std::string text;
  double startMs = 0;
  double endMs = 0;
};

std::vector<Segment> buildSegments(const EditPlan& plan, std::optional<double> sourceDurationSec);
std::vector<Span> complementCuts(std::vector<Span> cuts, double lengthMs);
std::vector<CaptionEvent> mapCaptions(const EditPlan& plan, const std::vector<Segment>& segments);
std::optional<Span> mapCaptionRange(double startMs, double endMs,
                                    const std::vector<Segment>& segments);
double zoomForSegment(const EditPlan& plan, const Segment& segment);
std::optional<std::string> gradeForSegment(const EditPlan& plan, const Segment& segment);
bool overlapsSegment(double startMs, double endMs, const Segment& segment);
TransitionMap placeTransitions(const EditPlan& plan, const std::vector<Segment>& segments);
// One transition step of the given kind and length on every boundary between consecutive
// segments, at the output time placeTransitions matches it to.
std::vector<PlanStep> transitionsAtBoundaries(const std::vector<Segment>& segments,
                                              const std::string& kind, double durationMs);
std::vector<PlanStep> mergeTranscriptCuts(const std::vector<TranscriptWord>& words,
                                          const std::set<std::size_t>& deletedIndices,
                                          const std::string& mediaAssetId);

// zoomForSegment and gradeForSegment for every segment at once, in O(n log n); the results
// equal the per-segment answers. The command builder uses these so long plans stay fast.
std::vector<double> zoomsForSegments(const EditPlan& plan, const std::vector<Segment>& segments);
std::vector<std::optional<std::string>> gradesForSegments(const EditPlan& plan,
                                                          const std::vector<Segment>& segments);

Json toJson(const Segment& segment);
Json toJson(const CaptionEvent& event);
Json toJson(const TransitionPoint& point);

}  // namespace crovin
