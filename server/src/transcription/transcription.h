#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "transcription/speech_recogniser.h"

namespace crovin::server {

// How long audio is cut into pieces for the recognisers.
struct Chunking {
  double maxPieceSec = 10.0;
  bool atPauses = true;  // false: hard cuts every maxPieceSec (for comparison only)
};

// Fraction of the audio recognised so far, 0 to 1; called from worker threads, one at a time.
using ProgressCallback = std::function<void(double)>;

// Offline speech recognition of whole recordings. Recognisers are made on first use and kept;
// each transcription cuts the audio at pauses and spreads the pieces over them, one thread
// each, and puts every word back on the recording's timeline.
class Transcriber {
 public:
  Transcriber(std::shared_ptr<const RecogniserFactory> factory, unsigned workers,
              Chunking chunking = {});

  // 16 kHz mono PCM in, words in spoken order with times on the audio's timeline.
  // The error is a complete message; "the service is stopping" after cancel().
  Result<Transcript> transcribe(const std::vector<int16_t>& samples,
                                const ProgressCallback& onProgress = {});

  // Names the recogniser, its settings and the chunking: what a cached transcript depends on.
  std::string identity() const;

  // Ends running and later transcriptions with an error after their current piece: the
  // service is stopping.
  void cancel() { cancelled_ = true; }

 private:
  Result<Unit> startRecognisers();

  std::shared_ptr<const RecogniserFactory> factory_;
  unsigned workers_;
  Chunking chunking_;
  std::mutex mutex_;  // one transcription at a time owns all recognisers
  std::atomic<bool> cancelled_{false};
  std::vector<std::unique_ptr<SpeechRecogniser>> recognisers_;
};

// Where to cut audio for recognition: pieces as [first, last) sample ranges covering all of it,
// none longer than `maxPieceSec`. Each cut lies at the quietest moment (level smoothed over
// 300 ms) of the second half of the allowed length, so it falls in a pause whenever the speech
// has one there, whatever the level of the room noise.
std::vector<std::pair<size_t, size_t>> splitAtPauses(const std::vector<int16_t>& samples,
                                                     double maxPieceSec);

}  // namespace crovin::server
