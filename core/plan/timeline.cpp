/*
 * Turns a plan into segments of the source placed one after another on the output, then answers
 * questions about them. buildSegments comes first, and the other steps take its list: captions are
 * moved from source time to output time, zooms and grades are picked by overlap, and transitions
 * are snapped to segment boundaries. The bulk lookups go through lowestRankHits and must use the
 * same comparisons as their one-at-a-time counterparts. Where several steps compete for a zoom or
 * grade, the first in plan order wins; for a transition, the last does.
 */
#include "crovin/timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "crovin/numbers.h"
#include "first_hit.h"

namespace crovin {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An open segment ends at infinity, so the comparisons below need no special case for it.
double segmentEnd(const Segment& segment) { return segment.inEndMs.value_or(kInfinity); }

// Like Span, but the end may be absent, for a source of unknown length.
struct OpenSpan {
  double startMs = 0;
  std::optional<double> endMs;
};

// Callers dereference range and intensity without another check once this holds.
bool isZoomUsable(const PlanStep& step) {
  return step.type == step_type::kZoom && step.range && step.intensity;
}

bool isGradeUsable(const PlanStep& step) {
  return step.type == step_type::kGrade && step.range && step.lut;
}

// Index of the first usable step overlapping each segment, or absent.
template <class Usable>
std::vector<std::optional<std::size_t>> firstOverlappingSteps(const EditPlan& plan,
                                                              const std::vector<Segment>& segments,
                                                              Usable usable) {
  std::vector<detail::RankedInterval> ranges;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const PlanStep& step = plan.steps[i];
    // The rank is the step's index in the plan, so the lowest rank is the first step in plan order
    // and a hit can index plan.steps directly.
    if (usable(step)) ranges.push_back({step.range->startMs, step.range->endMs, i});
  }
  std::vector<detail::IntervalQuery> queries;
  queries.reserve(segments.size());
  for (const Segment& segment : segments)
    queries.push_back({segment.inStartMs, segmentEnd(segment)});
  // False makes the start comparison strict, as in overlapsSegment; passing true would let a step
  // that begins exactly at a segment's end apply to it.
  return detail::lowestRankHits(ranges, queries, false);
}

}  // namespace

// Walks the cuts by start and keeps the gaps. With a length of 10000, cuts 2000-3000 and 2500-4000
// leave 0-2000 and 4000-10000. Cuts beyond the length can yield an empty or backward span, which
// buildSegments drops.
std::vector<Span> complementCuts(std::vector<Span> cuts, double lengthMs) {
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const Span& a, const Span& b) { return a.startMs < b.startMs; });
  std::vector<Span> kept;
  double cursor = 0;
  for (const Span& cut : cuts) {
    if (cut.startMs > cursor) kept.push_back({cursor, std::min(cut.startMs, lengthMs)});
    // The maximum matters when a cut lies inside an earlier one: the cursor must not move back and
    // bring cut material into the result.
    cursor = std::max(cursor, cut.endMs);
  }
  if (cursor < lengthMs) kept.push_back({cursor, lengthMs});
  return kept;
}

std::vector<Segment> buildSegments(const EditPlan& plan, std::optional<double> sourceDurationSec) {
  std::optional<double> lengthMs;
  if (sourceDurationSec) lengthMs = roundHalfUp(*sourceDurationSec * 1000);

  std::vector<Span> keeps;
  std::vector<Span> cuts;
  for (const PlanStep& step : plan.steps) {
    if (!step.range) continue;
    if (step.type == step_type::kKeep) keeps.push_back({step.range->startMs, step.range->endMs});
    if (step.type == step_type::kCut) cuts.push_back({step.range->startMs, step.range->endMs});
  }

  std::vector<OpenSpan> chosen;
  // Any keep step makes the cuts irrelevant. Keeps are sorted but not merged, so 0-2000 and
  // 1000-3000 play the shared second twice and fill 4000 ms of output.
  if (!keeps.empty()) {
    std::stable_sort(keeps.begin(), keeps.end(),
                     [](const Span& a, const Span& b) { return a.startMs < b.startMs; });
    for (const Span& keep : keeps) chosen.push_back({keep.startMs, keep.endMs});
  } else if (!cuts.empty() && lengthMs) {
    for (const Span& kept : complementCuts(std::move(cuts), *lengthMs)) {
      chosen.push_back({kept.startMs, kept.endMs});
    }
  } else {
    chosen.push_back({0, lengthMs});
  }

  std::vector<Segment> segments;
  segments.reserve(chosen.size());
  double position = 0;
  for (const OpenSpan& span : chosen) {
    // Drops empty and backward spans, and the negated form also drops an end that is NaN. The
    // result can be an empty list, for instance when one cut covers the whole source.
    if (span.endMs && !(*span.endMs > span.startMs)) continue;
    segments.push_back({span.startMs, span.endMs, position});
    // Keeps 1000-3000 and 5000-6000 therefore start at 0 and 2000 on the output. An open span
    // arises only as the sole entry, so nothing is ever placed after it.
    if (span.endMs) position += *span.endMs - span.startMs;
  }
  return segments;
}

std::optional<Span> mapCaptionRange(double startMs, double endMs,
                                    const std::vector<Segment>& segments) {
  for (const Segment& segment : segments) {
    const double end = segmentEnd(segment);
    // The start is inclusive and the end exclusive, so a caption starting right where two
    // adjoining segments meet belongs to the later one. A caption whose start was cut away is not
    // shown, even if its end lies in a kept segment.
    if (segment.inStartMs <= startMs && startMs < end) {
      // A segment taking 5000-8000 to output 2000 moves a caption at 6000-9000 to 3000-5000: its
      // tail is clipped at the segment's end.
      return Span{segment.outStartMs + (startMs - segment.inStartMs),
                  segment.outStartMs + (std::min(endMs, end) - segment.inStartMs)};
    }
  }
  return std::nullopt;
}

std::vector<CaptionEvent> mapCaptions(const EditPlan& plan, const std::vector<Segment>& segments) {
  std::vector<const PlanStep*> captions;
  // The pointers refer into plan.steps, which stays unchanged for the whole call.
  for (const PlanStep& step : plan.steps) {
    if (step.type == step_type::kCaption && step.range && step.style && *step.style != "none") {
      captions.push_back(&step);
    }
  }
  // The holding segment of each caption start: the first in list order that contains it.
  std::vector<detail::RankedInterval> held;
  held.reserve(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    held.push_back({segments[i].inStartMs, segmentEnd(segments[i]), i});
  }
  std::vector<detail::IntervalQuery> starts;
  starts.reserve(captions.size());
  for (const PlanStep* step : captions)
    starts.push_back({step->range->startMs, step->range->startMs});
  // A query with equal ends and an inclusive start asks which segment contains that moment, the
  // same test as in mapCaptionRange. The two must stay in step.
  const auto holders = detail::lowestRankHits(held, starts, true);

  std::vector<CaptionEvent> events;
  events.reserve(captions.size());
  for (std::size_t c = 0; c < captions.size(); ++c) {
    // Holders are in the order of captions, so c indexes both, and the events come out in plan
    // order rather than by time.
    if (!holders[c]) continue;
    const PlanStep& step = *captions[c];
    const Segment& segment = segments[*holders[c]];
    const double s = step.range->startMs;
    const double e = std::min(step.range->endMs, segmentEnd(segment));
    events.push_back({segment.outStartMs + (s - segment.inStartMs),
                      segment.outStartMs + (e - segment.inStartMs), step.text.value_or(""),
                      *step.style});
  }
  return events;
}

// Ranges that only touch do not overlap: 1000-2000 misses a segment starting at 2000.
bool overlapsSegment(double startMs, double endMs, const Segment& segment) {
  return startMs < segmentEnd(segment) && endMs > segment.inStartMs;
}

double zoomForSegment(const EditPlan& plan, const Segment& segment) {
  for (const PlanStep& step : plan.steps) {
    if (isZoomUsable(step) && overlapsSegment(step.range->startMs, step.range->endMs, segment)) {
      return *step.intensity;
    }
  }
  // An intensity of 1 means no zoom; zoomsForSegments falls back to the same value.
  return 1;
}

std::optional<std::string> gradeForSegment(const EditPlan& plan, const Segment& segment) {
  for (const PlanStep& step : plan.steps) {
    if (isGradeUsable(step) && overlapsSegment(step.range->startMs, step.range->endMs, segment)) {
      return step.lut;
    }
  }
  return std::nullopt;
}

std::vector<double> zoomsForSegments(const EditPlan& plan, const std::vector<Segment>& segments) {
  std::vector<double> zooms;
  zooms.reserve(segments.size());
  for (const auto& hit : firstOverlappingSteps(plan, segments, isZoomUsable)) {
    zooms.push_back(hit ? *plan.steps[*hit].intensity : 1.0);
  }
  return zooms;
}

std::vector<std::optional<std::string>> gradesForSegments(const EditPlan& plan,
                                                          const std::vector<Segment>& segments) {
  std::vector<std::optional<std::string>> grades;
  grades.reserve(segments.size());
  for (const auto& hit : firstOverlappingSteps(plan, segments, isGradeUsable)) {
    grades.push_back(hit ? plan.steps[*hit].lut : std::nullopt);
  }
  return grades;
}

namespace {

struct Boundary {
  std::size_t index;
  double timeMs;
};

// The output time at the end of every segment that has a following one (a segment running to
// the end of the source has no known end and so no boundary).
std::vector<Boundary> segmentBoundaries(const std::vector<Segment>& segments) {
  std::vector<Boundary> boundaries;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const Segment& segment = segments[i];
    if (!segment.inEndMs) continue;
    // For a list from buildSegments this equals the next segment's outStartMs.
    boundaries.push_back({i, segment.outStartMs + *segment.inEndMs - segment.inStartMs});
  }
  return boundaries;
}

}  // namespace

std::vector<PlanStep> transitionsAtBoundaries(const std::vector<Segment>& segments,
                                              const std::string& kind, double durationMs) {
  std::vector<PlanStep> steps;
  for (const Boundary& boundary : segmentBoundaries(segments)) {
    PlanStep step;
    step.type = step_type::kTransition;
    // The time comes from the same boundary list that placeTransitions searches, so the steps
    // match when both are given the same segments.
    step.atMs = boundary.timeMs;
    step.kind = kind;
    step.durationMs = durationMs;
    steps.push_back(std::move(step));
  }
  return steps;
}

TransitionMap placeTransitions(const EditPlan& plan, const std::vector<Segment>& segments) {
  const std::vector<Boundary> boundaries = segmentBoundaries(segments);
  bool ascending = true;
  for (std::size_t i = 1; i < boundaries.size(); ++i) {
    // Equal times still count as ascending; one step back is enough to rule out the binary search.
    if (boundaries[i].timeMs < boundaries[i - 1].timeMs) ascending = false;
  }

  // The first boundary within 1 ms of atMs. Segment lists built here have rising boundary
  // times, so a binary search finds it; any other list is searched in order.
  auto firstMatch = [&](double atMs) -> const Boundary* {
    if (ascending) {
      // Skips the boundaries more than 1 ms before atMs. With boundaries 2000 and 5000, atMs
      // 2000.6 stops at 2000 and matches, while 2002 stops at 5000, which is too far away, so
      // nothing matches.
      auto it = std::partition_point(boundaries.begin(), boundaries.end(),
                                     [&](const Boundary& b) { return b.timeMs - atMs < -1; });
      if (it != boundaries.end() && std::fabs(it->timeMs - atMs) <= 1) return &*it;
      return nullptr;
    }
    for (const Boundary& boundary : boundaries) {
      if (std::fabs(boundary.timeMs - atMs) <= 1) return &boundary;
    }
    return nullptr;
  };

  TransitionMap placed;
  for (const PlanStep& step : plan.steps) {
    if (step.type != step_type::kTransition || !step.atMs || !step.kind || !step.durationMs) {
      continue;
    }
    if (const Boundary* boundary = firstMatch(*step.atMs)) {
      // A later step on the same boundary replaces an earlier one. The boundary's own time is
      // stored, not the step's, which removes the up to 1 ms of difference.
      placed[boundary->index] = TransitionPoint{*step.kind, *step.durationMs, boundary->timeMs};
    }
  }
  return placed;
}

// Joins each run of neighbouring deleted words into one cut, pauses between them included: deleted
// words at 400-600 and 700-900 give one cut of 400-900. Indices past the last word have no effect.
std::vector<PlanStep> mergeTranscriptCuts(const std::vector<TranscriptWord>& words,
                                          const std::set<std::size_t>& deletedIndices,
                                          const std::string& mediaAssetId) {
  std::vector<PlanStep> cuts;
  std::size_t i = 0;
  while (i < words.size()) {
    if (deletedIndices.count(i) == 0) {
      ++i;
      continue;
    }
    const double startMs = words[i].startMs;
    double endMs = words[i].endMs;
    while (i + 1 < words.size() && deletedIndices.count(i + 1) != 0) {
      ++i;
      // Takes the largest end in the run, since a word may end before the one ahead of it does.
      endMs = std::max(endMs, words[i].endMs);
    }
    cuts.push_back(cutStep(TimeRange{mediaAssetId, startMs, endMs}));
    ++i;
  }
  return cuts;
}

Json toJson(const Segment& segment) {
  Json out = Json::object();
  out["inStartMs"] = jsonNumber(segment.inStartMs);
  // An open segment has no inEndMs key, which tells the reader that it runs to the end of the
  // source.
  if (segment.inEndMs) out["inEndMs"] = jsonNumber(*segment.inEndMs);
  out["outStartMs"] = jsonNumber(segment.outStartMs);
  return out;
}

Json toJson(const CaptionEvent& event) {
  Json out = Json::object();
  out["startMs"] = jsonNumber(event.startMs);
  out["endMs"] = jsonNumber(event.endMs);
  out["text"] = event.text;
  out["style"] = event.style;
  return out;
}

Json toJson(const TransitionPoint& point) {
  Json out = Json::object();
  out["kind"] = point.kind;
  out["durationMs"] = jsonNumber(point.durationMs);
  out["atMs"] = jsonNumber(point.atMs);
  return out;
}

}  // namespace crovin
