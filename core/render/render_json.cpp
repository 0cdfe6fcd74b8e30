#include <cmath>
#include <utility>

#include "crovin/render_command.h"

namespace crovin {

namespace {

// Reads the keys of a request, stopping at the first one that is missing or of the wrong
// kind. Optional keys may also be null, which reads as absent.
class RequestReader {
 public:
  explicit RequestReader(std::string prefix) : prefix_(std::move(prefix)) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  std::string text(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
      fail(std::string(key) + " must be text");
      return {};
    }
    return found->get<std::string>();
  }

  std::optional<std::string> optionalText(const Json& object, const char* key) {
    const Json* value = optional(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) {
      fail(std::string(key) + " must be text when present");
      return std::nullopt;
    }
    return value->get<std::string>();
  }

  std::optional<double> optionalNumber(const Json& object, const char* key) {
    const Json* value = optional(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) {
      fail(std::string(key) + " must be a number when present");
      return std::nullopt;
    }
    return value->get<double>();
  }

  bool optionalFlag(const Json& object, const char* key) {
    const Json* value = optional(object, key);
    if (!value) return false;
    if (!value->is_boolean()) {
      fail(std::string(key) + " must be true or false when present");
      return false;
    }
    return value->get<bool>();
  }

  // A frame side: a whole number of pixels. Sizes are held as int, so absurd values are
  // refused here rather than overflowing later.
  int pixels(const Json& object, const char* key) {
    constexpr double kLargestSide = 1000000;
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
      fail(std::string("sourceDimensions.") + key + " must be a number");
      return 0;
    }
    const double value = found->get<double>();
    if (!(value >= 0 && value <= kLargestSide) || std::floor(value) != value) {
      fail(std::string("sourceDimensions.") + key +
           " must be a whole number of pixels from 0 to 1000000");
      return 0;
    }
    return static_cast<int>(value);
  }

  void fail(const std::string& message) {
    if (error_.empty()) error_ = prefix_ + message;
  }

 private:
  static const Json* optional(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
  }

  std::string prefix_;
  std::string error_;
};

}  // namespace

Result<RenderRequest> renderRequestFromJson(const Json& value) {
  using Outcome = Result<RenderRequest>;
  if (!value.is_object()) return Outcome::fail("render request must be an object");
  RequestReader read("render request: ");
  RenderRequest request;
  request.inputPath = read.text(value, "inputPath");
  request.outputPath = read.text(value, "outputPath");
  if (read.failed()) return Outcome::fail(read.error());

  auto plan = value.find("plan");
  if (plan == value.end()) return Outcome::fail("render request: plan is required");
  Result<EditPlan> parsedPlan = editPlanFromJson(*plan);
  if (!parsedPlan.ok()) return Outcome::fail("render request: " + parsedPlan.error());
  request.plan = std::move(parsedPlan.value());

  auto render = value.find("render");
  if (render == value.end() || !render->is_object()) {
    return Outcome::fail("render request: render must be an object");
  }
  request.render.preset = read.text(*render, "preset");
  request.render.quality = read.text(*render, "quality");
  request.render.fps = read.optionalNumber(*render, "fps");
  request.render.burnCaptions = read.optionalFlag(*render, "burnCaptions");
  request.render.proxy = read.optionalFlag(*render, "proxy");

  request.sourceDurationSec = read.optionalNumber(value, "sourceDurationSec");
  if (auto dims = value.find("sourceDimensions"); dims != value.end() && !dims->is_null()) {
    if (!dims->is_object()) {
      read.fail("sourceDimensions must be an object with width and height");
    } else {
      request.sourceDimensions =
          OutputSize{read.pixels(*dims, "width"), read.pixels(*dims, "height")};
    }
  }
  request.assPath = read.optionalText(value, "assPath");
  if (read.failed()) return Outcome::fail(read.error());
  return Outcome::ok(std::move(request));
}

Json toJson(const RenderRequest& request) {
  Json render = Json::object();
  render["preset"] = request.render.preset;
  render["quality"] = request.render.quality;
  if (request.render.fps) render["fps"] = jsonNumber(*request.render.fps);
  render["burnCaptions"] = request.render.burnCaptions;
  render["proxy"] = request.render.proxy;
  Json out = Json::object();
  out["inputPath"] = request.inputPath;
  out["outputPath"] = request.outputPath;
  out["plan"] = toJson(request.plan);
  out["render"] = std::move(render);
  if (request.sourceDurationSec) out["sourceDurationSec"] = jsonNumber(*request.sourceDurationSec);
  if (request.sourceDimensions) {
    out["sourceDimensions"] = {{"width", request.sourceDimensions->width},
                               {"height", request.sourceDimensions->height}};
  }
  if (request.assPath) out["assPath"] = *request.assPath;
  return out;
}

Json toJson(const CompiledRender& compiled) {
  Json out = Json::object();
  out["args"] = compiled.args;
  out["outputPath"] = compiled.outputPath;
  if (compiled.ass) {
    Json ass = Json::object();
    ass["path"] = compiled.ass->path;
    ass["content"] = compiled.ass->content;
    out["ass"] = std::move(ass);
  }
  return out;
}

namespace {

// A JSON string with the escapes the JSON library writes (so both forms are byte-identical):
// the two-character escapes where JSON has one, \u00xx for other control characters, and
// every other byte as it is.
void appendJsonString(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  // Runs of characters that need no escape are copied whole: the filter graph is a long text
  // with few of them, and one append per character dominated writing it.
  std::size_t plainFrom = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    const char* escape = nullptr;
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\b':
        escape = "\\b";
        break;
      case '\f':
        escape = "\\f";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      default:
        if (byte >= 0x20) continue;
    }
    out.append(text, plainFrom, i - plainFrom);
    if (escape) {
      out += escape;
    } else {
      const char control[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(control, sizeof control);
    }
    plainFrom = i + 1;
  }
  out.append(text, plainFrom, std::string::npos);
  out += '"';
}

}  // namespace

std::string toJsonText(const CompiledRender& compiled) {
  std::size_t size = 64 + compiled.outputPath.size();
  for (const std::string& arg : compiled.args) size += arg.size() + 3;
  if (compiled.ass) size += compiled.ass->path.size() + compiled.ass->content.size() + 32;
  std::string out;
  out.reserve(size + size / 16);
  out += "{\"args\":[";
  for (std::size_t i = 0; i < compiled.args.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, compiled.args[i]);
  }
  out += "],\"outputPath\":";
  appendJsonString(out, compiled.outputPath);
  if (compiled.ass) {
    out += ",\"ass\":{\"path\":";
    appendJsonString(out, compiled.ass->path);
    out += ",\"content\":";
    appendJsonString(out, compiled.ass->content);
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace crovin
