#pragma once

#include <array>
#include <string>
#include <vector>

#include "crovin/json.h"

// The built-in editing styles offered as a starting point for an AI command.
namespace crovin {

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
  std::string thumbnail;
  std::string renderPreset;
  PacingRules rules;
};

// The four templates, in the order the editor shows them.
const std::vector<StyleTemplate>& styleTemplates();

Json toJson(const StyleTemplate& styleTemplate);

}  // namespace crovin
