/*
 * Turns a media file into a strip of frames, a poster and sound peaks by running ffmpeg and
 * keeping the results in the player cache. mediaOverview and mediaPoster take the same path: clamp
 * the request, build a key from the source's identity and the clamped values, return cached files
 * on a hit, else run ffmpeg, store the result and trim. Peaks arrive as raw samples for
 * waveformPeaks and are cached as text. Without a cache the same work is done on every call.
 */
#include "ffmpeg/overview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ffmpeg/piece_cache.h"
#include "ffmpeg/player_cache.h"
#include "ffmpeg/tool_capture.h"
#include "platform/os.h"

namespace crovin {
namespace {

namespace fs = std::filesystem;

constexpr int kThumbnailHeight = 54;
constexpr int kPeakRate = 2000;  // samples per second read for the peaks

// None means the file could not be opened, for example because it was removed after usePiece saw
// it; the callers then make the content afresh.
std::optional<std::string> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One whole number of thousandths per line, so 0.5 becomes "500". Peaks read back from the cache
// are thus rounded to three decimals, while freshly computed ones are not.
std::string peaksText(const std::vector<double>& peaks) {
  std::string text;
  for (double peak : peaks)
    text += std::to_string(static_cast<int>(std::lround(peak * 1000))) + "\n";
  return text;
}

std::vector<double> peaksFromText(const std::string& text) {
  std::vector<double> peaks;
  std::istringstream lines(text);
  int value = 0;
  while (lines >> value) peaks.push_back(value / 1000.0);
  return peaks;
}

// Folds a run that gave no result and an unsuccessful exit status into one kind of error. A
// success may still carry empty output, which is why the strip and the poster are checked for it.
Result<std::string> runFfmpeg(const std::vector<std::string>& args) {
  auto run = captureTool("ffmpeg", args);
  if (!run.ok()) return Result<std::string>::fail(run.error());
  if (!run.value().status.success) {
    const std::string detail = lastLine(run.value().captured.error);
    return Result<std::string>::fail("overview failed (ffmpeg exited " + run.value().status.text +
                                     (detail.empty() ? ")" : "): " + detail));
  }
  return Result<std::string>::ok(std::move(run.value().captured.output));
}

}  // namespace

std::vector<double> waveformPeaks(const std::string& samples, std::size_t buckets) {
  std::vector<double> peaks(buckets, 0.0);
  const std::size_t count = samples.size() / 2;
  // Either zero gives an empty vector. Leaving here with zero buckets also keeps buckets - 1 below
  // from wrapping round.
  if (buckets == 0 || count == 0) return count == 0 ? std::vector<double>() : peaks;
  for (std::size_t i = 0; i < count; ++i) {
    // The bytes 00 40 give 16384, a level of 0.5, and 00 80 give -32768, exactly 1.0. Going
    // through unsigned char keeps a byte of 0x80 or more from being sign-extended.
    const auto low = static_cast<unsigned char>(samples[2 * i]);
    const auto high = static_cast<unsigned char>(samples[2 * i + 1]);
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    const double level = std::abs(static_cast<double>(value)) / 32768.0;
    // Ten samples in four buckets: 0 to 2 go to bucket 0, 3 and 4 to 1, 5 to 7 to 2, 8 and 9 to 3.
    // With fewer samples than buckets, those that get none stay at 0.
    double& peak = peaks[std::min(buckets - 1, i * buckets / count)];
    peak = std::max(peak, level);
  }
  return peaks;
}

Result<MediaOverview> mediaOverview(const std::string& path, double durationSec, int thumbnailCount,
                                    int peakCount) {
  const int count = std::clamp(thumbnailCount, 1, 200);
  const int buckets = std::clamp(peakCount, 1, 20000);
  const std::string identity = sourceIdentity(path);
  if (identity.empty()) return Result<MediaOverview>::fail("cannot read " + path);

  // Taken before the lookup, so that the trim at the end spares whatever this call refreshes or
  // writes.
  const std::time_t started = std::time(nullptr);
  const auto cache = playerCache();
  const std::string key =
      playerCacheKey(identity + "\n" + std::to_string(count) + "x" + std::to_string(buckets));
  if (cache && usePiece(cache->file(key + ".jpg")) && usePiece(cache->file(key + ".peaks"))) {
    const auto jpeg = readAll(fs::u8path(cache->file(key + ".jpg")));
    const auto peaks = readAll(fs::u8path(cache->file(key + ".peaks")));
    if (jpeg && peaks && !jpeg->empty()) {
      return Result<MediaOverview>::ok({*jpeg, count, peaksFromText(*peaks)});
    }
  }

  const double duration = durationSec > 0 ? durationSec : 1.0;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", duration);
  // Twenty thumbnails over 60 seconds give "20/60.000", one frame every 3 seconds, which fills a
  // 20x1 tile.
  const std::string rate = std::to_string(count) + "/" + seconds;
  // Padding the end with the last key frame keeps the strip whole when key frames are sparse
  // (fps and tile need frames up to the end to fill every tile).
  const std::string filter = std::string("tpad=stop_mode=clone:stop_duration=") + seconds +
                             ",fps=" + rate + ",scale=-2:" + std::to_string(kThumbnailHeight) +
                             ",tile=" + std::to_string(count) + "x1";
  // "-discard nokey" has the demuxer pass only key frames, so the rest of a long file is not
  // even read (half the time of decoding key frames only); "-skip_frame nokey" alone is the
  // fallback for a file whose container does not mark its key frames.
  auto stripArgs = [&](bool keyPacketsOnly) {
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-v", "error"};
    // Both -discard and -skip_frame act on the input here, so they must stand before -i.
    if (keyPacketsOnly) args.insert(args.end(), {"-discard", "nokey"});
    args.insert(args.end(), {"-skip_frame", "nokey", "-i", path, "-an", "-vf", filter, "-frames:v",
                             "1", "-q:v", "5", "-f", "image2pipe", "-c:v", "mjpeg", "-"});
    return args;
  };
  const std::vector<std::string> soundArgs = {"-hide_banner",
                                              "-nostdin",
                                              "-v",
                                              "error",
                                              "-i",
                                              path,
                                              "-vn",
                                              "-ac",
                                              "1",
                                              "-ar",
                                              std::to_string(kPeakRate),
                                              "-f",
                                              "s16le",
                                              "-"};

  Result<std::string> sound = Result<std::string>::fail("");
  // The thread writes `sound` and reads `soundArgs` by reference, so neither may be touched before
  // the join. The join also precedes the early returns, because destroying a joinable std::thread
  // ends the program.
  std::thread soundRun([&sound, &soundArgs] { sound = runFfmpeg(soundArgs); });
  Result<std::string> strip = runFfmpeg(stripArgs(true));
  // Empty output counts as a miss too, even with a successful exit status. If both runs fail, the
  // error reported is the second one's.
  if (!strip.ok() || strip.value().empty()) strip = runFfmpeg(stripArgs(false));
  soundRun.join();
  if (!strip.ok()) return Result<MediaOverview>::fail(strip.error());
  if (strip.value().empty()) return Result<MediaOverview>::fail("no picture in " + path);

  MediaOverview overview;
  overview.thumbnailsJpeg = std::move(strip.value());
  overview.thumbnailCount = count;
  // A file without sound has no waveform; that is not a failure of the overview.
  if (sound.ok()) overview.peaks = waveformPeaks(sound.value(), static_cast<std::size_t>(buckets));

  if (cache) {
    writeWholeFile(cache->file(key + ".peaks"), peaksText(overview.peaks));
    writeWholeFile(cache->file(key + ".jpg"), overview.thumbnailsJpeg);
    trimPlayerCache(*cache, started);
  }
  return Result<MediaOverview>::ok(std::move(overview));
}

Result<std::string> mediaPoster(const std::string& path, int height) {
  const int rows = std::clamp(height, 16, 2160);
  const std::string identity = sourceIdentity(path);
  if (identity.empty()) return Result<std::string>::fail("cannot read " + path);
  const auto cache = playerCache();
  // The word "poster" and the height keep this entry apart from the overview's strip and from
  // posters of other sizes of the same source.
  const std::string name = playerCacheKey(identity + "\nposter " + std::to_string(rows)) + ".jpg";
  if (cache && usePiece(cache->file(name))) {
    if (auto jpeg = readAll(fs::u8path(cache->file(name))); jpeg && !jpeg->empty()) {
      return Result<std::string>::ok(std::move(*jpeg));
    }
  }
  const std::time_t started = std::time(nullptr);
  auto frame = runFfmpeg({"-hide_banner", "-nostdin", "-v", "error", "-i", path, "-an", "-sn",
                          "-frames:v", "1", "-vf", "scale=-2:" + std::to_string(rows), "-q:v", "4",
                          "-f", "image2pipe", "-c:v", "mjpeg", "-"});
  if (!frame.ok()) return frame;
  if (frame.value().empty()) return Result<std::string>::fail("no picture in " + path);
  if (cache) {
    writeWholeFile(cache->file(name), frame.value());
    trimPlayerCache(*cache, started);
  }
  return frame;
}

}  // namespace crovin
