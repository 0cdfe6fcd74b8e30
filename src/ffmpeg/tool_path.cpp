/*
 * Decides which program file a tool name stands for, trying the configured folder first, then the
 * executable's own, and falling back to the name itself.
 */
#include "ffmpeg/tool_path.h"

#include <filesystem>
#include <system_error>

#include "platform/os.h"

namespace crovin {
namespace {

std::optional<std::string> existing(const std::filesystem::path& folder, const std::string& name) {
  const auto candidate = folder / std::filesystem::u8path(name);
  std::error_code error;
  // An error, such as a folder that cannot be read, counts as not found, so the search moves on to
  // the next place.
  if (std::filesystem::exists(candidate, error) && !error) return candidate.u8string();
  return std::nullopt;
}

}  // namespace

std::string tool_path(const std::string& name) {
  return toolPathIn(environmentVariable("CVORIN_FFMPEG_DIR").value_or(""), name);
}

std::string toolPathIn(const std::string& folder, const std::string& name) {
  if (!folder.empty()) {
    if (auto found = existing(std::filesystem::u8path(folder), name)) return *found;
  }
  if (const auto own = executableFolder()) {
    if (auto found = existing(std::filesystem::u8path(*own), name)) return *found;
  }
  return name;
}

}  // namespace crovin
