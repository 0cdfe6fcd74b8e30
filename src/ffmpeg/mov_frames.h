#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace crovin {

// The number of frames of the first video track of a MOV/MP4 file, from its sample table (the
// file's index, read without decoding anything). None when the file cannot be read or has no
// complete index (an interrupted write never gets one).
std::optional<std::int64_t> movVideoFrames(const std::string& path);

}  // namespace crovin
