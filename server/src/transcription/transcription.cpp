/*
 * Turns a recording into timed words by cutting it into sample ranges and running several
 * recognisers over them at once. transcribe() holds the mutex from start to end, fills the pool of
 * recognisers on demand, picks a splitter by the chunking, and lets its workers draw pieces from a
 * shared counter. Each result goes into the slot of its piece, so the words come out in time order
 * whichever thread finishes first.
 */
#include "transcription/transcription.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/audio_analysis.h"

namespace crovin::server {

namespace {
// Hard cuts every `maxPieceSec`, pauses or not.
std::vector<std::pair<size_t, size_t>> splitEvenly(size_t sampleCount, double maxPieceSec) {
  // At least one sample per piece: a step of 0 would keep the loop below from ever ending. At 16
  // kHz, 10 s is 160000 samples, so 400000 samples give pieces of 160000, 160000 and 80000.
  const auto maxPiece = std::max<size_t>(1, static_cast<size_t>(maxPieceSec * kAnalysisSampleRate));
  std::vector<std::pair<size_t, size_t>> pieces;
  for (size_t start = 0; start < sampleCount; start += maxPiece) {
    pieces.push_back({start, std::min(sampleCount, start + maxPiece)});
  }
  return pieces;
}
}  // namespace

// Zero workers become one, because transcribe() uses recognisers_[0] without asking whether it
// exists.
Transcriber::Transcriber(std::shared_ptr<const RecogniserFactory> factory, unsigned workers,
                         Chunking chunking)
    : factory_(std::move(factory)), workers_(workers ? workers : 1), chunking_(chunking) {}

// The length is cut to whole milliseconds: 10.0 s at pauses ends in " pauses 10000ms", and lengths
// that differ by less than a millisecond can give the same name.
std::string Transcriber::identity() const {
  return factory_->identity() + (chunking_.atPauses ? " pauses " : " even ") +
         std::to_string(static_cast<int>(chunking_.maxPieceSec * 1000)) + "ms";
}

// Call with mutex_ held. Recognisers made before a failure stay in the pool, so the next call
// makes just the ones still lacking.
Result<Unit> Transcriber::startRecognisers() {
  while (recognisers_.size() < workers_) {
    Result<std::unique_ptr<SpeechRecogniser>> made = factory_->make();
    if (!made.ok()) return Result<Unit>::fail(made.error());
    recognisers_.push_back(std::move(made.value()));
  }
  return Result<Unit>::ok(Unit{});
}

std::vector<std::pair<size_t, size_t>> splitAtPauses(const std::vector<int16_t>& samples,
                                                     double maxPieceSec) {
  EnvelopeBuilder builder;
  builder.add(samples.data(), samples.size());
  const AudioEnvelope envelope = builder.finish();
  const std::vector<float>& levels = envelope.levelsDb;
  const size_t n = levels.size();
  const size_t perWindow = kAnalysisSampleRate / 100;

  // Power smoothed over 31 windows (300 ms): the middle of a pause is a minimum of it, a short
  // gap between syllables is not.
  std::vector<double> prefix(n + 1, 0);
  // Levels go from dB to power before summing, so a short loud sound outweighs the quiet around
  // it. With running sums, the mean of a stretch is one subtraction and one division.
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + std::pow(10.0, levels[i] / 10.0);
  auto smoothed = [&](size_t i) {
    // The stretch shrinks at the ends of the recording and is divided by its real length: window 5
    // averages 0 to 20, 21 windows, while window 100 averages 85 to 115.
    const size_t a = i >= 15 ? i - 15 : 0;
    const size_t b = std::min(n, i + 16);
    return (prefix[b] - prefix[a]) / static_cast<double>(b - a);
  };

  // The floor keeps every cut beyond `start`; with 0 windows the loop would add empty pieces
  // without end.
  const auto maxWindows = std::max<size_t>(2, static_cast<size_t>(maxPieceSec * 100));
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t start = 0;  // in windows
  while (start < n) {
    // The last piece ends at the sample count, not at a window border, so no trailing samples are
    // lost.
    if (n - start <= maxWindows) {
      pieces.push_back({start * perWindow, samples.size()});
      break;
    }
    // More than maxWindows remain here, so this index lies inside the levels. With 1000 windows
    // allowed and start 0, cuts from 1000 down to 501 are tried.
    size_t cut = start + maxWindows;
    double quietest = smoothed(cut);
    // Scanning backwards keeps the latest of equally quiet moments: longer pieces, fewer cuts.
    for (size_t i = start + maxWindows; i > start + maxWindows / 2; --i) {
      const double level = smoothed(i);
      if (level < quietest) {
        quietest = level;
        cut = i;
      }
    }
    pieces.push_back({start * perWindow, cut * perWindow});
    start = cut;
  }
  return pieces;
}

Result<Transcript> Transcriber::transcribe(const std::vector<int16_t>& samples,
                                           const ProgressCallback& onProgress) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Result<Unit> started = startRecognisers();
  if (!started.ok()) return Result<Transcript>::fail(started.error());

  const auto pieces = chunking_.atPauses ? splitAtPauses(samples, chunking_.maxPieceSec)
                                         : splitEvenly(samples.size(), chunking_.maxPieceSec);
  // A piece too short to hold a word stays empty.
  std::vector<Result<Transcript>> perPiece(pieces.size(), Result<Transcript>::ok({}));
  // Taking a number and raising it is one atomic step, so no piece is done twice and a quick
  // worker simply takes more.
  std::atomic<size_t> next{0};
  std::mutex progressMutex;
  size_t samplesDone = 0;
  auto work = [&](SpeechRecogniser& recogniser) {
    for (size_t i = next++; i < pieces.size() && !cancelled_; i = next++) {
      const auto [start, end] = pieces[i];
      // Less than a tenth of a second holds no word, and the decoder dislikes empty input.
      if (end - start >= kAnalysisSampleRate / 10) {
        // No lock is needed: the vector is not resized while threads run, and each writes to
        // different elements.
        perPiece[i] = recogniser.recognise(samples.data() + start, end - start);
      }
      if (onProgress) {
        // The lock covers the sum and the callback together, so reported fractions never go
        // backwards. Pieces too short to recognise count as well.
        std::lock_guard<std::mutex> progressLock(progressMutex);
        samplesDone += end - start;
        onProgress(static_cast<double>(samplesDone) / static_cast<double>(samples.size()));
      }
    }
  };
  std::vector<std::thread> threads;
  // No more workers than pieces: 3 pieces and 4 recognisers give two threads plus the calling one.
  // With no pieces the caller's own run ends at once and the transcript is empty.
  const size_t used = std::min(recognisers_.size(), pieces.size());
  for (size_t r = 1; r < used; ++r) threads.emplace_back(work, std::ref(*recognisers_[r]));
  work(*recognisers_[0]);
  for (auto& thread : threads) thread.join();
  // Pieces skipped by a cancel still hold an empty success; without this check a transcript with
  // gaps would pass for a complete one.
  if (cancelled_) return Result<Transcript>::fail("the service is stopping");

  Transcript words;
  // If several pieces failed, the error of the earliest in the recording is returned.
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!perPiece[i].ok()) return Result<Transcript>::fail(perPiece[i].error());
    // Piece times become offsets into the whole recording.
    const double offsetMs = static_cast<double>(pieces[i].first) * 1000.0 / kAnalysisSampleRate;
    // A piece starting at sample 80000 has an offset of 5000 ms, so its word at 200 to 600 ms
    // moves to 5200 to 5600.
    for (auto& word : perPiece[i].value()) {
      word.startMs += offsetMs;
      word.endMs += offsetMs;
      words.push_back(std::move(word));
    }
  }
  return Result<Transcript>::ok(std::move(words));
}

}  // namespace crovin::server
