#pragma once

#include <optional>
#include <string>
#include <vector>

// Colour looks, each a fixed chain of standard FFmpeg filters.
namespace crovin {

// The look names in the order the editor offers them; the first is the default.
const std::vector<std::string>& gradePresetNames();
// The chain of the named look; any other name (wrong case, unknown, empty, absent) gives
// the default look's chain.
const std::string& gradeFilterChain(const std::optional<std::string>& name);

}  // namespace crovin
