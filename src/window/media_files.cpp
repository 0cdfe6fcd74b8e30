/*
 * Maps opened files to random addresses and back, reads Range headers and picks content types.
 * allow() fills both maps under one lock, while each lookup reads one of them under the same lock.
 * The range parser and the content type function share no state with the table.
 */
#include "window/media_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>

namespace crovin::window {
namespace {

constexpr const char* kMediaPrefix = "/media/";

std::string randomId() {
  // 128 bits from the system's random source: an address cannot be guessed from another.
  std::random_device source;
  static const char* kHex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 8; ++i) {
    // Eight rounds of 16 bits, each written as four hex digits from the highest down, give 32
    // characters.
    const unsigned value = source() & 0xffffu;
    for (int shift = 12; shift >= 0; shift -= 4) id += kHex[(value >> shift) & 0xfu];
  }
  return id;
}

// Reads digits from `at` and leaves `at` on the first character after them. Fails if there is no
// digit or the value does not fit.
bool readNumber(const std::string& text, std::size_t& at, std::uint64_t& out) {
  const std::size_t start = at;
  out = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    const auto digit = static_cast<std::uint64_t>(text[at] - '0');
    // Tested before multiplying, since an unsigned overflow would wrap unnoticed into a small
    // number.
    if (out > (UINT64_MAX - digit) / 10) return false;  // longer than any file
    out = out * 10 + digit;
    ++at;
  }
  return at > start;
}

}  // namespace

ByteRange parseByteRange(const std::string& header, std::uint64_t size) {
  std::string text;
  for (char c : header) {
    if (!std::isspace(static_cast<unsigned char>(c))) text += c;
  }
  const std::string unit = "bytes=";
  // Other units, several ranges and garbage are ignored, as HTTP allows: the whole file.
  if (text.compare(0, unit.size(), unit) != 0) return {};
  std::size_t at = unit.size();
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (at < text.size() && text[at] == '-') {
    ++at;
    std::uint64_t suffix = 0;
    if (!readNumber(text, at, suffix) || at != text.size()) return {};
    if (suffix == 0 || size == 0) return {ByteRange::kUnsatisfiable, 0, 0};
    // A suffix counts from the end: "-4" of 10 bytes starts at 6 with length 4, and "-40" is cut
    // to all 10.
    first = size - std::min(suffix, size);
    return {ByteRange::kPart, first, size - first};
  }
  if (!readNumber(text, at, first) || at >= text.size() || text[at] != '-') return {};
  ++at;
  if (at == text.size()) {
    // An open end is cut to the file below: "3-" of 10 bytes gives last 9 and length 7.
    last = UINT64_MAX;
  } else if (!readNumber(text, at, last) || at != text.size() || last < first) {
    return {};
  }
  if (first >= size) return {ByteRange::kUnsatisfiable, 0, 0};
  // size is above first here and so at least 1, which keeps size - 1 from wrapping.
  last = std::min(last, size - 1);
  return {ByteRange::kPart, first, last - first + 1};
}

std::string MediaFiles::allow(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The path is compared as text, so two spellings of the same file get two ids.
  auto found = idByPath_.find(path);
  if (found != idByPath_.end()) return kMediaPrefix + found->second;
  std::string id = randomId();
  while (pathById_.count(id) != 0) id = randomId();
  // Both maps change under the one lock, so no lookup sees a path without its id.
  idByPath_[path] = id;
  pathById_[id] = path;
  return kMediaPrefix + id;
}

std::optional<std::string> MediaFiles::addressOf(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = idByPath_.find(path);
  if (found == idByPath_.end()) return std::nullopt;
  return kMediaPrefix + found->second;
}

std::optional<std::string> MediaFiles::fileFor(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = pathById_.find(id);
  if (found == pathById_.end()) return std::nullopt;
  return found->second;
}

std::string mediaContentType(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".mp4" || extension == ".m4v") return "video/mp4";
  if (extension == ".mov") return "video/quicktime";
  if (extension == ".mkv") return "video/x-matroska";
  if (extension == ".webm") return "video/webm";
  return "application/octet-stream";
}

}  // namespace crovin::window
