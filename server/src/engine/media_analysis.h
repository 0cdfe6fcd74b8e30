#pragma once
#include <functional>
#include <string>
#include <vector>

#include "crovin/probe.h"
#include "crovin/result.h"
#include "engine/audio_analysis.h"

namespace crovin::server {

// ffprobe's view of a file: its length and which streams it has. A file with neither audio nor
// video is an error.
Result<MediaInfo> probeMedia(const std::string& toolDir, const std::string& path);

// The longest audio the service decodes: a tiny file can hold days of silence, and the samples
// of a transcription are held in memory.
inline constexpr int kMaxAudioSeconds = 3 * 3600;

// Decodes the first audio stream to mono signed 16-bit PCM at `sampleRate`, handed over in
// chunks. Audio longer than kMaxAudioSeconds is an error, found out as soon as the decoder
// passes the limit.
Result<Unit> decodeAudio(const std::string& toolDir, const std::string& path, int sampleRate,
                         const std::function<void(const int16_t*, size_t)>& onSamples);

struct AudioAnalysis {
  AudioEnvelope envelope;
  std::vector<int16_t> samples;  // kept only when asked for
};

// The loudness envelope of the file's audio. With `keepSamples` the 16 kHz samples the speech
// recogniser needs are kept too; without, the audio is read at `nativeRate` (when known) so no
// resampling is spent on an analysis that does not need it.
Result<AudioAnalysis> analyseAudio(const std::string& toolDir, const std::string& path,
                                   bool keepSamples, int nativeRate);

// Times (ms) where the picture changes by more than `threshold` (0..1), via select + showinfo.
Result<std::vector<double>> detectSceneChanges(const std::string& toolDir, const std::string& path,
                                               double threshold);

}  // namespace crovin::server
