#pragma once
// Real read speech with reference transcriptions (Debian's pocketsphinx-testdata), placed at
// known offsets in one long recording with pauses and room noise: what the transcription tests
// and benchmark check word times and accuracy against.
#include <cstdint>
#include <string>
#include <vector>

namespace crovin::speech {

struct Recording {
  std::string name;
  std::vector<int16_t> samples;        // 16 kHz mono, as recorded
  std::vector<std::string> reference;  // the words spoken, lower case
};

struct RecordingsResult {
  std::vector<Recording> recordings;
  std::string error;
};

// Every recording of the package that has a reference transcription.
RecordingsResult loadTestRecordings(const std::string& dataDir = CROVIN_SPEECH_TEST_DATA);

struct Placed {
  std::string name;
  size_t first = 0;  // samples of the composition where the recording starts and ends
  size_t end = 0;
  std::vector<std::string> reference;
};

struct Composition {
  std::vector<int16_t> samples;
  std::vector<Placed> placed;
  std::vector<std::string> reference() const;  // every recording's words, in order
};

// The recordings one after another, `rounds` times over, separated by pauses cycling through
// `pausesSec`, with `leadSec` of room before the first; pink-ish noise at `noiseDb` dBFS RMS
// over everything (none below -100).
Composition compose(const std::vector<Recording>& recordings, const std::vector<double>& pausesSec,
                    double leadSec, double noiseDb, int rounds = 1);

// Word errors (substitutions, insertions, deletions) of `heard` against `reference`.
size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& heard);

// Reads a 16-bit mono PCM WAV file (or raw 16 kHz samples when the name ends in ".raw").
std::vector<int16_t> readPcm(const std::string& path);

// Writes 16 kHz mono 16-bit PCM as a WAV file; false on failure.
bool writeWav(const std::string& path, const std::vector<int16_t>& samples);

}  // namespace crovin::speech
