// Tool output and file names decoded as UTF-8. The strict check and the lossy decoder must
// agree, and what the lossy decoder gives is always valid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = !crovin::utf8Error(bytes);
  const std::string lossy = crovin::utf8Lossy(bytes);
  if (crovin::utf8Error(lossy)) std::abort();
  if (valid != (lossy == bytes)) std::abort();
  if (valid) {
    const std::string_view trimmed = crovin::trimUnicodeWhitespace(bytes);
    if (crovin::utf8Error(trimmed)) std::abort();
  }
  return 0;
}
