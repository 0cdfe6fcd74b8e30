#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "lib/result.h"

namespace crovin {

// The system's description of an error number, worded "<message> (os error N)".
std::string os_error_text(int code);

std::uint32_t current_process_id();

// A variable of the environment, read afresh; none when unset or not valid Unicode. UTF-8.
std::optional<std::string> environment_variable(const std::string& name);

// The folder that holds the running executable (UTF-8), when it can be determined.
std::optional<std::string> executable_folder();

// A folder only this user can open. POSIX: "crovin" in $XDG_RUNTIME_DIR when that is a private
// folder of ours; otherwise a 0700 folder of this process with an unpredictable name under the
// temporary folder, made on first use and removed at exit when empty. Windows: the per-user
// temporary folder itself. The error is a complete message.
Result<std::string> private_temp_folder();

// Reads a whole file without following a symbolic link at its last component. The error is the
// system's description ("<message> (os error N)").
Result<std::string> read_file_no_follow(const std::string& path);

// Creates the file, or truncates it, and writes `content` unchanged. Folders are not created.
// The error is the system's description.
Result<Unit> write_whole_file(const std::string& path, const std::string& content);

// Takes the host's standard input for the caller and points the host's own standard input at
// the null device, so children that inherit it cannot read the caller's stream.
std::FILE* take_standard_input();

}  // namespace crovin
