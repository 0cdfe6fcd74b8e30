// Render requests as the page and crovin-render hand them over. The fast text reader must agree
// with reading the JSON tree, and a compiled render must be valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crovin/json.h"
#include "crovin/json_api.h"
#include "crovin/render_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const crovin::Result<crovin::RenderRequest> fromText = crovin::renderRequestFromJsonText(text);

  crovin::Result<crovin::Json> tree = crovin::parseJsonText(text);
  if (tree.ok() && !crovin::jsonDepthProblem(text)) {
    const crovin::Result<crovin::RenderRequest> fromTree =
        crovin::renderRequestFromJson(tree.value());
    if (fromTree.ok() != fromText.ok()) std::abort();
    if (!fromTree.ok() && fromTree.error() != fromText.error()) std::abort();
  }

  const crovin::Result<std::string> compiled = crovin::compileRenderJson(text);
  if (compiled.ok() && crovin::Json::parse(compiled.value(), nullptr, false).is_discarded()) {
    std::abort();
  }
  return 0;
}
