#include "commands.h"
#include "crovin/json_api.h"
#include "ffmpeg/probe.h"
#include "request_input.h"

namespace crovin::cli {

int run_probe(const std::string& path, const Output& output) {
  if (auto readable = check_readable(path); !readable.ok()) {
    return report_failure(output, readable.error(), kExitBadInput);
  }
  // The same FFprobe run as the editor's import_media, parsed by the core as the page does.
  auto report = import_media(path);
  if (!report.ok()) return report_failure(output, report.error(), kExitFailed);
  auto info = parseProbeResultJson(report.value());
  if (!info.ok()) {
    return report_failure(output, "cannot read ffprobe's report: " + info.error(), kExitFailed);
  }
  output.out << info.value() << '\n' << std::flush;
  return kExitDone;
}

}  // namespace crovin::cli
