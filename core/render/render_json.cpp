/*
 * Turns a JSON tree into a render request and turns requests and compiled renders back into JSON.
 * Reading only gathers values and their kinds into a RequestFields; requestFromFields then decides
 * what is missing, wrong or acceptable, so no field is rejected here. Writing goes either through
 * a tree, with the toJson overloads, or straight to text with toJsonText. The two forms of a
 * compiled render have to agree, so a key added to one must be added to the other in the same
 * place.
 */
#include <utility>

#include "crovin/render_command.h"
#include "request_fields.h"

namespace crovin {

namespace {

// The three number representations collapse into one kind, so 30 and 30.0 are both numbers.
// Whatever is not listed, binary values included, counts as an object.
ValueKind kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return ValueKind::null;
    case Json::value_t::string:
      return ValueKind::text;
    case Json::value_t::boolean:
      return ValueKind::flag;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return ValueKind::number;
    case Json::value_t::array:
      return ValueKind::array;
    default:
      return ValueKind::object;
  }
}

// Copies at most one payload, the one that matches the kind; a list or object leaves only its kind
// behind. A missing key gives a default FoundValue, while a key holding null gives kind null, so
// the two stay distinguishable.
FoundValue foundAt(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return {};
  FoundValue value{kindOf(*found), {}, 0, false};
  if (value.kind == ValueKind::text) value.text = found->get<std::string>();
  if (value.kind == ValueKind::number) value.number = found->get<double>();
  if (value.kind == ValueKind::flag) value.flag = found->get<bool>();
  return value;
}

}  // namespace

Result<RenderRequest> renderRequestFromJson(const Json& value) {
  RequestFields fields;
  fields.root = kindOf(value);
  // For a list, text or other non-object only the root kind is passed on, with every other field
  // at its default.
  if (!value.is_object()) return requestFromFields(std::move(fields));
  fields.inputPath = foundAt(value, "inputPath");
  fields.outputPath = foundAt(value, "outputPath");
  fields.sourceDurationSec = foundAt(value, "sourceDurationSec");
  fields.assPath = foundAt(value, "assPath");
  // The plan stays unset only when the key is missing; a null plan still goes to editPlanFromJson.
  if (auto plan = value.find("plan"); plan != value.end()) fields.plan = editPlanFromJson(*plan);
  if (auto render = value.find("render"); render != value.end()) {
    // The kind is recorded before the object test, so a render that is a text or list can be told
    // from a missing one.
    fields.render = kindOf(*render);
    if (render->is_object()) {
      fields.preset = foundAt(*render, "preset");
      fields.quality = foundAt(*render, "quality");
      fields.fps = foundAt(*render, "fps");
      fields.burnCaptions = foundAt(*render, "burnCaptions");
      fields.proxy = foundAt(*render, "proxy");
    }
  }
  if (auto dims = value.find("sourceDimensions"); dims != value.end()) {
    fields.sourceDimensions = kindOf(*dims);
    if (dims->is_object()) {
      fields.width = foundAt(*dims, "width");
      fields.height = foundAt(*dims, "height");
    }
  }
  return requestFromFields(std::move(fields));
}

Json toJson(const RenderRequest& request) {
  Json render = Json::object();
  render["preset"] = request.render.preset;
  render["quality"] = request.render.quality;
  // Optional values get a key only when set; they are left out rather than written as null.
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
    // The library reads a braced list of pairs that each start with a string as an object, so this
    // gives an object and not a nested list.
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
    // Where char is signed, bytes of 0x80 and up are negative and would pass for control
    // characters in the comparison below; the unsigned copy keeps UTF-8 text unescaped.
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
        // Continues the for loop, not the switch, so a plain byte just lengthens the pending run.
        if (byte >= 0x20) continue;
    }
    // Flushes the run before the escape. For a"b the quote is at 1: "a" is appended, then the
    // escape, and plainFrom becomes 2, leaving "b" for the append after the loop.
    out.append(text, plainFrom, i - plainFrom);
    if (escape) {
      out += escape;
    } else {
      const char control[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(control, sizeof control);
    }
    plainFrom = i + 1;
  }
  // If the text ends in an escaped character, plainFrom equals its size, which append accepts as
  // an empty run.
  out.append(text, plainFrom, std::string::npos);
  out += '"';
}

}  // namespace

std::string toJsonText(const CompiledRender& compiled) {
  // An estimate to avoid regrowing the string: 3 per argument covers two quotes and a comma, and
  // 32 covers the 31 characters of keys, quotes and braces around the ass part. The extra
  // sixteenth leaves room for escapes; a text with more of them only costs a reallocation.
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
