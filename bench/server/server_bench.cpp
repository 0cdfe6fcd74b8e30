// crovin-server-bench CLIP: times, on one clip, side by side
//   1. decoding the audio alone (ffmpeg to the null muxer),
//   2. the service's silence/loudness analysis (decode to mono PCM + envelope + silences),
//   3. offline transcription of the same audio,
// and prints the ratios the service is held to.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/audio_analysis.h"
#include "engine/media_analysis.h"
#include "engine/tool_run.h"
#include "transcription/pocketsphinx_recogniser.h"
#include "transcription/transcription.h"

namespace {
// The steady clock never jumps when the system time is set, so the difference is a true elapsed
// time in fractional seconds.
double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
// Takes the list by value, so sorting leaves the caller's order alone. Five values give index 2,
// the third smallest; an even count gives the upper of the two middle values. The list must not be
// empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  using namespace crovin::server;
  if (argc != 2) {
    std::fprintf(stderr, "usage: crovin-server-bench CLIP\n");
    return 2;
  }
  const std::string clip = argv[1];
  // Probed once, outside the timed parts: the duration is needed for the realtime figure and the
  // sample rate goes to each analysis round.
  const crovin::Result<crovin::MediaInfo> facts = probeMedia("", clip);
  if (!facts.ok()) {
    std::fprintf(stderr, "%s\n", facts.error().c_str());
    return 1;
  }
  const double lengthSec = facts.value().durationSec;

  // Five alternating rounds, medians compared: one round is at the mercy of other load.
  std::vector<double> decodeRuns, analysisRuns;
  // Each round overwrites these counts, so the report shows those of the last round.
  size_t silenceCount = 0, peakCount = 0;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    // Maps only the first audio stream and discards the decoded samples. The time includes
    // starting the ffmpeg process.
    const crovin::Result<ToolRun> decode =
        runTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", clip, "-map",
                 "0:a:0", "-vn", "-f", "null", "-"});
    // The time is taken before the result is checked. A failed run ends the program, so its time
    // never reaches a median.
    decodeRuns.push_back(seconds(start));
    if (!decode.ok() || !decode.value().success) {
      // Two kinds of failure: the tool run itself gave an error, or ffmpeg ran and reported
      // failure on its error output.
      const std::string why = decode.ok() ? decode.value().errorOutput : decode.error();
      std::fprintf(stderr, "ffmpeg failed: %s\n", why.c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    const crovin::Result<AudioAnalysis> analysed =
        analyseAudio("", clip, false, facts.value().audioSampleRate);
    if (!analysed.ok()) {
      std::fprintf(stderr, "%s\n", analysed.error().c_str());
      return 1;
    }
    const AudioAnalysis& audio = analysed.value();
    // Both searches run before the clock is read, so the analysis time covers them as well as the
    // decode and the envelope.
    silenceCount = findSilences(audio.envelope, -40.0, 300.0).size();
    peakCount = findLoudPeaks(audio.envelope, 4000.0).size();
    analysisRuns.push_back(seconds(start));
  }
  const double decodeSec = median(decodeRuns);
  const double analysisSec = median(analysisRuns);

  // Transcription starts from the uploaded audio's decode at 16 kHz, as the endpoint does.
  Transcriber transcriber(
      std::make_shared<PocketsphinxFactory>(defaultSpeechModelDir(), defaultPocketsphinxSettings()),
      2);
  // Starts after the Transcriber is constructed and before the decode, so the transcription time
  // includes decoding.
  const auto start = std::chrono::steady_clock::now();
  std::vector<int16_t> samples;
  const crovin::Result<crovin::Unit> decoded =
      decodeAudio("", clip, kAnalysisSampleRate, [&](const int16_t* data, size_t count) {
        // Copies each block onto the end, so the samples no longer depend on the callback's
        // pointer.
        samples.insert(samples.end(), data, data + count);
      });
  if (!decoded.ok()) {
    std::fprintf(stderr, "%s\n", decoded.error().c_str());
    return 1;
  }
  const crovin::Result<Transcript> transcribed = transcriber.transcribe(samples);
  const double transcribeSec = seconds(start);
  if (!transcribed.ok()) {
    std::fprintf(stderr, "%s\n", transcribed.error().c_str());
    return 1;
  }
  const Transcript& transcript = transcribed.value();

  std::printf("clip: %.1f s of audio\n", lengthSec);
  std::printf("decode audio alone:      %7.2f s  (median of 5)\n", decodeSec);
  std::printf("silence analysis:        %7.2f s  (median of 5; %zu silences, %zu loud moments)\n",
              analysisSec, silenceCount, peakCount);
  std::printf("transcription:           %7.2f s  (%zu words, model loading included)\n",
              transcribeSec, transcript.size());
  // Lower is better: 2.30 s of analysis against 2.00 s of decoding prints 1.15x. The goals are
  // only printed; missing one does not change the exit status.
  std::printf("silence analysis / decode alone: %.2fx (goal <= 1.2x)\n", analysisSec / decodeSec);
  // Higher is better: a 600 s clip transcribed in 100 s prints 6.0x.
  std::printf("transcription speed: %.1fx realtime (goal >= 5x)\n", lengthSec / transcribeSec);
  return 0;
}
