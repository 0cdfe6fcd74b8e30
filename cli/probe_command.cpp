#include "commands.h"
#include "crovin/json_api.h"
#include "ffmpeg/probe.h"
#include "request_input.h"

namespace crovin::cli {

int runProbe(const std::string& path, const Output& output) {
  if (auto readable = checkReadable(path); !readable.ok()) {
    return reportFailure(output, readable.error(), kExitBadInput);
  }
  // The same FFprobe run as the editor's import_media, parsed by the core as the page does.
  auto report = import_media(path);
  if (!report.ok()) return reportFailure(output, report.error(), kExitFailed);
  auto info = parseProbeResultJson(report.value());
  if (!info.ok()) {
    return reportFailure(output, "cannot read ffprobe's report: " + info.error(), kExitFailed);
  }
  output.out << info.value() << '\n' << std::flush;
  return kExitDone;
}

}  // namespace crovin::cli
