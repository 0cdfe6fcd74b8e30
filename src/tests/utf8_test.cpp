/*
 * Pins down three UTF-8 helpers through byte strings written as hex escapes. utf8Error gives no
 * value for valid input and otherwise a text about the first bad sequence, utf8Lossy puts U+FFFD
 * in place of each bad sequence, and trimUnicodeWhitespace strips both ends of a view. Indexes and
 * lengths in the expected texts count bytes, not characters.
 */
#include "lib/utf8.h"

#include <gtest/gtest.h>

namespace crovin {
namespace {

TEST(Utf8Error, NamesTheFirstBadSequenceAsAStrictDecoderDoes) {
  struct Case {
    std::string bytes;
    std::string expected;  // empty: valid
  };
  // The reported length covers the bytes that still formed a valid prefix, and is at least 1: E2
  // 82 before "(" reports 2, while ED A0 reports 1 because A0 cannot follow ED. Input that ends
  // inside a valid prefix is "incomplete" instead.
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
    const auto error = utf8Error(c.bytes);
    EXPECT_EQ(error.value_or(""), c.expected) << c.bytes;
  }
}

TEST(Utf8Lossy, ReplacesEachBadSequenceOnce) {
  EXPECT_EQ(utf8Lossy("ok"), "ok");
  // The literal is split because a hex escape swallows every hex digit after it, and "b" is one.
  EXPECT_EQ(utf8Lossy("a\xFF"
                      "b"),
            "a\xEF\xBF\xBD"
            "b");
  // E2 82 is one cut sequence and gives one U+FFFD; the "(" that broke it stays.
  EXPECT_EQ(utf8Lossy("\xE2\x82(x"), "\xEF\xBF\xBD(x");
  EXPECT_EQ(utf8Lossy("end\xF0\x9F"), "end\xEF\xBF\xBD");
}

TEST(TrimUnicodeWhitespace, RemovesAsciiAndUnicodeSpaceAtBothEnds) {
  EXPECT_EQ(trimUnicodeWhitespace(" \t1500000 \r"), "1500000");
  EXPECT_EQ(trimUnicodeWhitespace("\xC2\xA0"
                                  "12\xE3\x80\x80"),
            "12");  // NBSP, ideographic
  EXPECT_EQ(trimUnicodeWhitespace("1 2"), "1 2");
  EXPECT_EQ(trimUnicodeWhitespace("   "), "");
  EXPECT_EQ(trimUnicodeWhitespace("\xC3\xA9"), "\xC3\xA9");
}

// A tool's output line may end inside a sequence. The views below stop short of the white space
// their bytes continue into: reading past a view's end would trim what is not there.
TEST(TrimUnicodeWhitespace, NeverReadsPastTheEndOfASequenceCutShort) {
  const std::string noBreakSpace = "\xC2\xA0";
  // The view holds C2 alone, with A0 lying in memory right behind it.
  EXPECT_EQ(trimUnicodeWhitespace(std::string_view(noBreakSpace).substr(0, 1)), "\xC2");
  const std::string emSpaceAfterDigit = "5\xE2\x80\x83";
  EXPECT_EQ(trimUnicodeWhitespace(std::string_view(emSpaceAfterDigit).substr(0, 2)), "5\xE2");
  EXPECT_EQ(trimUnicodeWhitespace("\xF0\x9F"), "\xF0\x9F");
}

}  // namespace
}  // namespace crovin
