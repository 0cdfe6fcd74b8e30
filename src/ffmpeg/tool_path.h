#pragma once

#include <string>

namespace crovin {

// The program to launch for a tool name ("ffmpeg", "ffprobe"): the tool in the folder named by
// CVORIN_FFMPEG_DIR if anything exists there, else the tool beside the running executable if
// anything exists there, else the bare name for the launcher's search. Read afresh every call.
std::string tool_path(const std::string& name);

// The same search with the tool folder given by the caller (none when empty) in place of
// CVORIN_FFMPEG_DIR, for a program that takes its tool folder as a setting.
std::string toolPathIn(const std::string& folder, const std::string& name);

}  // namespace crovin
