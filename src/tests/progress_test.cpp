/*
 * Checks the path from raw tool output to the percentages shown to a user: chunks of text are cut
 * into lines, a line yields a time, and the time against a total yields a percent. Each stage is
 * tested alone on literal input, so no process is started. The tracker and the splitter keep state
 * between calls, so the helpers build a fresh one for each expectation.
 */
#include "ffmpeg/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace crovin {
namespace {

// The key says ms, but its value is read as microseconds. Whitespace around the value and a single
// plus sign are accepted; whitespace before the key is not.
TEST(ParseOutTime, AcceptsOnlyTheKeyAtTheStartAndAWholeUnsignedValue) {
  struct Case {
    std::string line;
    std::optional<std::uint64_t> micros;
  };
  const Case cases[] = {
      {"out_time_ms=2000000", 2000000},
      {"out_time_ms= 1500000 ", 1500000},
      {"out_time_ms=\t42\r", 42},
      {"out_time_ms=+2000000", 2000000},
      {"out_time_ms=18446744073709551615", 18446744073709551615ull},
      {"out_time_ms=18446744073709551616", std::nullopt},  // overflow
      {"out_time_ms=N/A", std::nullopt},
      {"out_time_ms=", std::nullopt},
      {"out_time_ms=-5", std::nullopt},
      {"out_time_ms=+", std::nullopt},
      {"out_time_ms=++1", std::nullopt},
      {"out_time_ms=1 2", std::nullopt},
      {" out_time_ms=1000", std::nullopt},
      {"OUT_TIME_MS=1000", std::nullopt},
      {"out_time_us=1000", std::nullopt},
      {"out_time=00:00:01.000000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseOutTime(c.line), c.micros) << c.line;
}

TEST(PercentOf, CapsAtHundredAndRoundsHalvesAwayFromZero) {
  EXPECT_EQ(percentOf(2000, 8000), 25);
  EXPECT_EQ(percentOf(2005, 8000), 25);
  EXPECT_EQ(percentOf(40, 8000), 1);  // 0.5 rounds up
  EXPECT_EQ(percentOf(39, 8000), 0);
  EXPECT_EQ(percentOf(1500, 3000), 50);
  EXPECT_EQ(percentOf(1, 1), 100);
  EXPECT_EQ(percentOf(9000, 8000), 100);
  // The largest 64-bit microsecond count in whole milliseconds: the cap must hold there too.
  EXPECT_EQ(percentOf(18446744073709551ull, 1), 100);
}

std::vector<int> track(std::uint64_t totalMs, const std::vector<std::string>& lines) {
  ProgressTracker tracker(totalMs);
  std::vector<int> emitted;
  for (const auto& line : lines) {
    if (auto percent = tracker.onLine(line)) emitted.push_back(*percent);
  }
  return emitted;
}

// With 8000 ms in total, 40000 µs is 0.5% and gives 1, and 2005000 µs is 25 again, so it is
// dropped, as is the fall to 1000000. A total of 0 gives nothing.
TEST(ProgressTracker, EmitsOnlyStrictlyRisingWholePercents) {
  EXPECT_EQ(track(8000, {"frame=1", "out_time_ms=999", "out_time_ms=40000", "out_time_ms=2000000",
                         "out_time_ms=2005000", "out_time_ms=1000000", "out_time_ms=9000000",
                         "out_time_ms=9500000", "progress=end"}),
            (std::vector<int>{1, 25, 100}));
  EXPECT_EQ(track(0, {"out_time_ms=5000000"}), std::vector<int>{});
  EXPECT_EQ(track(1, {"out_time_ms=999", "out_time_ms=1000"}), std::vector<int>{100});
}

std::vector<std::string> split(const std::vector<std::string>& chunks) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto keep = [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  };
  for (const auto& chunk : chunks) splitter.feed(chunk, keep);
  // Without this call a last line that has no line feed, such as "tail", would be lost.
  splitter.finish(keep);
  return lines;
}

TEST(LineSplitter, JoinsChunksAndDropsOneCarriageReturnBeforeEachLineFeed) {
  EXPECT_EQ(split({"a=1\nb=", "2\r\nc=3\r\r\n", "tail"}),
            (std::vector<std::string>{"a=1", "b=2", "c=3\r", "tail"}));
  // Neither the empty chunk nor the finish after a line feed adds an empty line.
  EXPECT_EQ(split({"x\n", ""}), std::vector<std::string>{"x"});
  EXPECT_EQ(split({"\n\n"}), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(split({"no end\r"}), std::vector<std::string>{"no end\r"});
}

TEST(LineSplitter, StopsWhenTheReaderSaysSo) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  const bool wentOn = splitter.feed("one\ntwo\nthree\n", [&](std::string_view line) {
    lines.emplace_back(line);
    // The refused line has already been kept, so "two" is in the result and "three" is not.
    return line != "two";
  });
  EXPECT_FALSE(wentOn);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace crovin
