// Caption text typed by the user or sent by the AI service, and the caption file's path, on
// their way into FFmpeg: the subtitle document must keep each caption on its one dialogue line
// without override blocks, and the filter text must hand FFmpeg exactly the path it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crovin/render_command.h"
#include "crovin/subtitles.h"
#include "ffmpeg_tokens.h"

namespace {

void checkCaptionText(const std::string& text) {
  const std::string escaped = crovin::escapeSubtitleText(text);
  if (escaped.find_first_of("{}\n") != std::string::npos) std::abort();

  const crovin::CaptionEvent event{0, 1000, text, "kinetic"};
  const std::string document = crovin::buildSubtitleDocument({event}, {1920, 1080});
  const std::size_t dialogue = document.find("\nDialogue: ");
  if (dialogue == std::string::npos) std::abort();
  if (document.find('\n', dialogue + 1) != document.size() - 1) std::abort();
}

void checkFilterPath(const std::string& path) {
  // A C path ends at its first NUL; FFmpeg could never be handed one.
  if (path.find('\0') != std::string::npos) return;
  std::string expected = path;
  if (path.empty() || path.front() != '/') {
    for (char& c : expected) {
      if (c == '\\') c = '/';
    }
  }
  const std::string filter = crovin::subtitlesFilter(path);
  const std::string prefix = "subtitles=";
  if (filter.compare(0, prefix.size(), prefix) != 0) std::abort();
  const std::optional<std::string> read =
      crovin::fuzz::filterOption(filter.substr(prefix.size()), "filename");
  if (!read || *read != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  checkCaptionText(input);
  checkFilterPath(input);
  return 0;
}
