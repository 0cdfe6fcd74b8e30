#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crovin {

// Strict UTF-8 check. None when `bytes` is valid; otherwise the decoder's description:
// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8Error(std::string_view bytes);

// Decodes UTF-8, replacing every invalid sequence (and a truncated one at the end) by U+FFFD.
std::string utf8Lossy(std::string_view bytes);

// Removes leading and trailing Unicode white space from UTF-8 text. Safe on any bytes: a
// sequence that is cut short is not white space.
std::string_view trimUnicodeWhitespace(std::string_view text);

}  // namespace crovin
