#pragma once

#include <string>
#include <vector>

#include "crovin/result.h"

namespace crovin {

// import_media: FFprobe's JSON report of the file, exactly as printed.
Result<std::string> import_media(const std::string& path);

// analyze_media: the times (seconds) of the frames whose scene-change score passes 0.4.
Result<std::vector<double>> analyze_media(const std::string& path);

// The first "pts_time:" number of every line of FFmpeg's showinfo output, in order. A number
// too large for a double comes back as infinity.
std::vector<double> parseSceneTimes(const std::string& errorOutput);

}  // namespace crovin
