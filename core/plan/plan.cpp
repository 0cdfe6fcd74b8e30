/*
 * Builds plan steps and looks up, in the kStepVariants table, which keys a step type owns. Each
 * builder fills the fields its type needs and leaves the other optional ones unset, so toJson
 * omits them. The JSON reader relies on stepOwnsKey to sort a step's keys into typed fields and
 * extra.
 */
#include "crovin/plan.h"

#include <utility>

namespace crovin {

namespace {

PlanStep stepWithRange(const char* type, TimeRange range) {
  PlanStep step;
  step.type = type;
  step.range = std::move(range);
  return step;
}

}  // namespace

const StepVariant* stepVariant(std::string_view type) {
  for (const StepVariant& variant : kStepVariants) {
    if (type == variant.type) return &variant;
  }
  return nullptr;
}

bool stepOwnsKey(std::string_view type, std::string_view key) {
  const StepVariant* variant = stepVariant(type);
  // An unknown type owns no key, so the reader keeps everything on such a step in extra.
  if (!variant) return false;
  for (const char* owned : variant->keys) {
    // Null entries in the key list must be skipped, because comparing a string_view with a null
    // pointer is undefined.
    if (owned && key == owned) return true;
  }
  return false;
}

PlanStep keepStep(TimeRange range) { return stepWithRange(step_type::kKeep, std::move(range)); }

PlanStep cutStep(TimeRange range) { return stepWithRange(step_type::kCut, std::move(range)); }

PlanStep zoomStep(TimeRange range, double intensity) {
  PlanStep step = stepWithRange(step_type::kZoom, std::move(range));
  step.intensity = intensity;
  return step;
}

PlanStep captionStep(TimeRange range, std::string style, std::optional<std::string> text) {
  PlanStep step = stepWithRange(step_type::kCaption, std::move(range));
  step.style = std::move(style);
  step.text = std::move(text);
  return step;
}

PlanStep gradeStep(TimeRange range, std::string lut) {
  PlanStep step = stepWithRange(step_type::kGrade, std::move(range));
  step.lut = std::move(lut);
  return step;
}

// A transition sits at one moment, so it gets atMs and no range.
PlanStep transitionStep(double atMs, std::string kind, double durationMs) {
  PlanStep step;
  step.type = step_type::kTransition;
  step.atMs = atMs;
  step.kind = std::move(kind);
  step.durationMs = durationMs;
  return step;
}

}  // namespace crovin
