/*
 * Turns ffmpeg's progress output into rising whole percentages. LineSplitter joins chunks of bytes
 * into lines, and ProgressTracker reads the time from a line and reports a percent only when it
 * beats the last one.
 */
#include "ffmpeg/progress.h"

#include <cmath>
#include <limits>

#include "lib/utf8.h"

namespace crovin {

std::optional<std::uint64_t> parseOutTime(std::string_view line) {
  static constexpr std::string_view kKey = "out_time_ms=";
  if (line.size() < kKey.size() || line.substr(0, kKey.size()) != kKey) return std::nullopt;
  std::string_view value = trimUnicodeWhitespace(line.substr(kKey.size()));
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the number cannot wrap: 18446744073709551615 passes, and with a
    // last digit of 6 it is refused.
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

// A total of 0 would divide by zero; ProgressTracker::onLine returns before calling this in that
// case.
std::uint8_t percentOf(std::uint64_t elapsedMs, std::uint64_t totalMs) {
  double percent = static_cast<double>(elapsedMs) / static_cast<double>(totalMs) * 100.0;
  if (percent > 100.0) percent = 100.0;
  return static_cast<std::uint8_t>(std::round(percent));
}

std::optional<std::uint8_t> ProgressTracker::onLine(std::string_view line) {
  if (totalMs_ == 0) return std::nullopt;
  const auto micros = parseOutTime(line);
  if (!micros) return std::nullopt;
  // With a total of 6000 ms, 1500000 microseconds become 1500 ms and 25 percent. As last_ starts
  // at 0, a result of 0 is not reported.
  const std::uint8_t percent = percentOf(*micros / 1000, totalMs_);
  if (percent <= last_) return std::nullopt;
  last_ = percent;
  return percent;
}

bool LineSplitter::feed(std::string_view chunk,
                        const std::function<bool(std::string_view)>& onLine) {
  while (!chunk.empty()) {
    const auto end = chunk.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(chunk);
      return true;
    }
    pending_.append(chunk.substr(0, end));
    chunk.remove_prefix(end + 1);
    // This view points into pending_, so the buffer is cleared only after the callback, which must
    // not keep the view. Joining first also catches a carriage return that ended the previous
    // chunk.
    std::string_view line = pending_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool goOn = onLine(line);
    pending_.clear();
    if (!goOn) return false;
  }
  return true;
}

bool LineSplitter::finish(const std::function<bool(std::string_view)>& onLine) {
  if (pending_.empty()) return true;
  const std::string last = std::move(pending_);
  pending_.clear();
  return onLine(last);
}

}  // namespace crovin
