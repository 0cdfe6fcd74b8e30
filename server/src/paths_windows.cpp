#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "paths.h"

namespace crovin::server {

std::string defaultDataDir() {
  const char* local = std::getenv("LOCALAPPDATA");
  return std::string(local && *local ? local : ".") + "\\Crovin\\server";
}

bool makePrivateDir(const std::string& path) {
  // The user's profile folder is already private to the user on Windows.
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::u8path(path), error);
  return std::filesystem::is_directory(std::filesystem::u8path(path), error);
}

bool writePrivateFile(const std::string& path, const std::string& content) {
  if (std::filesystem::exists(std::filesystem::u8path(path))) return false;
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
  out << content;
  out.flush();
  return static_cast<bool>(out);
}

// The data folder lives in the user's own profile, which other users cannot read.
bool restrictToOwner(const std::string&) { return true; }

bool isReadableFile(const std::string& path) {
  std::error_code error;
  const auto p = std::filesystem::u8path(path);
  if (!std::filesystem::is_regular_file(p, error)) return false;
  std::ifstream in(p, std::ios::binary);
  return static_cast<bool>(in);
}

}  // namespace crovin::server
