// Reads a render request straight from its JSON text with the JSON library's event parser,
// without building a JSON tree first. A 10 000-step plan is a megabyte of JSON, and building
// and freeing its tree took more time than compiling it. The result, and every error text, is
// the same as parseJsonText followed by renderRequestFromJson (a test checks both on
// thousands of altered requests).
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "crovin/render_command.h"

namespace crovin {

namespace {

enum class Kind { absent, null, text, number, flag, object, array };

// One value as read: its kind and, for scalars, the value.
struct Slot {
  Kind kind = Kind::absent;
  std::string text;
  double number = 0;
  bool flag = false;
};

struct StepSlots {
  Slot type, intensity, style, text, lut, atMs, kind, durationMs;
  Kind rangeKind = Kind::absent;
  Slot mediaAssetId, startMs, endMs;
};

enum class Frame { root, plan, steps, step, range, render, dims, skip };

struct Position {
  Frame frame;
  std::string key;
  std::size_t index = 0;  // next element index of an array frame
};

class RequestEvents final : public nlohmann::json_sax<Json> {
 public:
  using Integer = Json::number_integer_t;
  using Unsigned = Json::number_unsigned_t;
  using Float = Json::number_float_t;

  bool null() override { return scalar(Slot{Kind::null, {}, 0, false}); }
  bool boolean(bool value) override { return scalar(Slot{Kind::flag, {}, 0, value}); }
  bool number_integer(Integer value) override {
    return scalar(Slot{Kind::number, {}, static_cast<double>(value), false});
  }
  bool number_unsigned(Unsigned value) override {
    return scalar(Slot{Kind::number, {}, static_cast<double>(value), false});
  }
  bool number_float(Float value, const std::string&) override {
    return scalar(Slot{Kind::number, {}, value, false});
  }
  bool string(std::string& value) override {
    return scalar(Slot{Kind::text, std::move(value), 0, false});
  }
  bool binary(Json::binary_t&) override { return scalar(Slot{Kind::object, {}, 0, false}); }

  bool key(std::string& value) override {
    stack_.back().key = std::move(value);
    return true;
  }

  bool start_object(std::size_t) override { return open(Kind::object); }
  bool start_array(std::size_t) override { return open(Kind::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    parseError = error.what();
    return false;
  }

  Result<RenderRequest> request() const;

  std::string parseError;

 private:
  // The slot a scalar or a value of the wrong kind lands in at the current place, if any.
  Slot* slotHere() {
    Position& here = stack_.back();
    const std::string& key = here.key;
    switch (here.frame) {
      case Frame::root:
        if (key == "inputPath") return &inputPath_;
        if (key == "outputPath") return &outputPath_;
        if (key == "sourceDurationSec") return &sourceDurationSec_;
        if (key == "assPath") return &assPath_;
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
        if (key == "preset") return &preset_;
        if (key == "quality") return &quality_;
        if (key == "fps") return &fps_;
        if (key == "burnCaptions") return &burnCaptions_;
        if (key == "proxy") return &proxy_;
        return nullptr;
      case Frame::dims:
        if (key == "width") return &width_;
        if (key == "height") return &height_;
        return nullptr;
      default:
        return nullptr;
    }
  }

  // Records the kind of a value that starts here; returns the frame to read its inside with.
  Frame enter(Kind kind) {
    if (stack_.empty()) {
      rootKind_ = kind;
      return kind == Kind::object ? Frame::root : Frame::skip;
    }
    Position& here = stack_.back();
    const std::string& key = here.key;
    switch (here.frame) {
      case Frame::root:
        if (key == "plan") {
          planKind_ = kind;
          stepsKind_ = Kind::absent;
          steps_.clear();
          stepError_.clear();
          return kind == Kind::object ? Frame::plan : Frame::skip;
        }
        if (key == "render") {
          renderKind_ = kind;
          preset_ = quality_ = fps_ = burnCaptions_ = proxy_ = Slot{};
          return kind == Kind::object ? Frame::render : Frame::skip;
        }
        if (key == "sourceDimensions") {
          dimsKind_ = kind;
          width_ = height_ = Slot{};
          return kind == Kind::object ? Frame::dims : Frame::skip;
        }
        break;
      case Frame::plan:
        if (key == "steps") {
          stepsKind_ = kind;
          steps_.clear();
          stepError_.clear();
          return kind == Kind::array ? Frame::steps : Frame::skip;
        }
        return Frame::skip;
      case Frame::steps: {
        const std::size_t index = here.index++;
        if (kind == Kind::object) {
          step_ = StepSlots{};
          return Frame::step;
        }
        if (stepError_.empty()) {
          stepError_ = "plan step " + std::to_string(index) + " must be an object";
        }
        return Frame::skip;
      }
      case Frame::step:
        if (key == "range") {
          step_.rangeKind = kind;
          step_.mediaAssetId = step_.startMs = step_.endMs = Slot{};
          return kind == Kind::object ? Frame::range : Frame::skip;
        }
        break;
      default:
        break;
    }
    if (Slot* slot = slotHere()) *slot = Slot{kind, {}, 0, false};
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

  bool scalar(Slot value) {
    if (stack_.empty()) {
      rootKind_ = value.kind;
    } else if (atStructuralPlace()) {
      enter(value.kind);
    } else if (Slot* slot = slotHere()) {
      *slot = std::move(value);
    }
    return true;
  }

  bool open(Kind kind) {
    const Frame frame = enter(kind);
    stack_.push_back(Position{frame, {}, 0});
    return true;
  }

  bool close() {
    const Frame frame = stack_.back().frame;
    stack_.pop_back();
    if (frame == Frame::step) steps_.push_back(finishStep());
    return true;
  }

  PlanStep finishStep() const;

  std::vector<Position> stack_;
  Kind rootKind_ = Kind::absent;
  Slot inputPath_, outputPath_, sourceDurationSec_, assPath_;
  Kind planKind_ = Kind::absent;
  Kind stepsKind_ = Kind::absent;
  std::vector<PlanStep> steps_;
  std::string stepError_;
  StepSlots step_;
  Kind renderKind_ = Kind::absent;
  Slot preset_, quality_, fps_, burnCaptions_, proxy_;
  Kind dimsKind_ = Kind::absent;
  Slot width_, height_;
};

std::optional<double> numberOf(const Slot& slot) {
  if (slot.kind != Kind::number) return std::nullopt;
  return slot.number;
}

std::optional<std::string> textOf(const Slot& slot) {
  if (slot.kind != Kind::text) return std::nullopt;
  return slot.text;
}

// The same choice of keys as planStepFromJson: only the keys of the step's variant count.
PlanStep RequestEvents::finishStep() const {
  PlanStep step;
  step.type = step_.type.kind == Kind::text ? step_.type.text : "";
  const auto owns = [&step](const char* key) { return stepOwnsKey(step.type, key); };
  if (owns("range") && step_.rangeKind == Kind::object && step_.startMs.kind == Kind::number &&
      step_.endMs.kind == Kind::number) {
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

// The checks of renderRequestFromJson, in the same order and with the same words.
Result<RenderRequest> RequestEvents::request() const {
  using Outcome = Result<RenderRequest>;
  if (rootKind_ != Kind::object) return Outcome::fail("render request must be an object");
  const std::string prefix = "render request: ";
  std::string error;
  auto fail = [&](const std::string& message) {
    if (error.empty()) error = prefix + message;
  };
  auto text = [&](const Slot& slot, const char* key) {
    if (slot.kind != Kind::text) fail(std::string(key) + " must be text");
    return slot.kind == Kind::text ? slot.text : std::string();
  };
  auto present = [](const Slot& slot) {
    return slot.kind != Kind::absent && slot.kind != Kind::null;
  };

  RenderRequest request;
  request.inputPath = text(inputPath_, "inputPath");
  request.outputPath = text(outputPath_, "outputPath");
  if (!error.empty()) return Outcome::fail(error);

  if (planKind_ == Kind::absent) return Outcome::fail(prefix + "plan is required");
  if (planKind_ != Kind::object) return Outcome::fail(prefix + "plan must be an object");
  if (stepsKind_ != Kind::absent && stepsKind_ != Kind::null && stepsKind_ != Kind::array) {
    return Outcome::fail(prefix + "plan steps must be a list");
  }
  if (!stepError_.empty()) return Outcome::fail(prefix + stepError_);
  request.plan.steps = steps_;

  if (renderKind_ != Kind::object) return Outcome::fail(prefix + "render must be an object");
  request.render.preset = text(preset_, "preset");
  request.render.quality = text(quality_, "quality");
  if (present(fps_)) {
    if (fps_.kind == Kind::number) {
      request.render.fps = fps_.number;
    } else {
      fail("fps must be a number when present");
    }
  }
  for (auto [slot, key, target] :
       {std::tuple{&burnCaptions_, "burnCaptions", &request.render.burnCaptions},
        std::tuple{&proxy_, "proxy", &request.render.proxy}}) {
    if (!present(*slot)) continue;
    if (slot->kind == Kind::flag) {
      *target = slot->flag;
    } else {
      fail(std::string(key) + " must be true or false when present");
    }
  }
  if (present(sourceDurationSec_)) {
    if (sourceDurationSec_.kind == Kind::number) {
      request.sourceDurationSec = sourceDurationSec_.number;
    } else {
      fail("sourceDurationSec must be a number when present");
    }
  }
  if (dimsKind_ != Kind::absent && dimsKind_ != Kind::null) {
    if (dimsKind_ != Kind::object) {
      fail("sourceDimensions must be an object with width and height");
    } else {
      auto pixels = [&](const Slot& slot, const char* key) {
        if (slot.kind != Kind::number) {
          fail(std::string("sourceDimensions.") + key + " must be a number");
          return 0;
        }
        if (!(slot.number >= 0 && slot.number <= 1000000) ||
            std::floor(slot.number) != slot.number) {
          fail(std::string("sourceDimensions.") + key +
               " must be a whole number of pixels from 0 to 1000000");
          return 0;
        }
        return static_cast<int>(slot.number);
      };
      const int width = pixels(width_, "width");
      const int height = pixels(height_, "height");
      request.sourceDimensions = OutputSize{width, height};
    }
  }
  if (present(assPath_)) {
    if (assPath_.kind == Kind::text) {
      request.assPath = assPath_.text;
    } else {
      fail("assPath must be text when present");
    }
  }
  if (!error.empty()) return Outcome::fail(error);
  return Outcome::ok(std::move(request));
}

}  // namespace

Result<RenderRequest> renderRequestFromJsonText(std::string_view text) {
  if (std::optional<std::string> problem = jsonDepthProblem(text)) {
    return Result<RenderRequest>::fail(*problem);
  }
  RequestEvents events;
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &events);
  if (!parsed) return Result<RenderRequest>::fail(events.parseError);
  return events.request();
}

}  // namespace crovin
