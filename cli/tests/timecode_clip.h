#pragma once

#include <string>
#include <vector>

// A test clip that carries its own time, and the readers that recover that time from a render
// of it: every frame shows its frame number as twelve black or white blocks (a code that
// survives scaling and lossy encoding, unlike digits), and the sound beeps for 50 ms at each
// whole second. Reading the numbers and the beep onsets of an output tells, frame by frame and
// second by second, which source moment landed where.
namespace crovin::cli::testing {

constexpr int kClipFps = 30;
constexpr double kClipFrameMs = 1000.0 / kClipFps;
constexpr int kClipWidth = 160;
constexpr int kClipHeight = 90;
constexpr double kBeepMs = 50;

// The clip of `seconds` length (at most 136, the largest frame number the code holds), made
// once in `folder` and reused by later test processes. H.264 with a keyframe every 48 frames,
// so stretches shorter than a keyframe interval occur; AAC at 48 kHz.
std::string timecodeClip(const std::string& folder, int seconds);

struct FrameReadback {
  std::vector<int> numbers;     // the frame number each output frame shows; -1 when unreadable
  std::vector<double> timesMs;  // each output frame's presentation time
  std::string error;            // empty when the file could be read
};

struct SoundReadback {
  std::vector<double> onsetsMs;  // where a beep starts in the output
  double endMs = 0;              // where the sound ends, as the file states it
  std::string error;
};

FrameReadback readFrameNumbers(const std::string& path);
SoundReadback readBeeps(const std::string& path);

}  // namespace crovin::cli::testing
