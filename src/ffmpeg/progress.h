#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace crovin {

// The microseconds of a progress line "out_time_ms=<value>": the value trimmed of Unicode white
// space, an optional "+", then decimal digits that fit 64 bits. None for any other line.
std::optional<std::uint64_t> parseOutTime(std::string_view line);

// Whole percent of `elapsed_ms` in `total_ms` (> 0), capped at 100, halves away from zero.
std::uint8_t percentOf(std::uint64_t elapsedMs, std::uint64_t totalMs);

// Follows one job's progress lines and says when the whole percent rises.
class ProgressTracker {
 public:
  explicit ProgressTracker(std::uint64_t totalMs) : totalMs_(totalMs) {}
  // The new percent when this line raises it; none otherwise (also always when total_ms is 0).
  std::optional<std::uint8_t> onLine(std::string_view line);

 private:
  std::uint64_t totalMs_;
  std::uint8_t last_ = 0;
};

// Splits a byte stream into lines: a line feed ends a line and is removed with one carriage
// return before it; what follows the last line feed is a last line of its own.
class LineSplitter {
 public:
  // Calls `on_line` for every complete line in `chunk`; stops early when it returns false.
  // Returns false when stopped.
  bool feed(std::string_view chunk, const std::function<bool(std::string_view)>& onLine);
  // Hands over the unfinished last line, if any.
  bool finish(const std::function<bool(std::string_view)>& onLine);

 private:
  std::string pending_;
};

}  // namespace crovin
