/*
 * Reduces PCM to one loudness value per short window and searches those values for silences, loud
 * moments and mean levels. EnvelopeBuilder collects samples through add() and hands over the
 * envelope in finish(); the search functions read only that envelope and convert window indexes to
 * milliseconds. Averages are taken over power rather than decibels, so loud windows weigh as they
 * do in the signal.
 */
#include "engine/audio_analysis.h"

#include <algorithm>
#include <cmath>

namespace crovin::server {

namespace {
constexpr float kFloorDb = -120.0f;

float toDb(double meanSquare) {
  // Keeps zero away from log10. A mean square of 32768² gives 0 dB; half that amplitude gives
  // about -6.
  if (meanSquare <= 0) return kFloorDb;
  const double db = 10.0 * std::log10(meanSquare / (32768.0 * 32768.0));
  return static_cast<float>(std::max(db, static_cast<double>(kFloorDb)));
}
}  // namespace

void EnvelopeBuilder::add(const int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const double s = samples[i];
    sumSquares_ += s * s;
    // The sum and count survive between calls, so a window may span several chunks. At 16000 Hz it
    // closes after 160 samples.
    if (++inWindow_ == windowSamples_) {
      envelope_.levelsDb.push_back(toDb(sumSquares_ / static_cast<double>(windowSamples_)));
      sumSquares_ = 0;
      inWindow_ = 0;
    }
  }
}

AudioEnvelope EnvelopeBuilder::finish() {
  // The last partial window is divided by its own sample count, so it does not look quieter than
  // it is. It still counts as a full window in durationMs().
  if (inWindow_ > 0) {
    envelope_.levelsDb.push_back(toDb(sumSquares_ / static_cast<double>(inWindow_)));
    sumSquares_ = 0;
    inWindow_ = 0;
  }
  // Moves the envelope out, so call this once, after the last add().
  return std::move(envelope_);
}

std::vector<TimeSpan> findSilences(const AudioEnvelope& envelope, double thresholdDb,
                                   double minDurationMs) {
  std::vector<TimeSpan> silences;
  const auto& levels = envelope.levelsDb;
  size_t i = 0;
  while (i < levels.size()) {
    // A level equal to the threshold counts as loud and ends a silence.
    if (levels[i] >= thresholdDb) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < levels.size() && levels[end] < thresholdDb) ++end;
    // `end` is exclusive: quiet windows 20 to 69 give 200 to 700 ms.
    const double startMs = static_cast<double>(i) * AudioEnvelope::kWindowMs;
    const double endMs = static_cast<double>(end) * AudioEnvelope::kWindowMs;
    if (endMs - startMs >= minDurationMs) silences.push_back({startMs, endMs});
    i = end;
  }
  return silences;
}

std::vector<LoudPeak> findLoudPeaks(const AudioEnvelope& envelope, double minSpacingMs) {
  const auto& levels = envelope.levelsDb;
  const size_t n = levels.size();
  if (n == 0) return {};
  // Smooth in the power domain over 300 ms so one click does not count as a moment.
  const size_t half = 15;
  std::vector<double> power(n);
  for (size_t i = 0; i < n; ++i) power[i] = std::pow(10.0, levels[i] / 10.0);
  // Prefix sums give each average with one subtraction, whatever the smoothing width.
  std::vector<double> prefix(n + 1, 0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + power[i];
  std::vector<double> smooth(n);
  for (size_t i = 0; i < n; ++i) {
    // Up to 31 windows centred on i; near the edges the range shrinks and the mean divides by the
    // actual count.
    const size_t a = i >= half ? i - half : 0;
    const size_t b = std::min(n, i + half + 1);
    const double mean = (prefix[b] - prefix[a]) / static_cast<double>(b - a);
    smooth[i] = mean > 0 ? 10.0 * std::log10(mean) : -120.0;
  }

  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Equal levels keep time order, so the earlier moment is considered first.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return smooth[a] > smooth[b]; });
  std::vector<LoudPeak> peaks;
  for (size_t index : order) {
    if (smooth[index] <= -60.0) break;  // nothing audible is a "loud moment"
    const double timeMs = (static_cast<double>(index) + 0.5) * AudioEnvelope::kWindowMs;
    // Candidates arrive loudest first, so one too close to an accepted peak loses to a louder or
    // equal one.
    const bool spaced = std::all_of(peaks.begin(), peaks.end(), [&](const LoudPeak& p) {
      return std::abs(p.timeMs - timeMs) >= minSpacingMs;
    });
    if (spaced) peaks.push_back({timeMs, smooth[index]});
  }
  return peaks;
}

double meanLevelDb(const AudioEnvelope& envelope, const TimeSpan& span) {
  const auto& levels = envelope.levelsDb;
  // Both ends round down to whole windows: 25 to 48 ms averages windows 2 and 3. A span inside one
  // window, such as 21 to 29 ms, counts as empty.
  const auto first = static_cast<size_t>(std::max(0.0, span.startMs / AudioEnvelope::kWindowMs));
  const auto last = std::min(
      levels.size(), static_cast<size_t>(std::max(0.0, span.endMs / AudioEnvelope::kWindowMs)));
  if (first >= last) return -120.0;
  double sum = 0;
  // Levels of -10 and -30 dB average to about -13, not -20.
  for (size_t i = first; i < last; ++i) sum += std::pow(10.0, levels[i] / 10.0);
  const double mean = sum / static_cast<double>(last - first);
  return mean > 0 ? 10.0 * std::log10(mean) : -120.0;
}

}  // namespace crovin::server
