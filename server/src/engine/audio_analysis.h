#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace crovin::server {

// Sample rate of every PCM stream the service analyses or recognises (mono, 16-bit).
inline constexpr int kAnalysisSampleRate = 16000;

// Loudness of consecutive 10 ms windows, in dBFS (silence of digital zero is -120).
struct AudioEnvelope {
  static constexpr int kWindowMs = 10;
  std::vector<float> levelsDb;
  double durationMs() const { return static_cast<double>(levelsDb.size()) * kWindowMs; }
};

// Builds the envelope from PCM handed over in chunks of any size.
class EnvelopeBuilder {
 public:
  explicit EnvelopeBuilder(int sampleRate = kAnalysisSampleRate)
      : windowSamples_(static_cast<size_t>(sampleRate > 100 ? sampleRate / 100 : 1)) {}
  void add(const int16_t* samples, size_t count);
  AudioEnvelope finish();

 private:
  size_t windowSamples_;
  AudioEnvelope envelope_;
  double sumSquares_ = 0;
  size_t inWindow_ = 0;
};

struct TimeSpan {
  double startMs = 0;
  double endMs = 0;
};

// Stretches at least `minDurationMs` long whose every window lies below `thresholdDb`.
std::vector<TimeSpan> findSilences(const AudioEnvelope& envelope, double thresholdDb,
                                   double minDurationMs);

struct LoudPeak {
  double timeMs = 0;
  double levelDb = 0;
};

// The loudest moments (level smoothed over ~300 ms), at least `minSpacingMs` apart,
// loudest first.
std::vector<LoudPeak> findLoudPeaks(const AudioEnvelope& envelope, double minSpacingMs);

// Mean level in dBFS of the windows within a span (-120 for an empty span).
double meanLevelDb(const AudioEnvelope& envelope, const TimeSpan& span);

}  // namespace crovin::server
