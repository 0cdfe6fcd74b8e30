/*
 * Places the player's derived files in one cache folder, names them by a hash and trims them by
 * age, on top of the general helpers of the piece cache. playerCache gives none when the limit is
 * 0 or the folder cannot be made, and callers then work without it.
 */
#include "ffmpeg/player_cache.h"

#include <cstdio>
#include <filesystem>

#include "ffmpeg/piece_cache.h"

namespace crovin {

constexpr std::uint64_t kDefaultPlayerCacheMiB = 2048;

std::string PlayerCache::file(const std::string& name) const {
  return (std::filesystem::u8path(folder) / std::filesystem::u8path(name)).u8string();
}

std::optional<PlayerCache> playerCache() {
  const std::uint64_t limitBytes =
      cacheLimitBytes("CROVIN_PLAYER_CACHE_MB", kDefaultPlayerCacheMiB);
  if (limitBytes == 0) return std::nullopt;
  const auto folder = userCacheFolder("player");
  if (!folder) return std::nullopt;
  return PlayerCache{*folder, limitBytes};
}

std::string playerCacheKey(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  // Reading bytes as unsigned keeps the hash the same whether char is signed or not; the
  // multiplication wraps modulo 2^64 by design.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Sixteen digits, padded with zeros, and the closing null.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

void trimPlayerCache(const PlayerCache& cache, std::time_t keepSince) {
  // A copy still being made (".part") is never counted or removed here.
  trimCacheFolder(cache.folder, {".jpg", ".peaks", ".mp4"}, cache.limitBytes, keepSince);
}

}  // namespace crovin
