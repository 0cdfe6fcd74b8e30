// Reads a render request straight from its JSON text with the JSON library's event parser,
// without building a JSON tree first. A 10 000-step plan is a megabyte of JSON, and building
// and freeing its tree took more time than compiling it. It gathers the same RequestFields as
// the tree reader and leaves the checks to requestFromFields, so the result, and every error
// text, is the same as parseJsonText followed by renderRequestFromJson (a test checks both on
// thousands of altered requests).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crovin/render_command.h"
#include "plan/plan_shape.h"
#include "request_fields.h"

namespace crovin {

namespace {

// The raw values of the step being read, including those of its range. They wait here because keys
// may come in any order, and which of them count depends on the type, which may come last.
struct StepSlots {
  FoundValue type, intensity, style, text, lut, atMs, kind, durationMs;
  ValueKind rangeKind = ValueKind::absent;
  FoundValue mediaAssetId, startMs, endMs;
};

// Tells which keys matter inside an open object or list. Anything opened inside a skip frame is a
// skip frame too, so ignored content can nest without touching the fields.
enum class Frame { root, plan, steps, step, range, render, dims, skip };

// One open object or list. The key is the latest one read in it and stays in place while its value
// is read, so it still names that value when a nested object opens.
struct Position {
  Frame frame;
  std::string key;
  std::size_t index = 0;  // next element index of an array frame
};

// Each event is interpreted by the top of the stack: scalars go through scalar(), objects and
// lists through open() and close(). Every callback but parse_error returns true, so wrong kinds
// never stop the parse; they are recorded and judged in request().
class RequestEvents final : public nlohmann::json_sax<Json> {
 public:
  using Integer = Json::number_integer_t;
  using Unsigned = Json::number_unsigned_t;
  using Float = Json::number_float_t;

  bool null() override { return scalar(FoundValue{ValueKind::null, {}, 0, false}); }
  bool boolean(bool value) override { return scalar(FoundValue{ValueKind::flag, {}, 0, value}); }
  // Whole numbers become doubles, as foundAt does with get<double>, so both readers hand over the
  // same value.
  bool number_integer(Integer value) override {
    return scalar(FoundValue{ValueKind::number, {}, static_cast<double>(value), false});
  }
  bool number_unsigned(Unsigned value) override {
    return scalar(FoundValue{ValueKind::number, {}, static_cast<double>(value), false});
  }
  bool number_float(Float value, const std::string&) override {
    return scalar(FoundValue{ValueKind::number, {}, value, false});
  }
  bool string(std::string& value) override {
    return scalar(FoundValue{ValueKind::text, std::move(value), 0, false});
  }
  // JSON text has no binary values, but the interface requires this callback; the kind matches the
  // default case of kindOf.
  bool binary(Json::binary_t&) override {
    return scalar(FoundValue{ValueKind::object, {}, 0, false});
  }

  // A key only comes inside an open object, so the stack is not empty here.
  bool key(std::string& value) override {
    stack_.back().key = std::move(value);
    return true;
  }

  bool start_object(std::size_t) override { return open(ValueKind::object); }
  bool start_array(std::size_t) override { return open(ValueKind::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Returning false makes sax_parse stop and return false; the message is kept for the caller.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    parseError = error.what();
    return false;
  }

  // Call it once, after a successful parse: it moves the gathered steps and fields out.
  Result<RenderRequest> request() {
    fields_.plan = plan();
    return requestFromFields(std::move(fields_));
  }

  std::string parseError;

 private:
  // The slot a scalar or a value of the wrong kind lands in at the current place, if any.
  FoundValue* slotHere() {
    // A repeated key finds the same slot, so its last value wins, as it does in a tree. Keys that
    // hold an expected object or list are not here; enter() handles them.
    Position& here = stack_.back();
    const std::string& key = here.key;
    switch (here.frame) {
      case Frame::root:
        if (key == "inputPath") return &fields_.inputPath;
        if (key == "outputPath") return &fields_.outputPath;
        if (key == "sourceDurationSec") return &fields_.sourceDurationSec;
        if (key == "assPath") return &fields_.assPath;
        return nullptr;
      case Frame::step:
        if (key == "type") return &step_.type;
        if (key == "intensity") return &step_.intensity;
        if (key == "style") return &step_.style;
        if (key == "text") return &step_.text;
        if (key == "lut") return &step_.lut;
        if (key == "atMs") return &step_.atMs;
        if (key == "kind") return &step_.kind;
        if (key == "durationMs") return &step_.durationMs;
        return nullptr;
      case Frame::range:
        if (key == "mediaAssetId") return &step_.mediaAssetId;
        if (key == "startMs") return &step_.startMs;
        if (key == "endMs") return &step_.endMs;
        return nullptr;
      case Frame::render:
        if (key == "preset") return &fields_.preset;
        if (key == "quality") return &fields_.quality;
        if (key == "fps") return &fields_.fps;
        if (key == "burnCaptions") return &fields_.burnCaptions;
        if (key == "proxy") return &fields_.proxy;
        return nullptr;
      case Frame::dims:
        if (key == "width") return &fields_.width;
        if (key == "height") return &fields_.height;
        return nullptr;
      default:
        return nullptr;
    }
  }

  // Records the kind of a value that starts here; returns the frame to read its inside with.
  Frame enter(ValueKind kind) {
    // An empty stack means this is the top-level value of the text.
    if (stack_.empty()) {
      fields_.root = kind;
      return kind == ValueKind::object ? Frame::root : Frame::skip;
    }
    Position& here = stack_.back();
    const std::string& key = here.key;
    switch (here.frame) {
      case Frame::root:
        if (key == "plan") {
          // A repeated plan replaces the earlier one whole, so its steps and error must go too:
          // with {"steps":[...]} followed by {} the result has no steps.
          planKind_ = kind;
          stepsKind_ = ValueKind::absent;
          steps_.clear();
          stepError_.clear();
          return kind == ValueKind::object ? Frame::plan : Frame::skip;
        }
        if (key == "render") {
          fields_.render = kind;
          // Without this reset, an fps from an earlier render object would survive a later one
          // that has none.
          fields_.preset = fields_.quality = fields_.fps = fields_.burnCaptions = fields_.proxy =
              FoundValue{};
          return kind == ValueKind::object ? Frame::render : Frame::skip;
        }
        if (key == "sourceDimensions") {
          fields_.sourceDimensions = kind;
          fields_.width = fields_.height = FoundValue{};
          return kind == ValueKind::object ? Frame::dims : Frame::skip;
        }
        break;
      case Frame::plan:
        if (key == "steps") {
          stepsKind_ = kind;
          steps_.clear();
          stepError_.clear();
          return kind == ValueKind::array ? Frame::steps : Frame::skip;
        }
        return Frame::skip;
      case Frame::steps: {
        // Objects are counted too, so the index is the place in the list: in [{}, 5] the 5 is
        // reported as index 1.
        const std::size_t index = here.index++;
        if (kind == ValueKind::object) {
          // Clears the slots, or a key missing from this step would keep the value of the previous
          // one.
          step_ = StepSlots{};
          return Frame::step;
        }
        // Only the first bad element is reported; later ones leave the message alone.
        if (stepError_.empty()) {
          stepError_ = planStepNotObject(index);
        }
        return Frame::skip;
      }
      case Frame::step:
        if (key == "range") {
          step_.rangeKind = kind;
          // A repeated range starts afresh, so the start of one is never paired with the end of
          // another.
          step_.mediaAssetId = step_.startMs = step_.endMs = FoundValue{};
          return kind == ValueKind::object ? Frame::range : Frame::skip;
        }
        break;
      default:
        break;
    }
    // An object or list where a scalar is expected, such as "fps": [], leaves its kind in the
    // slot, so the checks see a wrong kind and not a missing key.
    if (FoundValue* slot = slotHere()) *slot = FoundValue{kind, {}, 0, false};
    return Frame::skip;
  }

  // Places where the kind of a value decides how the request reads (an object or list is
  // expected there); enter() records those kinds.
  bool atStructuralPlace() const {
    const Position& here = stack_.back();
    switch (here.frame) {
      case Frame::root:
        return here.key == "plan" || here.key == "render" || here.key == "sourceDimensions";
      case Frame::plan:
        return here.key == "steps";
      case Frame::steps:
        return true;
      case Frame::step:
        return here.key == "range";
      default:
        return false;
    }
  }

  bool scalar(FoundValue value) {
    // This test comes first because the other two branches read the top of the stack.
    if (stack_.empty()) {
      fields_.root = value.kind;
    } else if (atStructuralPlace()) {
      // The returned frame is dropped, as a scalar has no inside. Only the kind is kept: "plan": 5
      // is recorded as a number and the 5 itself is lost.
      enter(value.kind);
    } else if (FoundValue* slot = slotHere()) {
      *slot = std::move(value);
    }
    return true;
  }

  bool open(ValueKind kind) {
    // Must run before the push, since it reads the key and index of the enclosing frame. Ignored
    // containers are pushed as well, so that each close() pops its own frame.
    const Frame frame = enter(kind);
    stack_.push_back(Position{frame, {}, 0});
    return true;
  }

  bool close() {
    const Frame frame = stack_.back().frame;
    stack_.pop_back();
    // Only now are all keys of the step known. Closing its range pops a range frame and adds
    // nothing, so steps are appended once each, in document order.
    if (frame == Frame::step) steps_.push_back(finishStep());
    return true;
  }

  PlanStep finishStep() const;

  // The plan as editPlanFromJson reads it, without the keys other than `steps`.
  std::optional<Result<EditPlan>> plan() {
    using Outcome = Result<EditPlan>;
    // No plan key gives an empty optional, which the tree reader also leaves for a missing key; a
    // null plan fails as not an object.
    if (planKind_ == ValueKind::absent) return std::nullopt;
    if (planKind_ != ValueKind::object) return Outcome::fail(kPlanNotObject);
    // Missing or null steps are accepted and give a plan with an empty list.
    if (stepsKind_ != ValueKind::absent && stepsKind_ != ValueKind::null &&
        stepsKind_ != ValueKind::array) {
      return Outcome::fail(kPlanStepsNotList);
    }
    if (!stepError_.empty()) return Outcome::fail(stepError_);
    EditPlan plan;
    plan.steps = std::move(steps_);
    return Outcome::ok(std::move(plan));
  }

  std::vector<Position> stack_;
  RequestFields fields_;
  ValueKind planKind_ = ValueKind::absent;
  ValueKind stepsKind_ = ValueKind::absent;
  std::vector<PlanStep> steps_;
  std::string stepError_;
  // One set of slots is enough because steps cannot nest: inside a step, only its range is read
  // and other containers are skipped.
  StepSlots step_;
};

// A wrong kind reads as unset, not as an error: "atMs": "5" leaves the step without atMs.
std::optional<double> numberOf(const FoundValue& slot) {
  if (slot.kind != ValueKind::number) return std::nullopt;
  return slot.number;
}

// An empty string still counts as a set value, unlike a missing or non-text one.
std::optional<std::string> textOf(const FoundValue& slot) {
  if (slot.kind != ValueKind::text) return std::nullopt;
  return slot.text;
}

// The same choice of keys as planStepFromJson: only the keys of the step's variant count.
PlanStep RequestEvents::finishStep() const {
  PlanStep step;
  // Set before any call of owns, which looks at step.type through its reference. A type that is
  // missing or not text becomes the empty string.
  step.type = step_.type.kind == ValueKind::text ? step_.type.text : "";
  const auto owns = [&step](const char* key) { return stepOwnsKey(step.type, key); };
  // A range needs both ends as numbers: startMs 1000 with endMs "2000" gives no range at all. A
  // missing mediaAssetId does not prevent it and becomes an empty string.
  if (owns("range") && step_.rangeKind == ValueKind::object &&
      step_.startMs.kind == ValueKind::number && step_.endMs.kind == ValueKind::number) {
    step.range = TimeRange{textOf(step_.mediaAssetId).value_or(""), step_.startMs.number,
                           step_.endMs.number};
  }
  if (owns("intensity")) step.intensity = numberOf(step_.intensity);
  if (owns("style")) step.style = textOf(step_.style);
  if (owns("text")) step.text = textOf(step_.text);
  if (owns("lut")) step.lut = textOf(step_.lut);
  if (owns("atMs")) step.atMs = numberOf(step_.atMs);
  if (owns("kind")) step.kind = textOf(step_.kind);
  if (owns("durationMs")) step.durationMs = numberOf(step_.durationMs);
  return step;
}

}  // namespace

Result<RenderRequest> renderRequestFromJsonText(std::string_view text) {
  // Runs before the parser, so a text with a depth problem fails with that message and no event is
  // handled.
  if (std::optional<std::string> problem = jsonDepthProblem(text)) {
    return Result<RenderRequest>::fail(*problem);
  }
  RequestEvents events;
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &events);
  // Only parse_error returns false, so parseError has been filled in whenever this branch is
  // taken.
  if (!parsed) return Result<RenderRequest>::fail(events.parseError);
  return events.request();
}

}  // namespace crovin
