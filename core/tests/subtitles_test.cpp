/*
 * Checks the text of the ASS subtitle document built from timed captions, and the pieces that go
 * into it. A document is the script header, a style line for each caption style in use, the events
 * header, then one dialogue line per caption. Whole documents or exact line fragments are
 * compared, so a changed comma or field order fails here. Style sizes, time stamps and text
 * escaping are also tested on their own.
 */
#include "crovin/subtitles.h"

#include <gtest/gtest.h>

namespace crovin {
namespace {

// The PlayRes values are fixed, so this header matches only documents built for 1920x1080. Its
// Format line names 23 columns, and a style line must give its values in that order.
const char* kHeader1080 =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "WrapStyle: 0\n"
    "ScaledBorderAndShadow: yes\n"
    "PlayResX: 1920\n"
    "PlayResY: 1080\n"
    "YCbCr Matrix: TV.709\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
    "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";

// Style lines go between the two headers, so the leading newline here becomes the blank line that
// ends the style section. Text is the last column, which lets a caption hold commas.
const char* kEventsHeader =
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

TEST(SubtitleDocument, WritesTheRunningExample) {
  const std::string document =
      buildSubtitleDocument({{5500, 8000, "Hello", "kinetic"}}, OutputSize{1920, 1080});
  EXPECT_EQ(document,
            std::string(kHeader1080) +
                "Style: qz_kinetic,General Sans,64,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,1,0,"
                "0,0,100,100,0,0,1,3,1,2,60,60,86,1\n" +
                kEventsHeader + "Dialogue: 0,0:00:05.50,0:00:08.00,qz_kinetic,,0,0,0,,Hello\n");
}

TEST(SubtitleDocument, OneStyleLinePerStyleInOrderOfFirstUse) {
  const std::string document = buildSubtitleDocument(
      {{0, 1000, "a", "clean"}, {1000, 2000, "b", "kinetic"}, {2000, 3000, "", "clean"}},
      OutputSize{1920, 1080});
  // The trailing size is part of the search: 56 for clean and 64 for kinetic at height 1080.
  const auto clean = document.find("Style: qz_clean,General Sans,56,");
  const auto kinetic = document.find("Style: qz_kinetic,General Sans,64,");
  ASSERT_NE(clean, std::string::npos);
  ASSERT_NE(kinetic, std::string::npos);
  EXPECT_LT(clean, kinetic);
  // Searching from one past the first match finds only a second clean style line, which the third
  // caption must not cause.
  EXPECT_EQ(document.find("Style: qz_clean", clean + 1), std::string::npos);
  // An empty text ends the line with the two commas of the empty effect field.
  EXPECT_NE(document.find("Dialogue: 0,0:00:02.00,0:00:03.00,qz_clean,,0,0,0,,\n"),
            std::string::npos)
      << document;
  EXPECT_EQ(document.find('\r'), std::string::npos);
  EXPECT_EQ(document.back(), '\n');
}

// The figures fit a base size of 5.2% of the height and a bottom margin of 8%, both rounded: 1920
// gives 99.84, so 100, and 153.6, so 154. Kinetic fits 1.15 times the rounded base: 56 gives 64.4,
// so 64, where the unrounded 56.16 would give 65.
TEST(SubtitleStyleValues, ScaleWithTheOutputHeight) {
  const struct {
    int height;
    int base, kinetic;
    const char* marginV;
  } cases[] = {{1080, 56, 64, "86"},
               {1920, 100, 115, "154"},
               {2160, 112, 129, "173"},
               {3840, 200, 230, "307"}};
  for (const auto& c : cases) {
    EXPECT_EQ(subtitleStyleValues("clean", c.height).fontSize, c.base) << c.height;
    EXPECT_EQ(subtitleStyleValues("glass_liquid", c.height).fontSize, c.base) << c.height;
    EXPECT_EQ(subtitleStyleValues("kinetic", c.height).fontSize, c.kinetic) << c.height;
    const std::string document =
        buildSubtitleDocument({{0, 1, "", "clean"}}, OutputSize{100, c.height});
    // The side margins stay 60 at each of these heights, even with a width of only 100.
    EXPECT_NE(document.find(std::string(",60,60,") + c.marginV + ",1\n"), std::string::npos);
  }
  const std::string portrait =
      buildSubtitleDocument({{0, 1, "x", "glass_liquid"}}, OutputSize{1080, 1920});
  EXPECT_NE(portrait.find("Style: qz_glass_liquid,General Sans,100,&H00FFFFFF,&H000000FF,"
                          "&H00000000,&H66211D33,1,0,0,0,100,100,0,0,3,0,1,2,60,60,154,1\n"),
            std::string::npos);
  // An unknown style name still yields usable values instead of an error.
  const SubtitleStyleValues other = subtitleStyleValues("neon", 1080);
  EXPECT_EQ(other.bold, 0);
  EXPECT_EQ(other.outline, 2);
  EXPECT_EQ(subtitleStyleName("glass_liquid"), "qz_glass_liquid");
}

// 12345 ms is 1234.5 centiseconds and becomes 1235. Rounding has to come before the split into
// fields, so that 59999 ms carries to 0:01:00.00 and not to 60 seconds. Negative times become
// zero, and hours are neither padded nor wrapped.
TEST(FormatSubtitleTime, WritesCentisecondsRoundingHalvesUp) {
  const struct {
    double ms;
    const char* text;
  } cases[] = {
      {5, "0:00:00.01"},     {4, "0:00:00.00"},       {12345, "0:00:12.35"},
      {99995, "0:01:40.00"}, {3600000, "1:00:00.00"}, {36000000, "10:00:00.00"},
      {5500, "0:00:05.50"},  {59999, "0:01:00.00"},   {0, "0:00:00.00"},
      {-5, "0:00:00.00"},    {-12345, "0:00:00.00"},  {123456789, "34:17:36.79"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSubtitleTime(c.ms), c.text) << c.ms;
}

// Backslashes must be doubled before newlines become \N, or the backslash of \N would be doubled
// too. Braces turn into parentheses so that caption text can't open an override block. A carriage
// return without a newline after it stays.
TEST(EscapeSubtitleText, EscapesInOrder) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"Hello", "Hello"},
      {"one\r\ntwo", "one\\Ntwo"},
      {"one\ntwo", "one\\Ntwo"},
      {"one\rtwo", "one\rtwo"},
      {"{\\b1}bold", "(\\\\b1)bold"},
      {"back\\slash\n", "back\\\\slash\\N"},
      {"\r\n\r\n", "\\N\\N"},
      {"caf\xC3\xA9 \xD9\x85", "caf\xC3\xA9 \xD9\x85"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeSubtitleText(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace crovin
