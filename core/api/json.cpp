#include "crovin/json.h"

#include <cmath>
#include <exception>
#include <string>
#include <utility>

namespace crovin {

Json jsonNumber(double value) {
  constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53
  if (std::isfinite(value) && std::floor(value) == value &&
      std::fabs(value) <= kLargestExactInteger) {
    return Json(static_cast<long long>(value));
  }
  return Json(value);
}

namespace {

// The deepest nesting of objects and arrays accepted. Copying or writing a JSON value
// recurses once per level, and in WebAssembly a stack overflow would kill the module, so
// deeper input is refused before it is read. Plans, requests and probe reports are a few
// levels deep.
constexpr int kMaxJsonDepth = 256;

bool nestsTooDeeply(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> jsonDepthProblem(std::string_view text) {
  if (!nestsTooDeeply(text)) return std::nullopt;
  return "JSON nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
}

Result<Json> parseJsonText(std::string_view text) {
  if (std::optional<std::string> problem = jsonDepthProblem(text)) {
    return Result<Json>::fail(*problem);
  }
  try {
    // The tree builder on its own: Json::parse would also bring in the filtering builder
    // that parse callbacks need, which the core never uses.
    Json result;
    nlohmann::detail::json_sax_dom_parser<Json> builder(result, true);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return Result<Json>::ok(std::move(result));
  } catch (const std::exception& error) {
    return Result<Json>::fail(error.what());
  }
}

}  // namespace crovin
