/*
 * Finds, reports and replaces malformed UTF-8, and trims Unicode white space from the ends of a
 * text. One scanner locates the next bad sequence: the strict check asks it once from the start
 * and puts the answer into words, while the lossy conversion asks it again after each problem and
 * copies the good stretches between. Trimming works apart from the scanner, decoding one code
 * point at a time from each end. Nothing is kept between calls, and the trimmed result is a view
 * into the caller's bytes, which must outlive it.
 */
#include "lib/utf8.h"

#include <cstddef>
#include <cstdint>

namespace crovin {
namespace {

// `index` is the offset of the sequence's first byte, not of the byte that broke it; a nonzero
// `length` is how many bytes to give up before scanning resumes.
struct Utf8Problem {
  std::size_t index = 0;
  std::size_t length = 0;  // 0: the text ends inside a sequence
};

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Finds the first invalid sequence at or after `from`, with the lengths a strict decoder
// reports: the bytes of a well-formed prefix that are followed by a bad byte.
std::optional<Utf8Problem> nextProblem(std::string_view text, std::size_t from) {
  const std::size_t size = text.size();
  std::size_t i = from;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < size) {
    const unsigned char first = at(i);
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    auto incomplete = Utf8Problem{start, 0};
    // 0xC0 and 0xC1 are left out because they could only spell values below 0x80 in two bytes;
    // they end in the last branch.
    if (first >= 0xC2 && first <= 0xDF) {
      if (start + 1 >= size) return incomplete;
      if (!isContinuation(at(start + 1))) return Utf8Problem{start, 1};
      i = start + 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
      if (start + 1 >= size) return incomplete;
      const unsigned char second = at(start + 1);
      // After 0xE0 a smaller second byte would encode a value below U+0800, which fits in two
      // bytes; after 0xED a larger one would give a surrogate, U+D800 to U+DFFF.
      const bool secondOk = (first == 0xE0)   ? (second >= 0xA0 && second <= 0xBF)
                            : (first == 0xED) ? (second >= 0x80 && second <= 0x9F)
                                              : isContinuation(second);
      // The bad second byte is not counted, so it is scanned again as a possible start: in E2 41
      // only E2 is bad and the "A" survives.
      if (!secondOk) return Utf8Problem{start, 1};
      if (start + 2 >= size) return incomplete;
      if (!isContinuation(at(start + 2))) return Utf8Problem{start, 2};
      i = start + 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
      if (start + 1 >= size) return incomplete;
      const unsigned char second = at(start + 1);
      // 0xF0 needs at least 0x90 to reach U+10000, and 0xF4 at most 0x8F to stay within U+10FFFF.
      const bool secondOk = (first == 0xF0)   ? (second >= 0x90 && second <= 0xBF)
                            : (first == 0xF4) ? (second >= 0x80 && second <= 0x8F)
                                              : isContinuation(second);
      if (!secondOk) return Utf8Problem{start, 1};
      if (start + 2 >= size) return incomplete;
      if (!isContinuation(at(start + 2))) return Utf8Problem{start, 2};
      if (start + 3 >= size) return incomplete;
      if (!isContinuation(at(start + 3))) return Utf8Problem{start, 3};
      i = start + 4;
    } else {
      return Utf8Problem{start, 1};
    }
  }
  return std::nullopt;
}

// Decodes the code point at `i` and its length. The text may come straight from a tool and
// need not be valid: a sequence cut short by the end of the text reads as U+FFFD of one byte
// instead of reading past the end.
std::uint32_t decodeAt(std::string_view text, std::size_t i, std::size_t* length) {
  const auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[k]));
  };
  const std::uint32_t first = byte(i);
  if (first < 0x80) {
    *length = 1;
    return first;
  }
  const std::size_t needed = first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  // `i` must be below the text's size, or this subtraction wraps; both trimming loops ensure it.
  if (needed > text.size() - i) {
    *length = 1;
    return 0xFFFD;
  }
  if (first < 0xE0) {
    *length = 2;
    return ((first & 0x1F) << 6) | (byte(i + 1) & 0x3F);
  }
  if (first < 0xF0) {
    *length = 3;
    // For example E3 80 80 gives 0x3000, the ideographic space.
    return ((first & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
  }
  *length = 4;
  return ((first & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
         (byte(i + 3) & 0x3F);
}

bool isUnicodeWhitespace(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::optional<std::string> utf8Error(std::string_view bytes) {
  const auto problem = nextProblem(bytes, 0);
  if (!problem) return std::nullopt;
  if (problem->length == 0) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(problem->index);
  }
  return "invalid utf-8 sequence of " + std::to_string(problem->length) + " bytes from index " +
         std::to_string(problem->index);
}

std::string utf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto problem = nextProblem(bytes, pos);
    if (!problem) {
      out.append(bytes.substr(pos));
      break;
    }
    // "a", FF, "b" becomes "a", U+FFFD, "b"; one bad byte grows to three, so the result can
    // outgrow the reserved size.
    out.append(bytes.substr(pos, problem->index - pos));
    out.append("\xEF\xBF\xBD");
    // A truncated tail is replaced as a whole by a single U+FFFD. Otherwise `length` is at least
    // 1, so the loop moves forward.
    pos = problem->length == 0 ? bytes.size() : problem->index + problem->length;
  }
  return out;
}

std::string_view trimUnicodeWhitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!isUnicodeWhitespace(decodeAt(text, begin, &length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back from the last byte to the start of its sequence, but not into the part already
    // trimmed from the front.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 0;
    if (!isUnicodeWhitespace(decodeAt(text, start, &length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace crovin
