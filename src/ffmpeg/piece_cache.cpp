/*
 * Finds cache folders and limits from the environment, marks cached files as used and deletes the
 * oldest ones when a folder grows too big. The modification time is the only record of use:
 * usePiece sets it to now, and trimCacheFolder sorts by it. Callers note the time before their
 * work and pass it to the trim, which then spares the files of that work. File system errors are
 * not thrown on but end in a miss, an empty result or a skipped file.
 */
#include "ffmpeg/piece_cache.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/os.h"

namespace crovin {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultLimitMiB = 4096;

// Takes plain digits only, with no sign or space. The cap of 12 digits keeps both this sum and the
// later conversion from MiB to bytes within 64 bits.
std::optional<std::uint64_t> wholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// An empty variable counts as unset, so the search goes on to the next one.
std::optional<fs::path> cacheBase() {
  for (const char* name : {"XDG_CACHE_HOME", "LOCALAPPDATA"}) {
    const auto value = environmentVariable(name);
    if (value && !value->empty()) return fs::u8path(*value);
  }
  const auto home = environmentVariable("HOME");
  if (home && !home->empty()) return fs::u8path(*home) / ".cache";
  return std::nullopt;
}

std::time_t timeOf(const fs::file_time_type& when) {
  // file_time_type has no portable conversion in C++17; the offset between the two clocks is
  // taken once per call, which is exact enough for ordering by use.
  const auto now = fs::file_time_type::clock::now();
  // A file written an hour ago has when - now of minus one hour, which is then added to the system
  // clock's present time.
  const auto system = std::chrono::system_clock::now() +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(when - now);
  return std::chrono::system_clock::to_time_t(system);
}

}  // namespace

PieceCacheSettings pieceCacheSettings() {
  PieceCacheSettings settings;
  const std::uint64_t limitBytes = cacheLimitBytes("CROVIN_RENDER_CACHE_MB", kDefaultLimitMiB);
  if (limitBytes == 0) return settings;
  const auto folder = userCacheFolder("pieces");
  if (!folder) return settings;
  settings.folder = *folder;
  settings.limitBytes = limitBytes;
  return settings;
}

bool usePiece(const std::string& path) {
  std::error_code error;
  const fs::path piece = fs::u8path(path);
  // On failure file_size returns the largest value, not 0, so `error` has to be tested after it.
  if (!fs::is_regular_file(piece, error) || fs::file_size(piece, error) == 0 || error) return false;
  // A failure to set the time is ignored: the piece is still usable, it just looks older to the
  // trim.
  fs::last_write_time(piece, fs::file_time_type::clock::now(), error);
  return true;
}

std::uint64_t cacheLimitBytes(const char* variable, std::uint64_t defaultMiB) {
  std::uint64_t limitMiB = defaultMiB;
  if (const auto value = environmentVariable(variable)) {
    // A value that is not a whole number leaves the default in place; only a real 0 turns the
    // cache off.
    if (const auto parsed = wholeNumber(*value)) limitMiB = *parsed;
  }
  return limitMiB * 1024 * 1024;
}

std::optional<std::string> userCacheFolder(const std::string& name) {
  const auto base = cacheBase();
  if (!base) return std::nullopt;
  const fs::path folder = *base / "crovin" / fs::u8path(name);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder, error)) return std::nullopt;
  return folder.u8string();
}

// With a limit of 100 and files of 40, 50 and 30 from oldest to newest, the total of 120 exceeds
// it; removing the 40 leaves 80 and the loop stops.
void trimCacheFolder(const std::string& folder, const std::vector<std::string>& extensions,
                     std::uint64_t limitBytes, std::time_t keepSince) {
  struct Entry {
    fs::path path;
    std::uint64_t size;
    std::time_t used;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::directory_iterator it(fs::u8path(folder), error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entryError;
    const std::string extension = it->path().extension().u8string();
    if (!it->is_regular_file(entryError) ||
        std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
      continue;
    }
    const std::uint64_t size = it->file_size(entryError);
    const auto written = it->last_write_time(entryError);
    // A file that vanished or cannot be read during the scan is left out of both the list and the
    // total.
    if (entryError) continue;
    entries.push_back({it->path(), size, timeOf(written)});
    total += size;
  }
  if (total <= limitBytes) return;
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.used < b.used; });
  for (const Entry& entry : entries) {
    if (total <= limitBytes) break;
    // Spared files still count towards the total, so the folder may stay above its limit.
    if (entry.used >= keepSince) continue;
    std::error_code removeError;
    // Only a removal that worked lowers the total; otherwise the next oldest file is tried.
    if (fs::remove(entry.path, removeError)) total -= entry.size;
  }
}

void trimPieceCache(const PieceCacheSettings& settings, std::time_t jobStarted) {
  if (settings.folder.empty()) return;
  trimCacheFolder(settings.folder, {".mov"}, settings.limitBytes, jobStarted);
}

// The time goes in as raw ticks of the file clock, so the text serves for comparing, not for
// display.
std::string sourceIdentity(const std::string& path) {
  std::error_code error;
  const fs::path source = fs::u8path(path);
  const auto size = fs::file_size(source, error);
  if (error) return {};
  const auto written = fs::last_write_time(source, error);
  if (error) return {};
  return path + "\n" + std::to_string(size) + "\n" +
         std::to_string(written.time_since_epoch().count());
}

}  // namespace crovin
