#include "crovin/json.h"

#include <cmath>
#include <exception>

namespace crovin {

Json jsonNumber(double value) {
  constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53
  if (std::isfinite(value) && std::floor(value) == value &&
      std::fabs(value) <= kLargestExactInteger) {
    return Json(static_cast<long long>(value));
  }
  return Json(value);
}

Expected<Json> parseJsonText(std::string_view text) {
  try {
    return Expected<Json>::ok(Json::parse(text.begin(), text.end()));
  } catch (const std::exception& error) {
    return Expected<Json>::fail(error.what());
  }
}

}  // namespace crovin
