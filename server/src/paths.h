#pragma once
#include <string>

namespace crovin::server {

// The folder the service keeps its data in when none is given: the user's data home.
std::string defaultDataDir();

// Creates the folder (and its parents) readable only by the user; false on failure.
bool makePrivateDir(const std::string& path);

// Writes a file that only the user may read (mode 0600 where modes exist); false on failure.
bool writePrivateFile(const std::string& path, const std::string& content);

// Whether the path names a regular file this process can open for reading.
bool isReadableFile(const std::string& path);

}  // namespace crovin::server
