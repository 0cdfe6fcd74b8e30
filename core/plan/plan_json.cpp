/*
 * Turns plans into JSON and back. Reading goes from text to a tree, then to the plan, then to its
 * steps, and stops with an error when the plan, its step list or a step has the wrong shape. A
 * single field of the wrong kind is tolerated and left empty or absent. Keys the model does not
 * know travel in extra, which the writers append last, so they survive a read and a write.
 */
#include <string>
#include <utility>

#include "crovin/plan.h"
#include "plan_shape.h"

namespace crovin {

namespace {

// Gives nothing both for an absent key and for a value of another kind, so callers treat the two
// cases alike.
std::optional<double> numberAt(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::optional<std::string> textAt(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

void addExtra(Json& extra, const std::string& key, const Json& value) {
  // The object is created with the first unknown key; appendExtra takes a null extra as nothing to
  // write.
  if (extra.is_null()) extra = Json::object();
  extra[key] = value;
}

void appendExtra(Json& out, const Json& extra) {
  if (!extra.is_object()) return;
  for (const auto& [key, value] : extra.items()) {
    // Fields already written win, so a key in extra can never replace a typed value.
    if (!out.contains(key)) out[key] = value;
  }
}

}  // namespace

Json toJson(const TimeRange& range) {
  Json out = Json::object();
  out["mediaAssetId"] = range.mediaAssetId;
  out["startMs"] = jsonNumber(range.startMs);
  out["endMs"] = jsonNumber(range.endMs);
  return out;
}

Json toJson(const PlanStep& step) {
  Json out = Json::object();
  out["type"] = step.type;
  // Absent fields are left out rather than written as null. If the variant does not own intensity,
  // for example, step.intensity stays unset on reading and the value is written back from extra
  // below.
  if (step.range) out["range"] = toJson(*step.range);
  if (step.intensity) out["intensity"] = jsonNumber(*step.intensity);
  if (step.style) out["style"] = *step.style;
  if (step.text) out["text"] = *step.text;
  if (step.lut) out["lut"] = *step.lut;
  if (step.atMs) out["atMs"] = jsonNumber(*step.atMs);
  if (step.kind) out["kind"] = *step.kind;
  if (step.durationMs) out["durationMs"] = jsonNumber(*step.durationMs);
  appendExtra(out, step.extra);
  return out;
}

Json toJson(const EditPlan& plan) {
  Json out = Json::object();
  out["id"] = plan.id;
  out["projectId"] = plan.projectId;
  out["versionId"] = plan.versionId;
  // Unlike a step's optional fields, this key is written even when there is no parent, as null.
  // The reader takes null as no parent again.
  out["parentVersionId"] = plan.parentVersionId ? Json(*plan.parentVersionId) : Json(nullptr);
  Json steps = Json::array();
  for (const PlanStep& step : plan.steps) steps.push_back(toJson(step));
  out["steps"] = std::move(steps);
  out["renderPreset"] = plan.renderPreset;
  out["createdAt"] = plan.createdAt;
  appendExtra(out, plan.extra);
  return out;
}

namespace {

std::optional<TimeRange> timeRangeFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto start = numberAt(value, "startMs");
  auto end = numberAt(value, "endMs");
  // Both ends are required, because a range with one end could not be laid out. The order of the
  // ends is not checked here; buildSegments drops keeps that run backwards.
  if (!start || !end) return std::nullopt;
  // The asset id is carried but never consulted, so a range without one is still usable.
  return TimeRange{textAt(value, "mediaAssetId").value_or(""), *start, *end};
}

}  // namespace

// Expects an object, which editPlanFromJson checks before calling. It cannot fail: whatever it
// cannot use ends up in extra or is dropped.
PlanStep planStepFromJson(const Json& value) {
  PlanStep step;
  // The type must be known before the loop, since it decides which of the other keys are owned,
  // whatever order they come in.
  step.type = textAt(value, "type").value_or("");
  for (const auto& [key, field] : value.items()) {
    if (key == "type") {
      if (!field.is_string()) addExtra(step.extra, key, field);
      continue;
    }
    // Everything on a step that its variant does not own goes to `extra`.
    if (!stepOwnsKey(step.type, key)) {
      addExtra(step.extra, key, field);
      continue;
    }
    // A variant key of the wrong kind leaves the step without it.
    if (key == "range") {
      step.range = timeRangeFromJson(field);
    } else if (key == "intensity") {
      step.intensity = numberAt(value, "intensity");
    } else if (key == "style") {
      step.style = textAt(value, "style");
    } else if (key == "text") {
      step.text = textAt(value, "text");
    } else if (key == "lut") {
      step.lut = textAt(value, "lut");
    } else if (key == "atMs") {
      step.atMs = numberAt(value, "atMs");
    } else if (key == "kind") {
      step.kind = textAt(value, "kind");
    } else if (key == "durationMs") {
      step.durationMs = numberAt(value, "durationMs");
    }
  }
  return step;
}

Result<EditPlan> editPlanFromJson(const Json& value) {
  if (!value.is_object()) return Result<EditPlan>::fail(kPlanNotObject);
  EditPlan plan;
  for (const auto& [key, field] : value.items()) {
    if (key == "id") {
      plan.id = field.is_string() ? field.get<std::string>() : "";
    } else if (key == "projectId") {
      plan.projectId = field.is_string() ? field.get<std::string>() : "";
    } else if (key == "versionId") {
      plan.versionId = field.is_string() ? field.get<std::string>() : "";
    } else if (key == "parentVersionId") {
      // Any other kind, null included, leaves the plan without a parent.
      if (field.is_string()) plan.parentVersionId = field.get<std::string>();
    } else if (key == "renderPreset") {
      plan.renderPreset = field.is_string() ? field.get<std::string>() : "";
    } else if (key == "createdAt") {
      plan.createdAt = field.is_string() ? field.get<std::string>() : "";
    } else if (key == "steps") {
      // A null step list counts as an empty one, while any other value that is not a list is
      // refused.
      if (field.is_null()) continue;
      if (!field.is_array()) return Result<EditPlan>::fail(kPlanStepsNotList);
      plan.steps.reserve(field.size());
      for (std::size_t i = 0; i < field.size(); ++i) {
        if (!field[i].is_object()) {
          // The index is zero-based. One bad step fails the whole plan, so a caller never gets a
          // plan with steps silently left out.
          return Result<EditPlan>::fail(planStepNotObject(i));
        }
        plan.steps.push_back(planStepFromJson(field[i]));
      }
    } else {
      addExtra(plan.extra, key, field);
    }
  }
  return Result<EditPlan>::ok(std::move(plan));
}

Result<EditPlan> editPlanFromJsonText(std::string_view text) {
  Result<Json> parsed = parseJsonText(text);
  if (!parsed.ok()) return Result<EditPlan>::fail(parsed.error());
  return editPlanFromJson(parsed.value());
}

std::string toJsonText(const EditPlan& plan) { return toJson(plan).dump(); }

}  // namespace crovin
