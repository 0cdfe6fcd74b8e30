// crovin-transcription-bench: word error rate, speed and word-time error of the service's
// transcriber on real read speech (Debian's pocketsphinx-testdata) placed at known offsets,
// with pauses of 1 to 2 s and room noise between the recordings.
//   crovin-transcription-bench [--settings "-flag value …"] [--chunk SEC] [--even]
//                              [--workers N] [--rounds N] [--noise DB] [--mp3] [--label TEXT]
// --settings replaces the service's decoder flags; --even cuts at fixed lengths instead of
// pauses; --mp3 sends the audio through the editor's MP3 extraction first.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/media_analysis.h"
#include "engine/tool_run.h"
#include "speech_corpus.h"
#include "transcription/pocketsphinx_recogniser.h"
#include "transcription/transcription.h"

namespace {
// User plus system time of this process, summed over its threads. RUSAGE_SELF leaves out child
// processes, so an ffmpeg run is not counted here.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
// The steady clock's zero point is arbitrary, so only the difference between two calls means
// anything.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Splits at runs of whitespace and knows no quoting, so a decoder setting whose value contains a
// space becomes two parts.
std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> parts;
  for (std::string part; in >> part;) parts.push_back(part);
  return parts;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace crovin;
  std::vector<std::string> settings = server::defaultPocketsphinxSettings();
  server::Chunking chunking;
  unsigned workers = 2;
  int rounds = 1;
  double noiseDb = -50;
  bool mp3 = false;
  std::string label;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A flag that needs a value but stands last fails its test below and ends up in the unknown
    // argument branch, with exit status 2.
    const bool hasValue = i + 1 < argc;
    if (arg == "--settings" && hasValue) {
      settings = split(argv[++i]);
    } else if (arg == "--chunk" && hasValue) {
      chunking.maxPieceSec = std::atof(argv[++i]);
    } else if (arg == "--even") {
      chunking.atPauses = false;
    } else if (arg == "--workers" && hasValue) {
      workers = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (arg == "--rounds" && hasValue) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--noise" && hasValue) {
      noiseDb = std::atof(argv[++i]);
    } else if (arg == "--mp3") {
      mp3 = true;
    } else if (arg == "--label" && hasValue) {
      label = argv[++i];
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }

  const speech::RecordingsResult loaded = speech::loadTestRecordings();
  if (!loaded.error.empty()) {
    std::fprintf(stderr, "%s\n", loaded.error.c_str());
    return 1;
  }
  const speech::Composition composition =
      speech::compose(loaded.recordings, {1.0, 2.0, 1.5, 1.2, 1.8}, 1.0, noiseDb, rounds);
  // A copy, because the MP3 round trip replaces the samples while the composition still supplies
  // the reference words and the placements.
  std::vector<int16_t> samples = composition.samples;
  if (mp3) {
    // The editor's extraction: libmp3lame at 16 kHz mono, its default bit rate.
    const std::string wav = "/tmp/crovin-transcription-bench.wav";
    const std::string coded = "/tmp/crovin-transcription-bench.mp3";
    speech::writeWav(wav, samples);
    const auto run =
        server::runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav, "-acodec",
                         "libmp3lame", "-ar", "16000", "-ac", "1", coded});
    // Emptied only after the WAV file is written, since the decode callback below appends to this
    // same vector.
    samples.clear();
    const crovin::Result<crovin::Unit> decoded =
        server::decodeAudio("", coded, 16000, [&](const int16_t* data, size_t count) {
          samples.insert(samples.end(), data, data + count);
        });
    const std::string error = decoded.ok() ? "" : decoded.error();
    if (!run.ok() || !run.value().success || !error.empty()) {
      std::fprintf(stderr, "mp3 round trip failed: %s\n", error.c_str());
      return 1;
    }
  }
  // Computed after the optional round trip, so it measures the audio that is really transcribed:
  // 160 000 samples at 16 kHz are 10 s.
  const double audioSec = static_cast<double>(samples.size()) / 16000.0;

  server::Transcriber transcriber(
      std::make_shared<server::PocketsphinxFactory>(server::defaultSpeechModelDir(), settings),
      workers, chunking);
  double wall = wallSeconds();
  double cpu = cpuSeconds();
  // Half a second of silence (8000 zero samples at 16 kHz) goes through first, so the cost of the
  // first call stays out of the measured run. The load time printed at the end is the duration of
  // this whole call.
  const crovin::Result<server::Transcript> warm =
      transcriber.transcribe(std::vector<int16_t>(8000, 0));
  const double loadSec = wallSeconds() - wall;
  if (!warm.ok()) {
    std::fprintf(stderr, "%s\n", warm.error().c_str());
    return 1;
  }
  // Both clocks restart here, after the warm-up, so speed and CPU use describe the real audio
  // alone.
  wall = wallSeconds();
  cpu = cpuSeconds();
  const crovin::Result<server::Transcript> transcribed = transcriber.transcribe(samples);
  const double wallSec = wallSeconds() - wall;
  // CPU time adds up over threads, so with several workers it can exceed the wall time.
  const double cpuSec = cpuSeconds() - cpu;
  if (!transcribed.ok()) {
    std::fprintf(stderr, "%s\n", transcribed.error().c_str());
    return 1;
  }
  const server::Transcript& words = transcribed.value();

  std::vector<std::string> heard;
  for (const auto& word : words) heard.push_back(word.text);
  const auto reference = composition.reference();
  // Errors per reference word in percent: 5 errors against 200 reference words give 2.5.
  const double wer = 100.0 * static_cast<double>(speech::wordErrors(reference, heard)) /
                     static_cast<double>(reference.size());

  // Each recording heard alone depends only on the decoder settings: kept between runs.
  std::string settingsText;
  // The joined settings are hashed into the file name, so runs with the same settings share one
  // cache file and other settings get their own.
  for (const auto& setting : settings) settingsText += setting + " ";
  const std::string aloneFile = "/tmp/crovin-transcription-bench-alone-" +
                                std::to_string(std::hash<std::string>{}(settingsText)) + ".txt";
  std::vector<std::pair<double, double>> aloneEdges;
  {
    std::ifstream cached(aloneFile);
    // Reading stops at the first pair that does not parse. A missing or cut-off file therefore
    // yields too few pairs, and the count check below has them all measured again.
    for (double a = 0, b = 0; cached >> a >> b;) aloneEdges.push_back({a, b});
  }
  if (aloneEdges.size() != loaded.recordings.size()) {
    aloneEdges.clear();
    // Opening for output truncates the old file, so the new pairs replace an incomplete list
    // instead of following it.
    std::ofstream cache(aloneFile);
    for (const auto& recording : loaded.recordings) {
      const crovin::Result<server::Transcript> heardAlone =
          transcriber.transcribe(recording.samples);
      const server::Transcript alone = heardAlone.ok() ? heardAlone.value() : server::Transcript{};
      // -1e9 marks a recording that failed or gave no words when heard alone. The marker is
      // written to the cache too, which keeps one pair per recording.
      const double first = alone.empty() ? -1e9 : alone.front().startMs;
      const double last = alone.empty() ? -1e9 : alone.back().endMs;
      aloneEdges.push_back({first, last});
      cache << first << " " << last << "\n";
    }
  }

  // Word times: each recording heard alone gives where its first word starts and its last word
  // ends; in the long recording they must come out there, shifted by where it was placed.
  double worstMs = 0;
  int within = 0;
  std::string details;
  for (size_t r = 0; r < composition.placed.size(); ++r) {
    const auto& placed = composition.placed[r];
    // With several rounds there are more placements than recordings, and the modulo leads back to
    // the right one: with 10 recordings, placement 13 uses entry 3. This relies on each round
    // placing the recordings in the same order.
    const auto& alone = aloneEdges[r % aloneEdges.size()];
    // Placements are sample positions, and 16 kHz means 16 samples per millisecond: sample 48 000
    // lies at 3000 ms.
    const double offsetMs = static_cast<double>(placed.first) / 16.0;
    const double endMs = static_cast<double>(placed.end) / 16.0;
    const server::TranscriptWord* firstWord = nullptr;
    const server::TranscriptWord* lastWord = nullptr;
    for (const auto& word : words) {
      // A word belongs to the recording that contains its midpoint, so a word whose edge spills
      // into the pause is still counted. The first and last matches serve as the edges, which
      // needs the words in time order.
      const double middle = (word.startMs + word.endMs) / 2;
      if (middle < offsetMs || middle > endMs) continue;
      if (!firstWord) firstWord = &word;
      lastWord = &word;
    }
    // Without a word in the long recording or a reference from the lone one there is nothing to
    // compare. Infinity then stays the worst value through every later max, and the recording does
    // not count as within. The -1e8 limit catches the -1e9 marker.
    if (!firstWord || alone.first < -1e8) {
      worstMs = INFINITY;
      continue;
    }
    // Positive means late: a recording placed at 3000 ms whose first word starts at 250 ms when
    // alone should start at 3250 ms, so a word heard at 3290 ms gives +40.
    const double startError = firstWord->startMs - (offsetMs + alone.first);
    const double endError = lastWord->endMs - (offsetMs + alone.second);
    const double error = std::max(std::abs(startError), std::abs(endError));
    worstMs = std::max(worstMs, error);
    // Counts recordings, not single edges: the larger of the two errors must be at most 100 ms.
    if (error <= 100) ++within;
    char line[256];
    // The size limit cuts a long name or word short instead of overrunning the buffer.
    std::snprintf(line, sizeof line, "  %-44s first %-8s %+6.0f ms   last %-8s %+6.0f ms\n",
                  placed.name.c_str(), firstWord->text.c_str(), startError, lastWord->text.c_str(),
                  endError);
    details += line;
  }
  // Speed divides audio by wall time and CPU cost divides CPU time by audio: 300 s of audio in 50
  // s of wall and 90 s of CPU time print 6.00x and 0.30.
  std::printf(
      "%-32s WER %5.1f %%  speed %5.2fx realtime (wall)  %4.2f CPU-s per audio-s  "
      "model load %.2f s  edges within 100 ms %d/%zu (worst %.0f ms)  audio %.0f s\n",
      label.empty() ? "(service settings)" : label.c_str(), wer, audioSec / wallSec,
      cpuSec / audioSec, loadSec, within, composition.placed.size(), worstMs, audioSec);
  // Only the variable's presence counts, so even an empty value turns on the per-recording errors,
  // the word times and the placements.
  if (std::getenv("CROVIN_BENCH_WORDS")) {
    std::printf("%s", details.c_str());
    for (const auto& word : words) {
      std::printf("  %8.0f %8.0f %s\n", word.startMs, word.endMs, word.text.c_str());
    }
    for (const auto& placed : composition.placed) {
      std::printf("  placed %s %.0f-%.0f\n", placed.name.c_str(),
                  static_cast<double>(placed.first) / 16.0, static_cast<double>(placed.end) / 16.0);
    }
  }
  return 0;
}
