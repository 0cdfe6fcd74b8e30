#pragma once
#include <functional>
#include <string>
#include <vector>

#include "audio_analysis.h"

namespace crovin::server {

struct MediaFacts {
  double durationMs = 0;
  bool hasAudio = false;
  bool hasVideo = false;
};

struct MediaFactsResult {
  MediaFacts facts;
  std::string error;  // empty on success
};

// ffprobe's view of a file: its length and which streams it has.
MediaFactsResult probeMedia(const std::string& toolDir, const std::string& path);

// Decodes the first audio stream to 16 kHz mono signed 16-bit PCM, handed over in chunks.
// Returns an error text, empty on success.
std::string decodeAudio(const std::string& toolDir, const std::string& path,
                        const std::function<void(const int16_t*, size_t)>& onSamples);

struct AudioResult {
  AudioEnvelope envelope;
  std::vector<int16_t> samples;  // kept only when asked for
  std::string error;
};

AudioResult analyseAudio(const std::string& toolDir, const std::string& path, bool keepSamples);

struct ScenesResult {
  std::vector<double> changesMs;
  std::string error;
};

// Times where the picture changes by more than `threshold` (0..1), via select + showinfo.
ScenesResult detectSceneChanges(const std::string& toolDir, const std::string& path,
                                double threshold);

// Reads `pts_time:` of each showinfo line in ffmpeg's log.
std::vector<double> parseShowinfoTimesMs(const std::string& log);

}  // namespace crovin::server
