#include "timecode_clip.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tool_runner.h"

namespace crovin::cli::testing {
namespace {

constexpr int kColumns = 4;
constexpr int kRows = 3;
constexpr int kBits = kColumns * kRows;
constexpr int kSampleRate = 48000;

// Bit b of the frame number N is the block in column b % 4, row b / 4: white when set.
std::string codeFilter() {
  const std::string column = "floor(X/" + std::to_string(kClipWidth / kColumns) + ")";
  const std::string row = "floor(Y/" + std::to_string(kClipHeight / kRows) + ")";
  return "format=gray,geq=lum='255*mod(floor(N/pow(2," + column + "+" + std::to_string(kColumns) +
         "*" + row + ")),2)',format=yuv420p";
}

}  // namespace

std::string timecodeClip(const std::string& folder, int seconds) {
  const std::string path = folder + "/timecode-" + std::to_string(seconds) + "s.mp4";
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(folder);
  // Written under a name of this process's own, then renamed: test processes running side by
  // side may make the same clip, and none may read a half-written one.
  const std::string partial = path + "." + std::to_string(::getpid()) + ".mp4";
  const std::string duration = std::to_string(seconds);
  const ToolRun run = runProgram(
      "ffmpeg",
      {"-v",
       "error",
       "-nostdin",
       "-y",
       "-f",
       "lavfi",
       "-i",
       "color=black:size=" + std::to_string(kClipWidth) + "x" + std::to_string(kClipHeight) +
           ":rate=" + std::to_string(kClipFps) + ":duration=" + duration + "," + codeFilter(),
       "-f",
       "lavfi",
       "-i",
       "aevalsrc='if(lt(mod(t,1),0.050),0.5*sin(2*PI*1000*t),0)':s=" + std::to_string(kSampleRate) +
           ":d=" + duration,
       "-c:v",
       "libx264",
       "-preset",
       "ultrafast",
       "-crf",
       "18",
       "-g",
       "48",
       "-c:a",
       "aac",
       "-b:a",
       "128k",
       partial});
  if (run.status != "exit code: 0") return "";
  std::filesystem::rename(partial, path);
  return path;
}

FrameReadback readFrameNumbers(const std::string& path) {
  FrameReadback result;
  // Scaled down to one pixel per block, each pixel the mean of its block.
  const ToolRun pixels =
      runProgram("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-vf",
                            "scale=" + std::to_string(kColumns) + ":" + std::to_string(kRows) +
                                ":flags=area,format=gray",
                            "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
  const ToolRun times =
      runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                             "frame=best_effort_timestamp_time", "-of", "default=nw=1:nk=1", path});
  if (pixels.status != "exit code: 0" || times.status != "exit code: 0") {
    result.error = "cannot read the frames of " + path + ": " + pixels.err + times.err;
    return result;
  }
  for (std::size_t at = 0; at + kBits <= pixels.out.size(); at += kBits) {
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
      const auto value = static_cast<unsigned char>(pixels.out[at + bit]);
      if (value > 64 && value < 192) {  // a blend of two frames: no number to read
        number = -1;
        break;
      }
      if (value >= 192) number |= 1 << bit;
    }
    result.numbers.push_back(number);
  }
  std::istringstream lines(times.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) result.timesMs.push_back(std::strtod(line.c_str(), nullptr) * 1000);
  }
  if (result.numbers.size() != result.timesMs.size()) {
    result.error = "ffmpeg gave " + std::to_string(result.numbers.size()) + " frames and ffprobe " +
                   std::to_string(result.timesMs.size());
  }
  return result;
}

SoundReadback readBeeps(const std::string& path) {
  SoundReadback result;
  // The stream's start and length as the container states them: the decoder's output runs on
  // through the encoder's padding of the last packet, which players do not play.
  const ToolRun extent =
      runProgram("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                             "stream=start_time,duration", "-of", "default=nw=1:nk=1", path});
  const ToolRun samples = runProgram(
      "ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                 std::to_string(kSampleRate), "-f", "s16le", "-acodec", "pcm_s16le", "-"});
  std::istringstream lines(extent.out);
  double startSec = 0;
  double durationSec = 0;
  const bool stated = static_cast<bool>(lines >> startSec >> durationSec);
  if (extent.status != "exit code: 0" || samples.status != "exit code: 0" || !stated) {
    result.error = "cannot read the sound of " + path + ": " + extent.err + samples.err;
    return result;
  }
  const double startMs = startSec * 1000;
  result.endMs = startMs + durationSec * 1000;
  const std::size_t count = samples.out.size() / 2;

  // The loudest sample of each millisecond; a beep starts where it first passes a fifth of
  // the beep's level after a quiet millisecond.
  constexpr int kWindow = kSampleRate / 1000;
  constexpr int kThreshold = 32768 / 10;
  bool loud = false;
  for (std::size_t window = 0; (window + 1) * kWindow <= count; ++window) {
    int peak = 0;
    for (int i = 0; i < kWindow; ++i) {
      const std::size_t at = 2 * (window * kWindow + static_cast<std::size_t>(i));
      const auto low = static_cast<unsigned char>(samples.out[at]);
      const auto high = static_cast<unsigned char>(samples.out[at + 1]);
      const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
      peak = std::max(peak, std::abs(static_cast<int>(value)));
    }
    const bool now = peak >= kThreshold;
    if (now && !loud) result.onsetsMs.push_back(startMs + static_cast<double>(window));
    loud = now;
  }
  return result;
}

}  // namespace crovin::cli::testing
