#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crovin/json.h"
#include "crovin/result.h"

// The edit plan: a version-stamped list of timed steps over one source file.
namespace crovin {

// Texts of the enumerations. They are kept as texts in the records because values from
// outside may hold other texts, which each consumer treats in its own documented way.
namespace step_type {
inline constexpr const char* kCut = "cut";
inline constexpr const char* kKeep = "keep";
inline constexpr const char* kZoom = "zoom";
inline constexpr const char* kCaption = "caption";
inline constexpr const char* kGrade = "grade";
inline constexpr const char* kTransition = "transition";
}  // namespace step_type

// The keys each step variant owns besides `type`, in the order the JSON form writes them.
// Reading a plan, reading a render request and validatePlan all take the variants from here.
struct StepVariant {
  const char* type;
  const char* keys[3];  // unused places are null
};
inline constexpr StepVariant kStepVariants[] = {
    {step_type::kCut, {"range"}},
    {step_type::kKeep, {"range"}},
    {step_type::kZoom, {"range", "intensity"}},
    {step_type::kCaption, {"range", "style", "text"}},
    {step_type::kGrade, {"range", "lut"}},
    {step_type::kTransition, {"atMs", "kind", "durationMs"}},
};

// The variant of a step type; none for a type outside the model.
const StepVariant* stepVariant(std::string_view type);
// Whether a step of `type` owns `key` (never for a type outside the model).
bool stepOwnsKey(std::string_view type, std::string_view key);

inline constexpr const char* kCaptionStyles[] = {"none", "clean", "kinetic", "glass_liquid"};
inline constexpr const char* kRenderPresets[] = {"youtube_16_9", "shorts_9_16", "tiktok_9_16",
                                                 "custom"};
inline constexpr const char* kTransitionKinds[] = {"crossfade", "wipe", "slide"};

struct TimeRange {
  std::string mediaAssetId;
  double startMs = 0;
  double endMs = 0;
};

// One step of a plan. The variant is chosen by `type`; only the keys of that variant are
// filled, each one absent when the step lacks it (or held a value of the wrong kind).
// A step lacking a key its consumer needs is skipped by that consumer, never an error:
//   cut, keep: range            zoom: range, intensity        caption: range, style
//   grade: range, lut           transition: atMs, kind, durationMs
// A caption without `text` is still rendered, with an empty text.
struct PlanStep {
  std::string type;
  std::optional<TimeRange> range;
  std::optional<double> intensity;
  std::optional<std::string> style;
  std::optional<std::string> text;
  std::optional<std::string> lut;
  std::optional<double> atMs;
  std::optional<std::string> kind;
  std::optional<double> durationMs;
  // Keys that do not belong to the step's variant, as read, in their order (null when none).
  Json extra;
};

struct EditPlan {
  std::string id;
  std::string projectId;
  std::string versionId;
  std::optional<std::string> parentVersionId;
  std::vector<PlanStep> steps;
  std::string renderPreset;
  std::string createdAt;
  // Keys outside the seven of a plan (for example `modelUsed`), as read, in their order.
  Json extra;
};

PlanStep keepStep(TimeRange range);
PlanStep cutStep(TimeRange range);
PlanStep zoomStep(TimeRange range, double intensity);
PlanStep captionStep(TimeRange range, std::string style, std::optional<std::string> text);
PlanStep gradeStep(TimeRange range, std::string lut);
PlanStep transitionStep(double atMs, std::string kind, double durationMs);

// Every rule the plan breaks, one line each ("steps[2].intensity must be from 1 to 3");
// an empty list means the plan conforms. Works on the JSON form because some rules are
// about the JSON itself (a caption `text` of null, a missing `parentVersionId`).
// Keys not listed in the model are ignored.
std::vector<std::string> validatePlan(const Json& plan);
std::vector<std::string> validatePlan(const EditPlan& plan);

// The JSON form. Reading is lenient the way consumers are: keys of the wrong kind are left
// out of the record (the step then lacks that key), unknown keys are kept in `extra`.
// It fails only when the value is not an object, `steps` is present but not a list, or a
// step is not an object.
Json toJson(const TimeRange& range);
Json toJson(const PlanStep& step);
Json toJson(const EditPlan& plan);
PlanStep planStepFromJson(const Json& value);  // value must be an object
Result<EditPlan> editPlanFromJson(const Json& value);
Result<EditPlan> editPlanFromJsonText(std::string_view text);
std::string toJsonText(const EditPlan& plan);

}  // namespace crovin
