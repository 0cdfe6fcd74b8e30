/*
 * Checks silence and peak finding on synthetic audio whose timings are known exactly. Samples from
 * pattern() pass through an EnvelopeBuilder in chunks of a chosen size, and the finished envelope
 * goes to the analysis functions.
 */
#include "engine/audio_analysis.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace crovin::server;

namespace {
// Tone/silence pattern at 16 kHz: each pair is (milliseconds, amplitude 0..1).
std::vector<int16_t> pattern(const std::vector<std::pair<int, double>>& parts) {
  std::vector<int16_t> samples;
  for (const auto& [ms, amplitude] : parts) {
    for (int i = 0; i < ms * 16; ++i) {
      // The factor 30000 keeps full amplitude below the int16_t limit of 32767.
      samples.push_back(static_cast<int16_t>(amplitude * 30000.0 * std::sin(i * 0.2)));
    }
  }
  return samples;
}

AudioEnvelope envelopeOf(const std::vector<int16_t>& samples, size_t chunk) {
  EnvelopeBuilder builder;
  for (size_t at = 0; at < samples.size(); at += chunk) {
    builder.add(samples.data() + at, std::min(chunk, samples.size() - at));
  }
  return builder.finish();
}
}  // namespace

TEST(AudioAnalysis, FindsSilencesWhateverTheChunkSize) {
  // The parts add up to 4100 ms. The 200 ms gap is under the 300 ms minimum, which leaves the
  // silences at 1000 and 3300.
  const auto samples =
      pattern({{1000, 0.5}, {600, 0}, {1000, 0.5}, {200, 0}, {500, 0.5}, {800, 0}});
  // Sizes 1 and 333 do not line up with 10 ms windows of 160 samples, so unfinished windows must
  // carry over between add() calls.
  for (size_t chunk : {1u, 333u, 4096u, 1000000u}) {
    const auto envelope = envelopeOf(samples, chunk);
    EXPECT_DOUBLE_EQ(envelope.durationMs(), 4100);
    const auto silences = findSilences(envelope, -40, 300);
    ASSERT_EQ(silences.size(), 2u) << "chunk " << chunk;
    EXPECT_DOUBLE_EQ(silences[0].startMs, 1000);
    EXPECT_DOUBLE_EQ(silences[0].endMs, 1600);
    EXPECT_DOUBLE_EQ(silences[1].startMs, 3300);
    EXPECT_DOUBLE_EQ(silences[1].endMs, 4100);
  }
}

TEST(AudioAnalysis, LoudPeaksComeLoudestFirstAndSpacedApart) {
  const auto envelope =
      envelopeOf(pattern({{1000, 0.1}, {400, 0.9}, {1000, 0.1}, {400, 0.5}, {1000, 0}}), 4096);
  const auto peaks = findLoudPeaks(envelope, 800);
  ASSERT_GE(peaks.size(), 2u);
  // The expected times are the middles of the loud parts, 1000 to 1400 and 2400 to 2800.
  EXPECT_NEAR(peaks[0].timeMs, 1200, 150);
  EXPECT_NEAR(peaks[1].timeMs, 2600, 150);
  for (size_t i = 0; i < peaks.size(); ++i) {
    for (size_t j = i + 1; j < peaks.size(); ++j) {
      EXPECT_GE(std::abs(peaks[i].timeMs - peaks[j].timeMs), 800);
    }
  }
  // Amplitude 0.9 against 0.1 is about 19 dB, which leaves some room above 15.
  EXPECT_GT(meanLevelDb(envelope, {1000, 1400}), meanLevelDb(envelope, {0, 1000}) + 15);
  // A range of no length gives the floor level instead of a division by zero.
  EXPECT_DOUBLE_EQ(meanLevelDb(envelope, {3800, 3800}), -120);
}
