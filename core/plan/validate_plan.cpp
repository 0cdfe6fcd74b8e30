/*
 * Checks an edit plan held as JSON and returns one message for each broken rule it finds, so an
 * empty list means the plan passed. validatePlan goes through the top-level keys in a fixed order
 * and hands the entries of steps one at a time to a Checker, which looks up the step's type and
 * then applies the rule of each key that type owns. The messages gather in one list in the order
 * found, and a bad value does not stop the checks of the keys after it. Keys that no rule names
 * are ignored.
 */
#include <string>
#include <utility>
#include <vector>

#include "crovin/plan.h"

namespace crovin {

namespace {

template <std::size_t N>
bool isOneOf(const Json& value, const char* const (&allowed)[N]) {
  // The type is tested first because get_ref needs a value that really holds a string.
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  for (const char* candidate : allowed) {
    if (text == candidate) return true;
  }
  return false;
}

template <std::size_t N>
std::string listOf(const char* const (&allowed)[N]) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) out += (i ? ", " : "") + std::string(allowed[i]);
  return out;
}

std::string listOfTypes() {
  std::string out;
  for (const StepVariant& variant : kStepVariants) {
    // Built from the same table that step() looks types up in, so the message names the types that
    // table holds.
    out += (out.empty() ? "" : ", ") + std::string(variant.type);
  }
  return out;
}

class Checker {
 public:
  // The rule brings its own leading space: "steps[2].type" and " is required" join into one
  // sentence.
  void fail(const std::string& path, const std::string& rule) { problems_.push_back(path + rule); }

  // Returns the value when the key is present, or reports it missing.
  const Json* required(const Json& object, const char* key, const std::string& path) {
    auto found = object.find(key);
    if (found == object.end()) {
      fail(path + key, " is required");
      return nullptr;
    }
    // A key that holds null counts as present, so the caller's type check decides about it. The
    // pointer leads into the object and is good only while that object lives unchanged.
    return &*found;
  }

  void text(const Json& object, const char* key, const std::string& path) {
    const Json* value = required(object, key, path);
    if (value && !value->is_string()) fail(path + key, " must be text");
  }

  // Null means the problem is already reported, whether the key is missing or of the wrong type.
  // Callers can then test the range of a non-null result, and one key gets one message.
  const Json* number(const Json& object, const char* key, const std::string& path) {
    const Json* value = required(object, key, path);
    if (!value) return nullptr;
    if (!value->is_number()) {
      fail(path + key, " must be a number");
      return nullptr;
    }
    return value;
  }

  template <std::size_t N>
  void oneOf(const Json& object, const char* key, const std::string& path,
             const char* const (&allowed)[N]) {
    const Json* value = required(object, key, path);
    if (value && !isOneOf(*value, allowed)) fail(path + key, " must be one of " + listOf(allowed));
  }

  void timeRange(const Json& step, const std::string& path) {
    const Json* range = required(step, "range", path);
    if (!range) return;
    // Extends the prefix for the nested keys, so a message reads "steps[0].range.startMs must be
    // at least 0".
    const std::string inner = path + "range.";
    if (!range->is_object()) {
      fail(path + "range", " must be an object");
      return;
    }
    text(*range, "mediaAssetId", inner);
    if (const Json* start = number(*range, "startMs", inner); start && start->get<double>() < 0) {
      fail(inner + "startMs", " must be at least 0");
    }
    if (const Json* end = number(*range, "endMs", inner); end && end->get<double>() <= 0) {
      fail(inner + "endMs", " must be greater than 0");
    }
  }

  void step(const Json& step, const std::string& path) {
    if (!step.is_object()) {
      // The path ends in the dot meant for a key. With no key to name it is cut off: "steps[2]."
      // becomes "steps[2]". The path must therefore not be empty.
      fail(path.substr(0, path.size() - 1), " must be an object");
      return;
    }
    const Json* type = required(step, "type", path);
    if (!type) return;
    const StepVariant* variant = stepVariant(type->is_string() ? type->get<std::string>() : "");
    if (!variant) {
      fail(path + "type", " must be one of " + listOfTypes());
      // Without a known type there is no list of keys to check, so the step gets this one message.
      return;
    }
    for (const char* key : variant->keys) {
      // An entry of the variant's key list may be null and is passed over.
      if (key) variantKey(step, key, path);
    }
  }

  // The rule of one key a step variant owns.
  void variantKey(const Json& step, const std::string& key, const std::string& path) {
    // A key that matches no branch is accepted without a check, so a key added to the variant
    // table needs a branch here too.
    if (key == "range") {
      timeRange(step, path);
    } else if (key == "intensity") {
      const Json* intensity = number(step, "intensity", path);
      // Both ends are allowed and fractions pass: 1, 2.5 and 3 are accepted, 3.5 is not.
      if (intensity && (intensity->get<double>() < 1 || intensity->get<double>() > 3)) {
        fail(path + "intensity", " must be from 1 to 3");
      }
    } else if (key == "style") {
      oneOf(step, "style", path, kCaptionStyles);
    } else if (key == "text") {
      // The text may be left out, but when present it is text (null is not).
      if (auto text = step.find("text"); text != step.end() && !text->is_string()) {
        fail(path + "text", " must be text when present");
      }
    } else if (key == "lut") {
      text(step, "lut", path);
    } else if (key == "atMs") {
      if (const Json* at = number(step, "atMs", path); at && at->get<double>() < 0) {
        fail(path + "atMs", " must be at least 0");
      }
    } else if (key == "kind") {
      oneOf(step, "kind", path, kTransitionKinds);
    } else if (key == "durationMs") {
      if (const Json* length = number(step, "durationMs", path);
          length && length->get<double>() <= 0) {
        fail(path + "durationMs", " must be greater than 0");
      }
    }
  }

  // Moves the list out, so this is the last call on a Checker.
  std::vector<std::string> take() { return std::move(problems_); }

 private:
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> validatePlan(const Json& plan) {
  Checker check;
  if (!plan.is_object()) {
    check.fail("plan", " must be an object");
    return check.take();
  }
  check.text(plan, "id", "");
  check.text(plan, "projectId", "");
  check.text(plan, "versionId", "");
  // The key must be there even when there is no parent: null is accepted, leaving it out is not.
  if (const Json* parent = check.required(plan, "parentVersionId", "");
      parent && !parent->is_string() && !parent->is_null()) {
    check.fail("parentVersionId", " must be text or null");
  }
  if (const Json* steps = check.required(plan, "steps", "")) {
    if (!steps->is_array()) {
      check.fail("steps", " must be a list");
    } else {
      for (std::size_t i = 0; i < steps->size(); ++i) {
        // The third entry gets the prefix "steps[2].", with the dot that step() relies on.
        check.step((*steps)[i], "steps[" + std::to_string(i) + "].");
      }
    }
  }
  check.oneOf(plan, "renderPreset", "", kRenderPresets);
  check.text(plan, "createdAt", "");
  return check.take();
}

// Goes through the JSON form so that both kinds of plan meet the same rules.
std::vector<std::string> validatePlan(const EditPlan& plan) { return validatePlan(toJson(plan)); }

}  // namespace crovin
