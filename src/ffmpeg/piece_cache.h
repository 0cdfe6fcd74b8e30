#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace crovin {

// Encoded pieces of earlier exports, kept in the user's cache folder so that exporting again
// re-encodes only what changed. Each piece is one file named by its key; a use refreshes its
// time, and trimming removes the least recently used first until the folder fits its limit.
struct PieceCacheSettings {
  std::string folder;  // empty: no cache (pieces live only as long as their job)
  std::uint64_t limitBytes = 0;
};

// $CROVIN_RENDER_CACHE_MB (a whole number of MiB; 0 turns the cache off; default 4096) in
// $XDG_CACHE_HOME/crovin/pieces, else ~/.cache/crovin/pieces (Windows: %LOCALAPPDATA%).
PieceCacheSettings pieceCacheSettings();

// Whether a finished piece is there; a hit refreshes its time so trimming keeps it longest.
bool usePiece(const std::string& path);

// Removes the least recently used pieces until the folder holds at most the limit, leaving
// alone every piece used since `jobStarted` (this job's, or a job running beside it).
void trimPieceCache(const PieceCacheSettings& settings, std::time_t jobStarted);

// The identity of a source file as far as its pieces are concerned: path, size, modification
// time. Empty when the file cannot be read.
std::string sourceIdentity(const std::string& path);

}  // namespace crovin
