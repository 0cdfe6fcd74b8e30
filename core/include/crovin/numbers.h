#pragma once

#include <string>
#include <string_view>

// Number handling shared by every text the core writes. Nothing here depends on the C
// locale's decimal point or on the platform's float-to-text routine beyond what is exact,
// so the same request gives byte-identical output natively and in WebAssembly.
namespace crovin {

// Nearest whole number, halves towards positive infinity (2.5 -> 3, -2.5 -> -2).
// Works in doubles, so it never overflows an integer type.
double roundHalfUp(double value);

// A whole-valued double written without exponent or decimals ("1080", "-3").
std::string formatWhole(double wholeValue);

// The shortest decimal text (plain notation, no exponent) that reads back as the same double:
// 1.5 -> "1.5", 2 -> "2", 30 -> "30", 29.97 -> "29.97".
std::string formatShortest(double value);

// Reads a decimal number written with a '.' point (callers check the form first), whatever
// the process locale's decimal point is.
double parseDecimal(std::string_view text);

// Milliseconds as seconds with exactly three decimals; a value halfway between two
// thousandths rounds up. 5 -> "0.005", 4000 -> "4.000".
std::string formatSeconds(double ms);

}  // namespace crovin
