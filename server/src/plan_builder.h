#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "command_reader.h"

namespace crovin::server {

// The pacing of the four built-in styles (the same table the editor carries).
struct PacingRules {
  double avgShotDurationSec = 0;
  double cutFrequency = 0;
  double silenceGapMs = 0;
  double zoomIntensity = 1;
  double brollDensity = 0;
  std::string captionStyle;
  std::array<double, 8> energyCurve{};
};

struct StyleTemplate {
  std::string id;
  std::string renderPreset;
  PacingRules rules;
};

const std::vector<StyleTemplate>& styleTemplates();
const StyleTemplate* findStyleTemplate(const std::string& id);

struct TimedWord {
  std::string text;
  double startMs = 0;
  double endMs = 0;
};

// Everything the plan is made from: the request, the file's facts and what analysis found.
struct PlanInputs {
  std::string mediaId;
  std::optional<std::string> projectId;
  double durationMs = 0;
  AudioEnvelope envelope;  // empty when the file has no audio
  std::vector<double> sceneChangesMs;
  std::vector<TimedWord> words;  // recognised speech, for captions
  std::string planId;
  std::string versionId;
  std::string createdAt;
};

// What the engine wants analysed before it can build the plan.
struct AnalysisNeeds {
  bool audio = false;
  bool scenes = false;
  bool speech = false;
};

AnalysisNeeds analysisNeeds(const CommandIntent& intent);

struct BuiltPlan {
  nlohmann::json plan;  // an EditPlan with `modelUsed` beside its keys
};

BuiltPlan buildPlan(const CommandIntent& intent, const PlanInputs& inputs);

// The engine's name as `modelUsed` shows it.
inline constexpr const char* kEngineName = "crovin-rules-1 (offline)";

}  // namespace crovin::server
