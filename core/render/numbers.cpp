#include "crovin/numbers.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace crovin {

double roundHalfUp(double value) {
  // floor(x + 0.5) would round 0.49999999999999994 up; x - floor(x) is exact.
  const double down = std::floor(value);
  return value - down >= 0.5 ? down + 1.0 : down;
}

std::string formatWhole(double wholeValue) {
  // Below 2^53 a whole double converts to an integer exactly; integer formatting is far
  // cheaper than "%f", which goes through long double (slow software floats in WebAssembly).
  constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53
  if (std::fabs(wholeValue) < kLargestExactInteger) {
    return std::to_string(static_cast<long long>(wholeValue));
  }
  // "%.0f" prints the exact decimal value of a whole double in every C library we build
  // with, and has no locale-dependent separator.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", wholeValue);
  return buffer;
}

namespace {

// The core itself never sets a locale, but a host (a GUI toolkit) may set one with a decimal
// comma. snprintf and strtod then agree with each other, so the text is checked in the
// locale's own form and only the point written out is made a '.'.
const char* localeDecimalPoint() {
  const char* point = std::localeconv()->decimal_point;
  return point && *point ? point : ".";
}

std::string withDotPoint(const char* text) {
  std::string out = text;
  const char* point = localeDecimalPoint();
  if (std::strcmp(point, ".") == 0) return out;
  const std::size_t at = out.find(point);
  if (at != std::string::npos) out.replace(at, std::strlen(point), ".");
  return out;
}

}  // namespace

std::string formatShortest(double value) {
  if (!std::isfinite(value) || std::floor(value) == value) return formatWhole(value);
  char buffer[400];
  for (int decimals = 0; decimals <= 40; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (std::strtod(buffer, nullptr) == value) return withDotPoint(buffer);
  }
  // Only magnitudes below 1e-40 get here; no frame rate or zoom factor is that small.
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return withDotPoint(buffer);
}

double parseDecimal(std::string_view text) {
  std::string local(text);
  const char* point = localeDecimalPoint();
  if (std::strcmp(point, ".") != 0) {
    const std::size_t at = local.find('.');
    if (at != std::string::npos) local.replace(at, 1, point);
  }
  return std::strtod(local.c_str(), nullptr);
}

std::string formatSeconds(double ms) {
  // Seconds with three decimals are whole milliseconds: round those, then place the point.
  const double rounded = roundHalfUp(ms);
  std::string digits = formatWhole(std::fabs(rounded));
  if (!std::isfinite(rounded)) return rounded < 0 ? "-" + digits : digits;
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  digits.insert(digits.size() - 3, 1, '.');
  return rounded < 0 ? "-" + digits : digits;
}

}  // namespace crovin
