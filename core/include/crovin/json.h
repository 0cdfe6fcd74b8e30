#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "crovin/result.h"

namespace crovin {

// The core reads and writes JSON with insertion order kept, so records come out with their
// keys in the documented order and unknown keys survive where they were.
using Json = nlohmann::ordered_json;

// A number as JSON the way a script would write it: whole values within the exactly
// representable integer range become integers ("5000", not "5000.0").
Json jsonNumber(double value);

// Why a JSON text may not be read (nested deeper than the core accepts), or nothing.
std::optional<std::string> jsonDepthProblem(std::string_view text);

// Parses JSON text; fails with the JSON reader's message.
Result<Json> parseJsonText(std::string_view text);

}  // namespace crovin
