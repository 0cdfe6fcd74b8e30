// The core's JSON boundary as the page calls it: an operation name on the first line, its
// argument text after it. Whatever arrives, the answer is one envelope of valid JSON and nothing
// throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crovin/json.h"
#include "crovin/json_api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view operation = input.substr(0, lineEnd);
  const std::string_view arguments =
      lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
  const std::string envelope = crovin::invokeOperation(operation, arguments);
  const crovin::Json parsed = crovin::Json::parse(envelope, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok")) std::abort();
  return 0;
}
