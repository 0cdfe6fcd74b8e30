#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace crovin {

// What the player derives from a source (the timeline's strip of frames and its peaks, a
// playable copy), kept in one size-bounded folder of the user's cache and named by the source's
// identity, so opening the same file again is instant.
struct PlayerCache {
  std::string folder;
  std::uint64_t limitBytes = 0;

  // The file for `name` (a key and an extension) in the folder.
  std::string file(const std::string& name) const;
};

// $CROVIN_PLAYER_CACHE_MB (a whole number of MiB; 0 turns the cache off; default 2048) in
// $XDG_CACHE_HOME/crovin/player, else ~/.cache/crovin/player (Windows: %LOCALAPPDATA%).
std::optional<PlayerCache> playerCache();

// A short name for `text` that is safe in a file name (64-bit FNV-1a, in hex).
std::string playerCacheKey(const std::string& text);

// Removes the least recently used entries until the folder fits its limit, leaving alone every
// file used since `keepSince` (what was just made or read).
void trimPlayerCache(const PlayerCache& cache, std::time_t keepSince);

}  // namespace crovin
