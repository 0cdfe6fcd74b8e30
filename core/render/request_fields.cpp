/*
 * Turns the loosely typed values that a reader found into a RenderRequest or a single error text.
 * requestFromFields walks the fields in a fixed order and passes the scalars to a Problems object,
 * which hands back a typed value or a placeholder and remembers the first complaint. A wrong root,
 * plan or render object returns at once, while scalar faults wait for the next any() check, so the
 * order of the calls decides which error is reported.
 */
#include "request_fields.h"

#include <cmath>
#include <utility>

namespace crovin {

namespace {

bool present(ValueKind kind) { return kind != ValueKind::absent && kind != ValueKind::null; }
bool present(const FoundValue& value) { return present(value.kind); }

// Collects the first problem, in the request's words; later values are still read, as they
// cannot make an earlier problem go away.
class Problems {
 public:
  bool any() const { return !first_.empty(); }
  const std::string& first() const { return first_; }

  // The prefix keeps first_ non-empty even for an empty message, so any() can use emptiness as its
  // test.
  void add(const std::string& message) {
    if (first_.empty()) first_ = "render request: " + message;
  }

  // Absent and null fail here too, since only the kind text passes. The empty string returned
  // after a problem does not reach the caller, because requestFromFields tests any() before it
  // returns the request.
  std::string text(FoundValue& value, const char* key) {
    if (value.kind == ValueKind::text) return std::move(value.text);
    add(std::string(key) + " must be text");
    return {};
  }

  // Optional values may also be null, which reads as absent.
  std::optional<std::string> optionalText(FoundValue& value, const char* key) {
    if (!present(value)) return std::nullopt;
    if (value.kind == ValueKind::text) return std::move(value.text);
    add(std::string(key) + " must be text when present");
    return std::nullopt;
  }

  std::optional<double> optionalNumber(const FoundValue& value, const char* key) {
    if (!present(value)) return std::nullopt;
    if (value.kind == ValueKind::number) return value.number;
    add(std::string(key) + " must be a number when present");
    return std::nullopt;
  }

  bool optionalFlag(const FoundValue& value, const char* key) {
    // An absent flag and one of the wrong kind both give false, but only the second leaves a
    // problem behind.
    if (!present(value)) return false;
    if (value.kind == ValueKind::flag) return value.flag;
    add(std::string(key) + " must be true or false when present");
    return false;
  }

  // A frame side: a whole number of pixels. Sizes are held as int, so absurd values are
  // refused here rather than overflowing later.
  int pixels(const FoundValue& value, const char* key) {
    constexpr double kLargestSide = 1000000;
    if (value.kind != ValueKind::number) {
      add(std::string("sourceDimensions.") + key + " must be a number");
      return 0;
    }
    // The range is written as a negated test so that NaN, which fails both comparisons, is refused
    // as well. 1919.5 fails the floor test and 1e300 the upper limit, so the cast below is exact
    // and cannot overflow.
    if (!(value.number >= 0 && value.number <= kLargestSide) ||
        std::floor(value.number) != value.number) {
      add(std::string("sourceDimensions.") + key +
          " must be a whole number of pixels from 0 to 1000000");
      return 0;
    }
    return static_cast<int>(value.number);
  }

 private:
  std::string first_;
};

}  // namespace

Result<RenderRequest> requestFromFields(RequestFields fields) {
  using Outcome = Result<RenderRequest>;
  if (fields.root != ValueKind::object) return Outcome::fail("render request must be an object");
  Problems problems;
  RenderRequest request;
  request.inputPath = problems.text(fields.inputPath, "inputPath");
  request.outputPath = problems.text(fields.outputPath, "outputPath");
  // Without this check the returns for the plan and render objects below would hide an earlier
  // fault in a path.
  if (problems.any()) return Outcome::fail(problems.first());

  // There are two layers here: an empty optional means no plan was found, while a filled one may
  // still hold the reader's error.
  if (!fields.plan) return Outcome::fail("render request: plan is required");
  if (!fields.plan->ok()) return Outcome::fail("render request: " + fields.plan->error());
  request.plan = std::move(fields.plan->value());

  if (fields.render != ValueKind::object) {
    return Outcome::fail("render request: render must be an object");
  }
  request.render.preset = problems.text(fields.preset, "preset");
  request.render.quality = problems.text(fields.quality, "quality");
  request.render.fps = problems.optionalNumber(fields.fps, "fps");
  request.render.burnCaptions = problems.optionalFlag(fields.burnCaptions, "burnCaptions");
  request.render.proxy = problems.optionalFlag(fields.proxy, "proxy");

  request.sourceDurationSec =
      problems.optionalNumber(fields.sourceDurationSec, "sourceDurationSec");
  if (present(fields.sourceDimensions)) {
    if (fields.sourceDimensions != ValueKind::object) {
      problems.add("sourceDimensions must be an object with width and height");
    } else {
      // Inside the object both sides are required, as an absent side is not a number. Width is
      // read in its own statement first, so it is the one named when both are bad.
      const int width = problems.pixels(fields.width, "width");
      const int height = problems.pixels(fields.height, "height");
      request.sourceDimensions = OutputSize{width, height};
    }
  }
  request.assPath = problems.optionalText(fields.assPath, "assPath");
  if (problems.any()) return Outcome::fail(problems.first());
  return Outcome::ok(std::move(request));
}

}  // namespace crovin
