/*
 * Holds the built-in style templates as a constant table and writes one out as JSON, with the
 * pacing values nested under rules.
 */
#include "crovin/templates.h"

namespace crovin {

namespace {

StyleTemplate makeTemplate(const char* id, const char* renderPreset, PacingRules rules) {
  // The id doubles as the thumbnail name, so renaming a template changes both.
  return StyleTemplate{id, id, renderPreset, std::move(rules)};
}

}  // namespace

const std::vector<StyleTemplate>& styleTemplates() {
  // Built on the first call and shared from then on, so the returned reference stays valid. The
  // rules are filled by position and must follow the field order of PacingRules: story_vlog's 4,
  // 0.5, 350, 1.35 and 0.35 are the average shot in seconds, cut frequency, silence gap in
  // milliseconds, zoom intensity and b-roll density. Swapping two numbers would still compile.
  static const std::vector<StyleTemplate> templates = {
      makeTemplate("story_vlog", "youtube_16_9",
                   {4, 0.5, 350, 1.35, 0.35, "kinetic", {0.4, 0.55, 0.5, 0.7, 0.65, 0.85, 0.8, 1}}),
      makeTemplate("cinematic_trailer", "youtube_16_9",
                   {2.8, 0.65, 200, 1.2, 0.2, "kinetic", {0.3, 0.4, 0.6, 0.55, 0.75, 0.7, 0.9, 1}}),
      makeTemplate("clean_short", "shorts_9_16",
                   {5, 0.35, 500, 1.1, 0.1, "clean", {0.5, 0.5, 0.55, 0.5, 0.6, 0.55, 0.6, 0.55}}),
      makeTemplate(
          "podcast_longform", "youtube_16_9",
          {8, 0.2, 250, 1.05, 0.05, "clean", {0.5, 0.55, 0.5, 0.55, 0.5, 0.55, 0.5, 0.55}}),
  };
  return templates;
}

Json toJson(const StyleTemplate& styleTemplate) {
  const PacingRules& rules = styleTemplate.rules;
  Json curve = Json::array();
  // Writes all eight levels in order, including any that a shorter initializer left at zero.
  for (double level : rules.energyCurve) curve.push_back(jsonNumber(level));
  Json rulesJson = Json::object();
  rulesJson["avgShotDurationSec"] = jsonNumber(rules.avgShotDurationSec);
  rulesJson["cutFrequency"] = jsonNumber(rules.cutFrequency);
  rulesJson["silenceGapMs"] = jsonNumber(rules.silenceGapMs);
  rulesJson["zoomIntensity"] = jsonNumber(rules.zoomIntensity);
  rulesJson["brollDensity"] = jsonNumber(rules.brollDensity);
  rulesJson["captionStyle"] = rules.captionStyle;
  rulesJson["energyCurve"] = std::move(curve);
  Json out = Json::object();
  out["id"] = styleTemplate.id;
  out["thumbnail"] = styleTemplate.thumbnail;
  out["renderPreset"] = styleTemplate.renderPreset;
  out["rules"] = std::move(rulesJson);
  return out;
}

}  // namespace crovin
