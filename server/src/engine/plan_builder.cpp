#include "engine/plan_builder.h"

#include <algorithm>
#include <cmath>

namespace crovin::server {

namespace {
// Below this level a 10 ms window counts as silent.
constexpr double kSilenceThresholdDb = -40.0;
// Shortest stretch worth keeping or cutting: anything shorter is a blip, not an edit.
constexpr double kMinPieceMs = 200.0;
// Pauses the engine tightens when it did not understand the command.
constexpr double kFallbackGapMs = 700.0;

const StyleTemplate* findStyleTemplate(const std::string& id) {
  for (const auto& t : crovin::styleTemplates()) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// The engine's name as `modelUsed` shows it.
constexpr const char* kEngineName = "crovin-rules-1 (offline)";

PacingRules defaultRules() {
  PacingRules rules;
  rules.avgShotDurationSec = 4;
  rules.cutFrequency = 0.4;
  rules.silenceGapMs = 400;
  rules.zoomIntensity = 1.25;
  rules.brollDensity = 0;
  rules.captionStyle = "clean";
  rules.energyCurve = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  return rules;
}

struct Piece {
  double startMs;
  double endMs;
  double zoom = 1;             // 1: no zoom step for this piece
  bool joinsPrevious = false;  // continues the source right after the previous piece
  double length() const { return endMs - startMs; }
};

double round3(double value) { return std::round(value * 1000.0) / 1000.0; }
double wholeMs(double value) { return std::round(value); }

TimeRange range(const PlanInputs& in, double startMs, double endMs) {
  return {in.mediaId, wholeMs(startMs), wholeMs(endMs)};
}

// The kept stretches: the whole file minus pauses longer than `gapMs`, each pause shortened by a
// margin on both sides so the words around it keep their first and last sounds.
std::vector<Piece> keepsWithoutPauses(const PlanInputs& in, double gapMs) {
  const double margin = std::clamp(gapMs * 0.3, 60.0, 150.0);
  std::vector<Piece> keeps;
  double cursor = 0;
  for (const TimeSpan& pause : findSilences(in.envelope, kSilenceThresholdDb, gapMs)) {
    const double cutStart = pause.startMs <= 0 ? 0 : pause.startMs + margin;
    const double cutEnd = pause.endMs >= in.durationMs ? in.durationMs : pause.endMs - margin;
    if (cutEnd - cutStart < 80.0) continue;
    if (cutStart - cursor >= kMinPieceMs) keeps.push_back({cursor, cutStart});
    cursor = std::max(cursor, cutEnd);
  }
  if (in.durationMs - cursor >= kMinPieceMs) keeps.push_back({cursor, in.durationMs});
  if (keeps.empty()) keeps.push_back({0, in.durationMs});  // all silent: keep it as it is
  return keeps;
}

// Highlights: cut the kept material into shots of the style's length and keep the liveliest
// share of them, in their original order.
std::vector<Piece> liveliestShots(const PlanInputs& in, const std::vector<Piece>& keeps,
                                  const PacingRules& rules) {
  const double shotMs = std::max(1000.0, rules.avgShotDurationSec * 1000.0);
  std::vector<Piece> shots;
  for (const Piece& keep : keeps) {
    // A shot ends at a scene change or after the style's shot length, whichever comes first.
    double start = keep.startMs;
    while (keep.endMs - start >= kMinPieceMs) {
      double end = std::min(keep.endMs, start + shotMs);
      for (double change : in.sceneChangesMs) {
        if (change > start + kMinPieceMs && change < end) {
          end = change;
          break;
        }
      }
      shots.push_back({start, end});
      start = end;
    }
  }
  if (shots.size() <= 2 || in.envelope.levelsDb.empty()) return keeps;
  const auto keepCount = static_cast<size_t>(
      std::max(2.0, std::ceil(static_cast<double>(shots.size()) * (1.0 - rules.cutFrequency))));
  std::vector<size_t> order(shots.size());
  for (size_t i = 0; i < shots.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return meanLevelDb(in.envelope, {shots[a].startMs, shots[a].endMs}) >
           meanLevelDb(in.envelope, {shots[b].startMs, shots[b].endMs});
  });
  order.resize(std::min(keepCount, order.size()));
  std::sort(order.begin(), order.end());
  std::vector<Piece> chosen;
  for (size_t index : order) chosen.push_back(shots[index]);
  return chosen;
}

// Energy of the style's curve at a point of the output (eight equal parts).
double energyAt(const PacingRules& rules, double fraction) {
  const auto part = static_cast<size_t>(std::clamp(fraction, 0.0, 0.999) * 8.0);
  return rules.energyCurve[part];
}

// Punch-ins at the loudest moments: each becomes a piece of its own so the zoom covers just that
// moment (a zoom applies to every segment its range touches).
std::vector<Piece> addZooms(const PlanInputs& in, const std::vector<Piece>& pieces,
                            const PacingRules& rules, size_t& zoomCount) {
  double outputMs = 0;
  for (const Piece& p : pieces) outputMs += p.length();
  const double shotMs = std::max(1000.0, rules.avgShotDurationSec * 1000.0);
  const auto wanted = static_cast<size_t>(std::max(1.0, std::floor(outputMs / (shotMs * 2.0))));
  const double zoomLength = std::clamp(shotMs * 0.35, 700.0, 1500.0);

  std::vector<Piece> result;
  zoomCount = 0;
  std::vector<double> chosenPeaks;
  for (const LoudPeak& peak : findLoudPeaks(in.envelope, shotMs)) {
    if (chosenPeaks.size() >= wanted) break;
    chosenPeaks.push_back(peak.timeMs);
  }
  std::sort(chosenPeaks.begin(), chosenPeaks.end());

  double outputPosition = 0;
  for (const Piece& piece : pieces) {
    Piece rest = piece;
    for (double peak : chosenPeaks) {
      if (peak < rest.startMs || peak >= rest.endMs) continue;
      double zoomStart = std::max(rest.startMs, peak - zoomLength * 0.35);
      double zoomEnd = std::min(rest.endMs, zoomStart + zoomLength);
      // Never leave a sliver before or after the punch-in.
      if (zoomStart - rest.startMs < kMinPieceMs) zoomStart = rest.startMs;
      if (rest.endMs - zoomEnd < kMinPieceMs) zoomEnd = rest.endMs;
      if (zoomEnd - zoomStart < kMinPieceMs) continue;
      const double fraction =
          outputMs > 0 ? (outputPosition + (zoomStart - piece.startMs)) / outputMs : 0;
      const double intensity = std::clamp(
          round3(1.0 + (rules.zoomIntensity - 1.0) * (0.6 + 0.4 * energyAt(rules, fraction))), 1.0,
          3.0);
      if (zoomStart > rest.startMs) {
        result.push_back({rest.startMs, zoomStart, 1, rest.joinsPrevious});
        rest.joinsPrevious = true;
      }
      result.push_back({zoomStart, zoomEnd, intensity, rest.joinsPrevious});
      ++zoomCount;
      rest = {zoomEnd, rest.endMs, 1, true};
      if (rest.length() <= 0) break;
    }
    if (rest.length() > 0) result.push_back(rest);
    outputPosition += piece.length();
  }
  return result;
}

// Caption lines of up to six words or 2.5 s, each inside the one piece that holds it (a caption
// is cut off at the end of the segment that holds its start).
std::vector<PlanStep> captionSteps(const PlanInputs& in, const std::vector<Piece>& pieces,
                                   const std::string& style) {
  std::vector<PlanStep> steps;
  for (const Piece& piece : pieces) {
    std::vector<const TranscriptWord*> line;
    auto flush = [&] {
      if (line.empty()) return;
      std::string text;
      for (const TranscriptWord* w : line) text += (text.empty() ? "" : " ") + w->text;
      const double start = std::max(piece.startMs, line.front()->startMs);
      const double end = std::min(piece.endMs, line.back()->endMs);
      if (end > start) {
        steps.push_back(captionStep(range(in, start, end), style, text));
      }
      line.clear();
    };
    for (const TranscriptWord& word : in.words) {
      const double middle = (word.startMs + word.endMs) / 2;
      if (middle < piece.startMs || middle >= piece.endMs) continue;
      if (!line.empty() && (line.size() >= 6 || word.endMs - line.front()->startMs > 2500)) flush();
      line.push_back(&word);
    }
    flush();
  }
  return steps;
}

std::string joinLabels(const std::vector<std::string>& labels) {
  std::string text;
  for (const auto& label : labels) text += (text.empty() ? "" : ", ") + label;
  return text;
}
bool understoodNothing(const CommandIntent& intent) { return intent.understood.empty(); }

bool wantsCuts(const CommandIntent& intent) {
  return intent.templateId || intent.removeSilences || intent.jumpCuts || intent.highlights ||
         understoodNothing(intent);
}

bool wantsZoom(const CommandIntent& intent) {
  return !intent.noZoom && (intent.zoom || intent.templateId.has_value());
}

std::string captionStyleFor(const CommandIntent& intent, const PacingRules& rules) {
  if (intent.captionStyle) return *intent.captionStyle;
  if (intent.captions || intent.templateId) return rules.captionStyle;
  return "none";
}
}  // namespace

AnalysisNeeds analysisNeeds(const CommandIntent& intent) {
  const PacingRules rules =
      intent.templateId ? findStyleTemplate(*intent.templateId)->rules : defaultRules();
  AnalysisNeeds needs;
  needs.audio = wantsCuts(intent) || wantsZoom(intent);
  needs.speech = captionStyleFor(intent, rules) != "none";
  needs.scenes = intent.highlights;
  return needs;
}

EditPlan buildPlan(const CommandIntent& intent, const PlanInputs& in) {
  const StyleTemplate* style = intent.templateId ? findStyleTemplate(*intent.templateId) : nullptr;
  const PacingRules rules = style ? style->rules : defaultRules();
  std::vector<std::string> notes = intent.understood;

  // 1. What to keep.
  std::vector<Piece> pieces;
  if (wantsCuts(intent) && !in.envelope.levelsDb.empty()) {
    double gap = understoodNothing(intent) ? kFallbackGapMs : rules.silenceGapMs;
    if (intent.jumpCuts) gap = std::min(gap, 250.0);
    pieces = keepsWithoutPauses(in, gap);
    if (intent.highlights) pieces = liveliestShots(in, pieces, rules);
    if (understoodNothing(intent)) notes.push_back("command not understood: tightened long pauses");
  } else {
    pieces.push_back({0, in.durationMs});
  }
  for (size_t i = 1; i < pieces.size(); ++i) {
    pieces[i].joinsPrevious = std::abs(pieces[i].startMs - pieces[i - 1].endMs) < 1.0;
  }

  // 2. Punch-ins at loud moments.
  if (wantsZoom(intent) && !in.envelope.levelsDb.empty()) {
    PacingRules zoomRules = rules;
    if (!style) zoomRules.zoomIntensity = defaultRules().zoomIntensity;
    size_t zoomCount = 0;
    pieces = addZooms(in, pieces, zoomRules, zoomCount);
  }

  EditPlan plan;
  std::vector<PlanStep>& steps = plan.steps;
  for (const Piece& piece : pieces)
    steps.push_back(keepStep(range(in, piece.startMs, piece.endMs)));
  for (const Piece& piece : pieces) {
    if (piece.zoom > 1.0) {
      steps.push_back(zoomStep(range(in, piece.startMs, piece.endMs), piece.zoom));
    }
  }

  // 3. A look over the whole file.
  std::optional<std::string> look = intent.look;
  if (!look && intent.templateId == std::optional<std::string>("cinematic_trailer")) {
    look = "cinematic";
  }
  if (look) {
    steps.push_back(gradeStep(range(in, 0, in.durationMs), *look));
  }

  // 4. Captions from the recognised speech.
  const std::string captionStyle = captionStyleFor(intent, rules);
  if (captionStyle != "none") {
    const auto captions = captionSteps(in, pieces, captionStyle);
    if (captions.empty()) notes.push_back("no speech recognised for captions");
    steps.insert(steps.end(), captions.begin(), captions.end());
  }

  // 5. Transitions where the source jumps (not inside a stretch split only for a zoom).
  if (intent.transitions) {
    double position = 0;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
      position += wholeMs(pieces[i].endMs) - wholeMs(pieces[i].startMs);
      if (pieces[i + 1].joinsPrevious) continue;
      const double shortest = std::min(pieces[i].length(), pieces[i + 1].length());
      const double duration = std::floor(std::min(400.0, shortest * 0.4));
      if (duration < 100) continue;
      steps.push_back(
          transitionStep(position, intent.transitionKind.value_or("crossfade"), duration));
    }
  }

  std::string preset = "youtube_16_9";
  if (style) preset = style->renderPreset;
  if (intent.renderPreset) preset = *intent.renderPreset;

  plan.id = in.planId;
  plan.projectId = in.projectId.value_or("");
  plan.versionId = in.versionId;
  plan.renderPreset = preset;
  plan.createdAt = in.createdAt;
  plan.extra = Json::object();
  plan.extra["modelUsed"] =
      std::string(kEngineName) + (notes.empty() ? "" : ": " + joinLabels(notes));
  return plan;
}

}  // namespace crovin::server
