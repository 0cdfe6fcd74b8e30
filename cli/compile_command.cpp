#include "commands.h"
#include "crovin/json_api.h"
#include "crovin/render_job.h"
#include "request_input.h"

namespace crovin::cli {

int runCompile(const std::string& source, const Output& output, bool lossless) {
  auto text = readSourceText(source);
  if (!text.ok()) return reportFailure(output, text.error(), kExitBadInput);
  // Parsed here first only to tell malformed JSON apart from a request the compiler refuses.
  if (auto parsed = parseJsonText(text.value()); !parsed.ok()) {
    return reportFailure(output, sourceName(source) + " is not valid JSON: " + parsed.error(),
                         kExitBadInput);
  }
  if (lossless) {
    auto request = renderRequestFromJsonText(text.value());
    if (!request.ok()) {
      return reportFailure(output, sourceName(source) + ": " + request.error(), kExitBadInput);
    }
    auto compiled = compileRender(request.value());
    if (!compiled.ok()) {
      return reportFailure(output, sourceName(source) + ": " + compiled.error(), kExitBadInput);
    }
    useLosslessTestCodecs(compiled.value().args);
    output.out << toJsonText(compiled.value()) << '\n' << std::flush;
    return kExitDone;
  }
  // The same JSON boundary the page's WebAssembly module uses, so both print the same bytes.
  auto compiled = compileRenderJson(text.value());
  if (!compiled.ok()) {
    return reportFailure(output, sourceName(source) + ": " + compiled.error(), kExitBadInput);
  }
  output.out << compiled.value() << '\n' << std::flush;
  return kExitDone;
}

}  // namespace crovin::cli
