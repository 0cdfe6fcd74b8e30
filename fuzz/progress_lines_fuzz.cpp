// FFmpeg's progress report as the render job reads it from the pipe: bytes in chunks of any
// size, split into lines, each perhaps an "out_time_ms=" line. Percentages only rise and never
// pass 100.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ffmpeg/progress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the job's length and the size of the chunks read.
  const std::uint64_t totalMs = std::uint64_t{data[0]} * 40;
  const std::size_t chunk = std::size_t{data[1]} % 16 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

  crovin::ProgressTracker tracker(totalMs);
  int last = 0;
  const auto onLine = [&](std::string_view line) {
    crovin::parseOutTime(line);
    if (const auto percent = tracker.onLine(line)) {
      if (*percent <= last || *percent > 100) std::abort();
      last = *percent;
    }
    return true;
  };
  crovin::LineSplitter splitter;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    splitter.feed(stream.substr(at, chunk), onLine);
  }
  splitter.finish(onLine);
  return 0;
}
