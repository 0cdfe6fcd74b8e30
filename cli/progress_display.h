#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "lib/event_sink.h"

namespace crovin::cli {

enum class ProgressStyle {
  bar,    // one line redrawn in place, for a terminal
  lines,  // "42%" on a line of its own per new percent, for a pipe or a file
};

// "[##########------------------------------]  25%": 40 cells, one filled per 2.5 percent
// reached (rounded down), and the percent right-aligned. Out-of-range percents are clamped.
std::string progressBarText(int percent);

// Shows rising percents. A percent not above the last one shown is skipped, so the job's
// final 100 after a 100 reached while running shows once.
class ProgressDisplay {
 public:
  ProgressDisplay(std::ostream& out, ProgressStyle style) : out_(out), style_(style) {}

  // Bar style: draws the empty bar at once, so the render is seen to have begun.
  void start();
  void show(int percent);
  // Ends the bar's line so what follows starts on a line of its own.
  void finish();

 private:
  std::ostream& out_;
  ProgressStyle style_;
  int last_ = 0;
  bool barOpen_ = false;
};

// Feeds the render job's render-progress events to a display. The job's outcome is taken from
// its return value, so the other two events are not needed here.
class ProgressSink : public EventSink {
 public:
  explicit ProgressSink(ProgressDisplay& display) : display_(display) {}
  void emit(const std::string& event, const nlohmann::json& payload) override;

 private:
  std::mutex lock_;
  ProgressDisplay& display_;
};

}  // namespace crovin::cli
