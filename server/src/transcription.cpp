/*
 * Recognises speech in long recordings by working on several pieces at once. The samples are cut
 * near pauses, and workers with one decoder each take the next free piece until none is left. Each
 * piece has its own word list, so the lists can be joined in audio order whichever worker finishes
 * first. A lock held for the whole call keeps a second transcription off the same decoders.
 */
#include "transcription.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <atomic>
#include <thread>

#include "audio_analysis.h"

namespace crovin::server {

struct Transcriber::Decoder {
  ps_decoder_t* ps = nullptr;
  cmd_ln_t* config = nullptr;
  // Also runs for a half-built decoder when loading fails, hence the null checks. The decoder was
  // started from the configuration, so it goes first.
  ~Decoder() {
    if (ps) ps_free(ps);
    if (config) cmd_ln_free_r(config);
  }
};

// A count of 0 becomes 1, because transcribe uses the first decoder without checking that there is
// one.
Transcriber::Transcriber(std::string modelDir, unsigned decoderCount)
    : modelDir_(std::move(modelDir)), decoderCount_(decoderCount ? decoderCount : 1) {}

// Defined here because destroying the decoder list needs the complete Decoder type, which the
// header only declares.
Transcriber::~Transcriber() = default;

// Returns an empty string on success and a message otherwise. It changes the decoder list without
// locking, so the caller must hold the mutex.
std::string Transcriber::loadDecoders() {
  if (!decoders_.empty()) return "";
  const std::string hmm = modelDir_ + "/en-us";
  const std::string lm = modelDir_ + "/en-us.lm.bin";
  const std::string dict = modelDir_ + "/cmudict-en-us.dict";
  err_set_logfp(nullptr);  // the recogniser's progress chatter is not the service's log
  for (unsigned i = 0; i < decoderCount_; ++i) {
    auto decoder = std::make_unique<Decoder>();
    // Single-pass search with a bounded beam: about five times faster than the defaults for a
    // small loss of accuracy, which keeps long recordings well ahead of realtime.
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                                  "-dict", dict.c_str(), "-fwdflat", "no", "-maxhmmpf", "3000",
                                  "-maxwpf", "10", "-pl_window", "5", nullptr);
    if (!decoder->config) return "the speech model in " + modelDir_ + " could not be read";
    decoder->ps = ps_init(decoder->config);
    if (!decoder->ps) return "the speech recogniser could not start with " + modelDir_;
    decoders_.push_back(std::move(decoder));
  }
  return "";
}

std::string defaultSpeechModelDir() { return CROVIN_SPEECH_MODEL_DIR; }

std::string cleanRecognisedWord(const std::string& word) {
  // Examples of dropped entries are <sil>, [NOISE] and ++UM++; callers skip the empty result.
  if (word.empty() || word[0] == '<' || word[0] == '[' || word.rfind("++", 0) == 0) return "";
  const size_t paren = word.find('(');
  return paren == std::string::npos ? word : word.substr(0, paren);
}

// The pieces are half-open ranges that join without gaps or overlap and cover all samples; empty
// input gives none. maxPieceSec must amount to at least one sample, or the loop would never
// advance.
std::vector<std::pair<size_t, size_t>> splitAtPauses(const std::vector<int16_t>& samples,
                                                     double maxPieceSec) {
  EnvelopeBuilder builder;
  builder.add(samples.data(), samples.size());
  const AudioEnvelope envelope = builder.finish();
  const std::vector<TimeSpan> pauses = findSilences(envelope, -45.0, 250.0);
  const size_t perMs = kAnalysisSampleRate / 1000;
  const auto maxPiece = static_cast<size_t>(maxPieceSec * kAnalysisSampleRate);

  std::vector<size_t> cuts;
  for (const TimeSpan& pause : pauses) {
    // A pause from 18000 to 18600 ms has its middle at 18300 ms, which at 16 samples per ms is
    // sample 292800.
    cuts.push_back(static_cast<size_t>((pause.startMs + pause.endMs) / 2) * perMs);
  }
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t start = 0;
  while (start < samples.size()) {
    const size_t limit = std::min(samples.size(), start + maxPiece);
    size_t end = limit;
    if (limit < samples.size()) {
      // The last pause inside the limit; with none, a hard cut at the limit.
      for (size_t cut : cuts) {
        // Later matches replace earlier ones, which makes pieces as long as the limit allows.
        // Requiring the cut to lie after start rules out empty pieces.
        if (cut > start && cut <= limit) end = cut;
      }
    }
    pieces.push_back({start, end});
    start = end;
  }
  return pieces;
}

TranscriptResult Transcriber::transcribe(const std::vector<int16_t>& samples) {
  TranscriptResult result;
  std::lock_guard<std::mutex> lock(mutex_);
  result.error = loadDecoders();
  if (!result.error.empty()) return result;

  const auto pieces = splitAtPauses(samples, 20.0);
  std::vector<std::vector<RecognisedWord>> wordsPerPiece(pieces.size());
  std::atomic<size_t> next{0};
  auto work = [&](Decoder& decoder) {
    // The atomic counter gives each index to one worker, so writing to that piece's list needs no
    // lock. Cancellation is checked only between pieces.
    for (size_t i = next++; i < pieces.size() && !cancelled_; i = next++) {
      const auto [start, end] = pieces[i];
      // Pieces under a tenth of a second, 1600 samples at 16 kHz, are skipped and leave their word
      // list empty.
      if (end - start < kAnalysisSampleRate / 10) continue;
      ps_start_utt(decoder.ps);
      ps_process_raw(decoder.ps, samples.data() + start, end - start, FALSE, TRUE);
      ps_end_utt(decoder.ps);
      const double offsetMs = static_cast<double>(start) * 1000.0 / kAnalysisSampleRate;
      for (ps_seg_t* seg = ps_seg_iter(decoder.ps); seg; seg = ps_seg_next(seg)) {
        const std::string text = cleanRecognisedWord(ps_seg_word(seg));
        if (text.empty()) continue;
        int startFrame = 0, endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        // 100 frames a second: frame f covers [10f, 10f + 10) ms of the piece.
        wordsPerPiece[i].push_back(
            {text, offsetMs + startFrame * 10.0, offsetMs + (endFrame + 1) * 10.0});
      }
    }
  };
  std::vector<std::thread> threads;
  for (size_t d = 1; d < decoders_.size(); ++d) threads.emplace_back(work, std::ref(*decoders_[d]));
  // The calling thread works with the first decoder, so one thread fewer than the number of
  // decoders is started.
  work(*decoders_[0]);
  for (auto& thread : threads) thread.join();
  // Some pieces may be undone by now, so no partial transcript is returned.
  if (cancelled_) {
    result.error = "the service is stopping";
    return result;
  }

  const double lengthMs = static_cast<double>(samples.size()) * 1000.0 / kAnalysisSampleRate;
  for (auto& words : wordsPerPiece) {
    for (auto& word : words) {
      // The last frame can reach past the audio: with 1005 ms of samples, a word ending at 1010 ms
      // is cut back to 1005.
      word.endMs = std::min(word.endMs, lengthMs);
      result.words.push_back(std::move(word));
    }
  }
  return result;
}

}  // namespace crovin::server
