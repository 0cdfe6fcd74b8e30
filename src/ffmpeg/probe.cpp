/*
 * Asks ffprobe for a file's description and ffmpeg for its scene changes. The description must be
 * valid UTF-8 or the call fails, while the scene log is repaired with utf8Lossy, since only its
 * numbers matter. parseSceneTimes cuts that log into lines, and sceneTimeOfLine and parseDecimal
 * take at most one time from each.
 */
#include "ffmpeg/probe.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "ffmpeg/tool_capture.h"
#include "lib/utf8.h"

namespace crovin {
namespace {

// showinfo logs a line for each frame that select lets through, and its pts_time is what the
// parser looks for.
constexpr const char* kSceneFilter = "select='gt(scene,0.4)',showinfo";

// Digits with at most one full stop, which may stand first or last; nothing else.
std::optional<double> parseDecimal(std::string_view text) {
  std::size_t stops = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == '.') {
      ++stops;
    } else {
      ++digits;
    }
  }
  if (digits == 0 || stops > 1) return std::nullopt;
  double value = 0;
  const auto parsed =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (parsed.ec == std::errc::result_out_of_range) {
    return std::numeric_limits<double>::infinity();
  }
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// "pts_time:12.5 pos:7" gives 12.5. A value such as "-1" or "NOPTS" starts with neither a digit
// nor a stop, so nothing is left to parse and the line gives none.
std::optional<double> sceneTimeOfLine(std::string_view line) {
  static constexpr std::string_view kKey = "pts_time:";
  const auto at = line.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  const auto rest = line.substr(at + kKey.size());
  std::size_t length = 0;
  while (length < rest.size() &&
         ((rest[length] >= '0' && rest[length] <= '9') || rest[length] == '.')) {
    ++length;
  }
  return parseDecimal(rest.substr(0, length));
}

}  // namespace

Result<std::string> import_media(const std::string& path) {
  auto report = toolOutput(
      "ffprobe", {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", path});
  if (!report.ok()) return report;
  if (auto problem = utf8Error(report.value())) return Result<std::string>::fail(*problem);
  return report;
}

Result<std::vector<double>> analyze_media(const std::string& path) {
  // The log on the error stream is the real output here, so the level is not lowered as in other
  // runs; the null format throws the frames away.
  auto run = captureTool("ffmpeg", {"-hide_banner", "-nostats", "-i", path, "-filter:v",
                                    kSceneFilter, "-an", "-f", "null", "-"});
  if (!run.ok()) return Result<std::vector<double>>::fail(run.error());
  // The exit status is not checked: a failed analysis reports whatever was logged.
  return Result<std::vector<double>>::ok(parseSceneTimes(utf8Lossy(run.value().captured.error)));
}

std::vector<double> parseSceneTimes(const std::string& errorOutput) {
  std::vector<double> times;
  std::string_view text = errorOutput;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without the test for npos, end + 1 would wrap to 0 and the same text would be read for ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (auto time = sceneTimeOfLine(line)) times.push_back(*time);
  }
  return times;
}

}  // namespace crovin
