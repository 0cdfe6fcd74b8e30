#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "crovin/expected.h"

namespace crovin {

// The core reads and writes JSON with insertion order kept, so records come out with their
// keys in the documented order and unknown keys survive where they were.
using Json = nlohmann::ordered_json;

// A number as JSON the way a script would write it: whole values within the exactly
// representable integer range become integers ("5000", not "5000.0").
Json jsonNumber(double value);

// Parses JSON text; fails with the JSON reader's message.
Expected<Json> parseJsonText(std::string_view text);

}  // namespace crovin
