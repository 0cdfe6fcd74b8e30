#pragma once
#include <string>

namespace crovin::server {

// The folder the service keeps its data in when none is given: the user's data home.
std::string defaultDataDir();

// Creates the folder (and its parents) and makes the folder itself readable only by the user,
// also when it existed already; false on failure.
bool makePrivateDir(const std::string& path);

// Writes a file that only the user may read (mode 0600 where modes exist); false on failure.
bool writePrivateFile(const std::string& path, const std::string& content);

// Limits an existing file to its owner (mode 0600 where modes exist); a missing file is not an
// error. False when the mode could not be set.
bool restrictToOwner(const std::string& path);

// Whether the path names a regular file this process can open for reading.
bool isReadableFile(const std::string& path);

}  // namespace crovin::server
