/*
 * Extracts a video's sound with FFmpeg into a temporary MP3 and later hands that file back as
 * Base64. Both steps work out the path through tempAudioPath, which depends on the process id, so
 * extract_audio and read_and_delete_temp_audio must run in the same process. There is one such
 * path per process: a new extraction overwrites the previous file, so it should be read before the
 * next one starts.
 */
#include "ffmpeg/audio.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "ffmpeg/tool_path.h"
#include "lib/utf8.h"
#include "platform/os.h"
#include "platform/process.h"

namespace crovin {

Result<std::string> tempAudioPath() {
  auto folder = privateTempFolder();
  if (!folder.ok()) return folder;
  const std::string name = "crovin_asr_" + std::to_string(currentProcessId()) + ".mp3";
  const auto path = std::filesystem::u8path(folder.value()) / name;
  return Result<std::string>::ok(utf8Lossy(path.u8string()));
}

Result<std::string> extract_audio(const std::string& path) {
  auto output = tempAudioPath();
  if (!output.ok()) return output;
  // -nostdin stops FFmpeg from reading the console, and -y replaces an earlier extraction without
  // asking, as nobody could answer.
  const std::vector<std::string> args = {"-hide_banner", "-nostdin", "-y",          "-i",  path,
                                         "-vn",          "-acodec",  "libmp3lame",  "-ar", "16000",
                                         "-ac",          "1",        output.value()};
  auto child = ChildProcess::start(tool_path("ffmpeg"), args,
                                   LaunchOptions{Stream::inherit, Stream::null, Stream::null});
  if (!child.ok()) {
    return Result<std::string>::fail("ffmpeg failed to start: " + child.error() +
                                     ". Is FFmpeg installed?");
  }
  auto status = child.value().wait();
  child.value().release();
  if (!status.ok()) return Result<std::string>::fail(status.error());
  if (!status.value().success) {
    return Result<std::string>::fail("audio extraction failed (ffmpeg exited " +
                                     status.value().text + ")");
  }
  return output;
}

Result<std::string> read_and_delete_temp_audio(const std::string& path) {
  auto expected = tempAudioPath();
  if (!expected.ok()) return expected;
  const auto given = std::filesystem::u8path(path);
  // The path is only compared, component by component without touching the disk; what gets read
  // and deleted below is the path computed here.
  if (given != std::filesystem::u8path(expected.value())) {
    return Result<std::string>::fail("refusing to read " + path +
                                     ": not the temporary audio file of this run");
  }
  auto bytes = readFileNoFollow(expected.value());
  if (!bytes.ok())
    return Result<std::string>::fail("could not read " + path + ": " + bytes.error());
  std::error_code ignored;
  // A failed delete is ignored because the bytes are already in memory. After a failed read, this
  // line is not reached and the file stays.
  std::filesystem::remove(std::filesystem::u8path(expected.value()), ignored);
  return Result<std::string>::ok(base64Encode(bytes.value()));
}

std::string base64Encode(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups: 4 bytes give 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) {
    // Going through unsigned char matters where char is signed: a byte such as ff would otherwise
    // widen to a value with all upper bits set and spoil the group.
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // Leftover bytes are filled up with zero bits and padded to four characters: "f" gives "Zg==",
  // "fo" gives "Zm8=".
  if (rest == 1) {
    const unsigned group = byte(i) << 16;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += "==";
  } else if (rest == 2) {
    const unsigned group = (byte(i) << 16) | (byte(i + 1) << 8);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += '=';
  }
  return text;
}

}  // namespace crovin
