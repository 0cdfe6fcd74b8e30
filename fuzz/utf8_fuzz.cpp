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
  const bool valid = !crovin::utf8_error(bytes);
  const std::string lossy = crovin::utf8_lossy(bytes);
  if (crovin::utf8_error(lossy)) std::abort();
  if (valid != (lossy == bytes)) std::abort();
  if (valid) {
    const std::string_view trimmed = crovin::trim_unicode_whitespace(bytes);
    if (crovin::utf8_error(trimmed)) std::abort();
  }
  return 0;
}
