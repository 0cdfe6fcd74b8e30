#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace crovin {

// The microseconds of a progress line "out_time_ms=<value>": the value trimmed of Unicode white
// space, an optional "+", then decimal digits that fit 64 bits. None for any other line.
std::optional<std::uint64_t> parse_out_time(std::string_view line);

// Whole percent of `elapsed_ms` in `total_ms` (> 0), capped at 100, halves away from zero.
std::uint8_t percent_of(std::uint64_t elapsed_ms, std::uint64_t total_ms);

// Follows one job's progress lines and says when the whole percent rises.
class ProgressTracker {
 public:
  explicit ProgressTracker(std::uint64_t total_ms) : total_ms_(total_ms) {}
  // The new percent when this line raises it; none otherwise (also always when total_ms is 0).
  std::optional<std::uint8_t> on_line(std::string_view line);

 private:
  std::uint64_t total_ms_;
  std::uint8_t last_ = 0;
};

// Splits a byte stream into lines: a line feed ends a line and is removed with one carriage
// return before it; what follows the last line feed is a last line of its own.
class LineSplitter {
 public:
  // Calls `on_line` for every complete line in `chunk`; stops early when it returns false.
  // Returns false when stopped.
  bool feed(std::string_view chunk, const std::function<bool(std::string_view)>& on_line);
  // Hands over the unfinished last line, if any.
  bool finish(const std::function<bool(std::string_view)>& on_line);

 private:
  std::string pending_;
};

}  // namespace crovin
