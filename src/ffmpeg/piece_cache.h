#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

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

// A cache limit in bytes from the environment variable `variable` (a whole number of MiB; 0 turns
// the cache off), else `defaultMiB`.
std::uint64_t cacheLimitBytes(const char* variable, std::uint64_t defaultMiB);

// The folder `crovin/<name>` in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache;
// Windows: %LOCALAPPDATA%), created; none when there is no such folder or it cannot be made.
std::optional<std::string> userCacheFolder(const std::string& name);

// Removes the least recently used files of `folder` whose extension is one of `extensions`
// until those files hold at most `limitBytes`, leaving alone every file used since `keepSince`.
void trimCacheFolder(const std::string& folder, const std::vector<std::string>& extensions,
                     std::uint64_t limitBytes, std::time_t keepSince);

// The identity of a source file as far as its pieces are concerned: path, size, modification
// time. Empty when the file cannot be read.
std::string sourceIdentity(const std::string& path);

}  // namespace crovin
