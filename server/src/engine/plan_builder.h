#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "crovin/plan.h"
#include "crovin/templates.h"
#include "engine/audio_analysis.h"
#include "engine/command_reader.h"
#include "transcription/speech_recogniser.h"

namespace crovin::server {

// The pacing of the four built-in styles comes from the edit core, the same table the editor
// shows, so a template means the same thing on both sides.
using crovin::PacingRules;
using crovin::StyleTemplate;

// Everything the plan is made from: the request, the file's facts and what analysis found.
struct PlanInputs {
  std::string mediaId;
  std::optional<std::string> projectId;
  double durationMs = 0;
  AudioEnvelope envelope;  // empty when the file has no audio
  std::vector<double> sceneChangesMs;
  std::vector<TranscriptWord> words;  // recognised speech, for captions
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

// An edit plan with `modelUsed` (the engine and what it understood) among its extra keys.
EditPlan buildPlan(const CommandIntent& intent, const PlanInputs& inputs);

}  // namespace crovin::server
