/*
 * Pins how numbers become text and how halves are rounded, then repeats a few cases under a locale
 * that writes a decimal comma. The locale is process-wide state, so its fixture saves the old one
 * and puts it back after each test.
 */
#include "crovin/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace crovin {
namespace {

TEST(FormatSeconds, WritesExactlyThreeDecimalsRoundingHalvesUp) {
  // Input is in milliseconds, so 0.5 is half of the last decimal and rises to 0.001. Halves go up,
  // not away from zero: -1.5 becomes -1 and prints -0.001, and -0.5 becomes 0 with no minus sign.
  // The last row is the largest double below one half; adding 0.5 and flooring would wrongly give
  // 1.
  const struct {
    double ms;
    const char* text;
  } cases[] = {
      {5, "0.005"},
      {4000, "4.000"},
      {0, "0.000"},
      {5500, "5.500"},
      {12345, "12.345"},
      {0.5, "0.001"},
      {0.4999, "0.000"},
      {1234.5, "1.235"},
      {-1.5, "-0.001"},
      {-0.5, "0.000"},
      {999.9, "1.000"},
      {86400000, "86400.000"},
      {0.49999999999999994, "0.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSeconds(c.ms), c.text) << c.ms;
}

TEST(FormatShortest, WritesTheShortestTextThatReadsBack) {
  // Whole values carry no decimal point, and 1e21 is written out in full, not with an exponent.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},
      {2, "2"},
      {30, "30"},
      {29.97, "29.97"},
      {1.35, "1.35"},
      {0.1, "0.1"},
      {23.976023976023978, "23.976023976023978"},
      {-2.25, "-2.25"},
      {0, "0"},
      {1e21, "1000000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatShortest(c.value), c.text) << c.value;
}

TEST(RoundHalfUp, RoundsHalvesTowardsPositiveInfinity) {
  EXPECT_EQ(roundHalfUp(2.5), 3);
  EXPECT_EQ(roundHalfUp(-2.5), -2);
  EXPECT_EQ(roundHalfUp(56.16), 56);
  EXPECT_EQ(roundHalfUp(0.49999999999999994), 0);
  // This value is far beyond the 64-bit integers, so rounding by way of an integer cast would fail
  // here.
  EXPECT_EQ(roundHalfUp(1e300), 1e300);
}

// Switches LC_NUMERIC to a decimal-comma locale for one test, compiling it with localedef
// into a temporary folder when the machine has none installed.
class DecimalCommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null argument only asks for the current name. The result is copied because later setlocale
    // calls may overwrite the returned text, and it is taken before any return so that TearDown
    // has a name to restore even after a skip.
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return;
    const std::string dir = ::testing::TempDir() + "crovin-locales";
    const std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                                "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      // putenv keeps the pointer, hence the static text (setenv is not on every platform).
      static std::string assignment;
      // LOCPATH tells the C library where to look for compiled locales, so it must be set before
      // setlocale is tried again.
      assignment = "LOCPATH=" + dir;
      putenv(assignment.data());
      if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return;
    }
    GTEST_SKIP() << "no decimal-comma locale available";
  }
  void TearDown() override { std::setlocale(LC_NUMERIC, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(DecimalCommaLocale, NumbersStillUseAPoint) {
  // Proves that the comma is really in force; otherwise the checks below would pass without
  // testing anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(formatShortest(29.97), "29.97");
  EXPECT_EQ(formatShortest(1.5), "1.5");
  EXPECT_EQ(formatSeconds(5500), "5.500");
  EXPECT_EQ(parseDecimal("12.5"), 12.5);
}

}  // namespace
}  // namespace crovin
