#include "lib/utf8.h"

#include <gtest/gtest.h>

namespace crovin {
namespace {

TEST(Utf8Error, NamesTheFirstBadSequenceAsAStrictDecoderDoes) {
  struct Case {
    std::string bytes;
    std::string expected;  // empty: valid
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", ""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", ""},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
      {"x\xC3(", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xE2\x82(", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xF0\x9F\x8E(", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // > U+10FFFF
      {"abc\xC3", "incomplete utf-8 byte sequence from index 3"},
      {"abc\xF0\x9F\x8E", "incomplete utf-8 byte sequence from index 3"},
  };
  for (const auto& c : cases) {
    const auto error = utf8_error(c.bytes);
    EXPECT_EQ(error.value_or(""), c.expected) << c.bytes;
  }
}

TEST(Utf8Lossy, ReplacesEachBadSequenceOnce) {
  EXPECT_EQ(utf8_lossy("ok"), "ok");
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82(x"), "\xEF\xBF\xBD(x");
  EXPECT_EQ(utf8_lossy("end\xF0\x9F"), "end\xEF\xBF\xBD");
}

TEST(TrimUnicodeWhitespace, RemovesAsciiAndUnicodeSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_whitespace(" \t1500000 \r"), "1500000");
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0"
                                    "12\xE3\x80\x80"),
            "12");  // NBSP, ideographic
  EXPECT_EQ(trim_unicode_whitespace("1 2"), "1 2");
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  EXPECT_EQ(trim_unicode_whitespace("\xC3\xA9"), "\xC3\xA9");
}

// A tool's output line may end inside a sequence. The views below stop short of the white space
// their bytes continue into: reading past a view's end would trim what is not there.
TEST(TrimUnicodeWhitespace, NeverReadsPastTheEndOfASequenceCutShort) {
  const std::string no_break_space = "\xC2\xA0";
  EXPECT_EQ(trim_unicode_whitespace(std::string_view(no_break_space).substr(0, 1)), "\xC2");
  const std::string em_space_after_digit = "5\xE2\x80\x83";
  EXPECT_EQ(trim_unicode_whitespace(std::string_view(em_space_after_digit).substr(0, 2)),
            "5\xE2");
  EXPECT_EQ(trim_unicode_whitespace("\xF0\x9F"), "\xF0\x9F");
}

}  // namespace
}  // namespace crovin
