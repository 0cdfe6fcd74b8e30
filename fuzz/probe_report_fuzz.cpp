// FFprobe's report: text a tool printed about a file the user picked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "crovin/json.h"
#include "crovin/json_api.h"
#include "crovin/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  const crovin::Result<std::string> info = crovin::parseProbeResultJson(report);
  if (info.ok() && crovin::Json::parse(info.value(), nullptr, false).is_discarded()) std::abort();
  // Frame rates are read from a short field of the same report.
  crovin::parseFrameRate(std::optional<std::string>(report.substr(0, 64)));
  return 0;
}
