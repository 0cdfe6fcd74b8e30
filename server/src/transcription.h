#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace crovin::server {

struct RecognisedWord {
  std::string text;
  double startMs = 0;
  double endMs = 0;
};

struct TranscriptResult {
  std::vector<RecognisedWord> words;
  std::string error;
};

// Offline speech recognition with pocketsphinx's en-us model. Decoders are loaded on first
// use and kept; each request splits the audio at pauses and spreads the pieces over them.
class Transcriber {
 public:
  explicit Transcriber(std::string modelDir, unsigned decoderCount);
  ~Transcriber();

  // 16 kHz mono PCM in, words in spoken order with times on the audio's timeline.
  TranscriptResult transcribe(const std::vector<int16_t>& samples);

  // Ends running and later transcriptions with an error after their current piece: the
  // service is stopping.
  void cancel() { cancelled_ = true; }

 private:
  struct Decoder;
  std::string loadDecoders();

  std::string modelDir_;
  unsigned decoderCount_;
  std::mutex mutex_;  // one transcription at a time owns all decoders
  std::atomic<bool> cancelled_{false};
  std::vector<std::unique_ptr<Decoder>> decoders_;
};

// The folder of the en-us model this build was configured with.
std::string defaultSpeechModelDir();

// Where to split long audio for recognition: piece boundaries in samples, cut in the middle of
// pauses, no piece longer than `maxPieceSec` (a long stretch without pauses is cut hard).
std::vector<std::pair<size_t, size_t>> splitAtPauses(const std::vector<int16_t>& samples,
                                                     double maxPieceSec);

// pocketsphinx's word with alternates and fillers cleaned: "the(2)" -> "the"; fillers -> "".
std::string cleanRecognisedWord(const std::string& word);

}  // namespace crovin::server
