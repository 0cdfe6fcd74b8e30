#pragma once

#include <cstdint>
#include <string>

#include "crovin/result.h"

namespace crovin {

// What tells a video file apart from another, or from itself after a change, without reading all
// of it: its size, its modification time and a hash of its first mebibyte. An edit reopened later
// compares these with the file found at its path.
struct SourceIdentity {
  std::uint64_t size = 0;
  std::int64_t modifiedMs = 0;
  std::string headHash;  // 16 lower-case hex digits
};

constexpr std::size_t kSourceHeadBytes = 1024 * 1024;

// FNV-1a, 64 bits: a change detector, not a defence against a forger (nobody gains from making
// two of their own videos collide), and small enough to need no library on any platform.
std::string headHash(const std::string& bytes);

// The identity of the file at `path`; the error names the file and the system's reason.
Result<SourceIdentity> identifySource(const std::string& path);

}  // namespace crovin
