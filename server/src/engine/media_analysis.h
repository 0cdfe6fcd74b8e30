#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/audio_analysis.h"

namespace crovin::server {

struct MediaFacts {
  double durationMs = 0;
  bool hasAudio = false;
  bool hasVideo = false;
  int audioSampleRate = 0;  // of the first audio stream; 0 when unknown
};

struct MediaFactsResult {
  MediaFacts facts;
  std::string error;  // empty on success
};

// ffprobe's view of a file: its length and which streams it has.
MediaFactsResult probeMedia(const std::string& toolDir, const std::string& path);

// The longest audio the service decodes: a tiny file can hold days of silence, and the samples
// of a transcription are held in memory.
inline constexpr int kMaxAudioSeconds = 3 * 3600;

// Decodes the first audio stream to mono signed 16-bit PCM at `sampleRate`, handed over in
// chunks. Returns an error text, empty on success; audio longer than kMaxAudioSeconds is an
// error, found out as soon as the decoder passes the limit.
std::string decodeAudio(const std::string& toolDir, const std::string& path, int sampleRate,
                        const std::function<void(const int16_t*, size_t)>& onSamples);

struct AudioResult {
  AudioEnvelope envelope;
  std::vector<int16_t> samples;  // kept only when asked for
  std::string error;
};

// The loudness envelope of the file's audio. With `keepSamples` the 16 kHz samples the speech
// recogniser needs are kept too; without, the audio is read at `nativeRate` (when known) so no
// resampling is spent on an analysis that does not need it.
AudioResult analyseAudio(const std::string& toolDir, const std::string& path, bool keepSamples,
                         int nativeRate);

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
