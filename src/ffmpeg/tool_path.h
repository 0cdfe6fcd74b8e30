#pragma once

#include <string>

namespace crovin {

// The program to launch for a tool name ("ffmpeg", "ffprobe"): the tool in the folder named by
// CVORIN_FFMPEG_DIR if anything exists there, else the tool beside the running executable if
// anything exists there, else the bare name for the launcher's search. Read afresh every call.
std::string tool_path(const std::string& name);

}  // namespace crovin
