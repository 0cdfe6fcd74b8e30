/*
 * Turns progress events into text. The sink drops what is not whole-number render progress and
 * passes the rest, under its lock, to the display, which prints only rising percents. start() and
 * finish() take no lock, so they belong before and after the job.
 */
#include "progress_display.h"

#include <algorithm>

namespace crovin::cli {

std::string progressBarText(int percent) {
  constexpr int kCells = 40;
  percent = std::clamp(percent, 0, 100);
  // Integer division rounds down: 42 gives 16 cells and 99 gives 39, so only 100 fills the bar.
  const int filled = percent * kCells / 100;
  std::string number = std::to_string(percent);
  // The clamp above keeps the number to three digits; a longer one would wrap this unsigned
  // subtraction.
  number.insert(0, 3 - number.size(), ' ');
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kCells - filled), '-') + "] " + number + "%";
}

void ProgressDisplay::start() {
  if (style_ != ProgressStyle::bar) return;
  out_ << '\r' << progressBarText(last_) << std::flush;
  barOpen_ = true;
}

void ProgressDisplay::show(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent <= last_) return;
  last_ = percent;
  if (style_ == ProgressStyle::bar) {
    out_ << '\r' << progressBarText(percent) << std::flush;
    barOpen_ = true;
  } else {
    out_ << percent << "%\n" << std::flush;
  }
}

void ProgressDisplay::finish() {
  if (!barOpen_) return;
  out_ << '\n' << std::flush;
  barOpen_ = false;
}

void ProgressSink::emit(const std::string& event, const nlohmann::json& payload) {
  if (event != kRenderProgressEvent || !payload.is_number_integer()) return;
  std::lock_guard<std::mutex> hold(lock_);
  display_.show(payload.get<int>());
}

}  // namespace crovin::cli
