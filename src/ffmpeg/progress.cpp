#include "ffmpeg/progress.h"

#include <cmath>
#include <limits>

#include "lib/utf8.h"

namespace crovin {

std::optional<std::uint64_t> parse_out_time(std::string_view line) {
  static constexpr std::string_view kKey = "out_time_ms=";
  if (line.size() < kKey.size() || line.substr(0, kKey.size()) != kKey) return std::nullopt;
  std::string_view value = trim_unicode_whitespace(line.substr(kKey.size()));
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

std::uint8_t percent_of(std::uint64_t elapsed_ms, std::uint64_t total_ms) {
  double percent = static_cast<double>(elapsed_ms) / static_cast<double>(total_ms) * 100.0;
  if (percent > 100.0) percent = 100.0;
  return static_cast<std::uint8_t>(std::round(percent));
}

std::optional<std::uint8_t> ProgressTracker::on_line(std::string_view line) {
  if (total_ms_ == 0) return std::nullopt;
  const auto micros = parse_out_time(line);
  if (!micros) return std::nullopt;
  const std::uint8_t percent = percent_of(*micros / 1000, total_ms_);
  if (percent <= last_) return std::nullopt;
  last_ = percent;
  return percent;
}

bool LineSplitter::feed(std::string_view chunk,
                        const std::function<bool(std::string_view)>& on_line) {
  while (!chunk.empty()) {
    const auto end = chunk.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(chunk);
      return true;
    }
    pending_.append(chunk.substr(0, end));
    chunk.remove_prefix(end + 1);
    std::string_view line = pending_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool go_on = on_line(line);
    pending_.clear();
    if (!go_on) return false;
  }
  return true;
}

bool LineSplitter::finish(const std::function<bool(std::string_view)>& on_line) {
  if (pending_.empty()) return true;
  const std::string last = std::move(pending_);
  pending_.clear();
  return on_line(last);
}

}  // namespace crovin
