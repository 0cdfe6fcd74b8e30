#include <gtest/gtest.h>

#include <sstream>

#include "expected_length.h"
#include "progress_display.h"

namespace crovin::cli {
namespace {

TEST(ProgressBar, FillsOneCellPerTwoAndAHalfPercent) {
  const std::pair<int, std::string> cases[] = {
      {0, "[----------------------------------------]   0%"},
      {2, "[----------------------------------------]   2%"},
      {3, "[#---------------------------------------]   3%"},
      {25, "[##########------------------------------]  25%"},
      {99, "[#######################################-]  99%"},
      {100, "[########################################] 100%"},
      {-5, "[----------------------------------------]   0%"},
      {140, "[########################################] 100%"},
  };
  for (const auto& [percent, text] : cases) EXPECT_EQ(progressBarText(percent), text) << percent;
}

TEST(ProgressDisplay, LinesShowEachRisingPercentOnce) {
  std::ostringstream out;
  ProgressDisplay display(out, ProgressStyle::lines);
  ProgressSink sink(display);
  display.start();
  sink.emit(kRenderProgressEvent, 7);
  sink.emit(kRenderProgressEvent, 50);
  sink.emit(kRenderProgressEvent, 100);
  sink.emit(kRenderProgressEvent, 100);  // the job's final 100 after one reached while running
  sink.emit(kRenderDoneEvent, nullptr);
  display.finish();
  EXPECT_EQ(out.str(), "7%\n50%\n100%\n");
}

TEST(ProgressDisplay, BarRedrawsOneLineAndEndsIt) {
  std::ostringstream out;
  ProgressDisplay display(out, ProgressStyle::bar);
  display.start();
  display.show(50);
  display.show(40);
  display.finish();
  EXPECT_EQ(out.str(), "\r" + progressBarText(0) + "\r" + progressBarText(50) + "\n");
}

TEST(ProgressDisplay, ErrorEventsAndOddPayloadsShowNothing) {
  std::ostringstream out;
  ProgressDisplay display(out, ProgressStyle::lines);
  ProgressSink sink(display);
  sink.emit(kRenderErrorEvent, "render failed (ffmpeg exited exit code: 1)");
  sink.emit(kRenderProgressEvent, "50");
  display.finish();
  EXPECT_EQ(out.str(), "");
}

Segment segment(double inStart, std::optional<double> inEnd) { return Segment{inStart, inEnd, 0}; }

TEST(ExpectedLength, IsTheSumOfTheSegmentLengths) {
  // The running example: 0-5000 and 8000-12000 (the crossfade overlaps into the first tail).
  EXPECT_EQ(expectedLengthMs({segment(0, 5000), segment(8000, 12000)}, 20), 9000u);
  // Fractions of a millisecond add up before rounding, halves up.
  EXPECT_EQ(expectedLengthMs({segment(0, 1000.25), segment(2000, 2000.25)}, std::nullopt), 1001u);
  // A segment to the end of the source takes the source's length.
  EXPECT_EQ(expectedLengthMs({segment(1500, std::nullopt)}, 4.0), 2500u);
  // ... and without it the length is unknown, which turns the percent off.
  EXPECT_EQ(expectedLengthMs({segment(0, std::nullopt)}, std::nullopt), 0u);
  // A source shorter than where its open segment starts adds nothing.
  EXPECT_EQ(expectedLengthMs({segment(0, 1000), segment(6000, std::nullopt)}, 5.0), 1000u);
  EXPECT_EQ(expectedLengthMs({}, 20), 0u);
}

}  // namespace
}  // namespace crovin::cli
