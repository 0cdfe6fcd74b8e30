/*
 * Loads reference recordings from disk, joins them into one long test signal and scores recognised
 * words against the expected ones. loadTestRecordings gathers samples and words through readPcm
 * and wordsOf; compose lays them out on one timeline and records where each landed;
 * Composition::reference then gives the word list that wordErrors compares with what was heard.
 * Loading reports failure in the result's error string, which callers must check first, since
 * recordings read before the failure stay in the list.
 */
#include "speech_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace crovin::speech {

namespace {
constexpr int kRate = 16000;

std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    // Sentence marks and anything starting with a bracket are not spoken words; counting them
    // would add false errors to the score.
    if (word == "<s>" || word == "</s>" || word.front() == '(') continue;
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    words.push_back(word);
  }
  return words;
}

// Each "<s> words </s> (name)" line of a package transcription file.
void addListed(const std::string& dir, const std::string& transcriptionFile,
               RecordingsResult& result) {
  std::ifstream in(dir + "/" + transcriptionFile);
  if (!in) {
    result.error = "cannot read " + dir + "/" + transcriptionFile;
    return;
  }
  for (std::string line; std::getline(in, line);) {
    // The name is taken from the last bracket pair, so earlier brackets in the sentence do no
    // harm. Lines without such a pair are skipped, while a listed recording that yields no samples
    // ends the load with an error.
    const size_t open = line.rfind('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    std::vector<int16_t> samples = readPcm(dir + "/" + name + ".wav");
    if (samples.empty()) {
      result.error = "cannot read " + dir + "/" + name + ".wav";
      return;
    }
    result.recordings.push_back({name, std::move(samples), wordsOf(line.substr(0, open))});
  }
}
}  // namespace

// An unreadable file, a WAV without a "data" chunk and an empty recording all return an empty
// vector, which the loaders here treat as failure. A .raw file is taken whole from byte 0.
std::vector<int16_t> readPcm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  size_t size = bytes.size();
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".raw") != 0) {
    // RIFF chunks after the 12-byte header; the samples are the "data" chunk.
    at = 12;
    size = 0;
    // Each chunk is a 4-byte name, a 4-byte size and its content. With a 16-byte "fmt " chunk at
    // 12, the walk moves to 36, finds "data" there and takes the samples from 44.
    while (at + 8 <= bytes.size()) {
      uint32_t chunk = 0;
      std::memcpy(&chunk, bytes.data() + at + 4, 4);
      if (bytes.compare(at, 4, "data") == 0) {
        at += 8;
        // A data size larger than what the file still holds is cut to the bytes present, so the
        // copy below stays inside the buffer.
        size = std::min<size_t>(chunk, bytes.size() - at);
        break;
      }
      // RIFF pads chunks of odd size with one byte that the size does not count; without adding
      // it, later chunk names would be read one byte off.
      at += 8 + chunk + (chunk & 1);
    }
  }
  std::vector<int16_t> samples(size / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + at, samples.size() * 2);
  return samples;
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte name and size: the header is 44 bytes, so 36 plus the
  // samples.
  put32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  // The format fields in their fixed order: 16 bytes follow, PCM, one channel, sample rate, bytes
  // per second (32000), bytes per frame, bits per sample.
  put32(16);
  put16(1);
  put16(1);
  put32(kRate);
  put32(kRate * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(dataBytes);
  out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
  return static_cast<bool>(out);
}

RecordingsResult loadTestRecordings(const std::string& dataDir) {
  RecordingsResult result;
  addListed(dataDir + "/librivox", "transcription", result);
  if (result.error.empty()) addListed(dataDir + "/cards", "cards.transcription", result);
  if (!result.error.empty()) return result;
  // The package's grammar for this one names its sentence: "public <move> = go forward ten
  // meters".
  std::vector<int16_t> forward = readPcm(dataDir + "/goforward.raw");
  if (forward.empty()) {
    result.error = "cannot read " + dataDir + "/goforward.raw";
    return result;
  }
  result.recordings.push_back(
      {"goforward", std::move(forward), {"go", "forward", "ten", "meters"}});
  return result;
}

std::vector<std::string> Composition::reference() const {
  std::vector<std::string> words;
  for (const auto& p : placed) words.insert(words.end(), p.reference.begin(), p.reference.end());
  return words;
}

Composition compose(const std::vector<Recording>& recordings, const std::vector<double>& pausesSec,
                    double leadSec, double noiseDb, int rounds) {
  Composition out;
  // Mixing is done in double, so that noise is added at full precision and rounding and clipping
  // happen just once, at the end.
  std::vector<double> mix(static_cast<size_t>(leadSec * kRate), 0.0);
  size_t pauseIndex = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const Recording& recording : recordings) {
      const size_t first = mix.size();
      mix.insert(mix.end(), recording.samples.begin(), recording.samples.end());
      // Stored before the pause is appended, so end is one past the last recorded sample. With a
      // lead of 1 s, the first recording starts at sample 16000.
      out.placed.push_back({recording.name, first, mix.size(), recording.reference});
      // The index runs on across rounds, so a recording can be followed by a different pause each
      // time round. An empty list means 1 s, and the last recording gets a pause too.
      const double pause = pausesSec.empty() ? 1.0 : pausesSec[pauseIndex++ % pausesSec.size()];
      mix.resize(mix.size() + static_cast<size_t>(pause * kRate), 0.0);
    }
  }
  if (noiseDb > -100) {
    // White noise through Kellet's economy pink filter: the hiss and rumble of a quiet room.
    std::mt19937 random(7);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> noise(mix.size());
    double b0 = 0, b1 = 0, b2 = 0, sumSquares = 0;
    for (double& n : noise) {
      const double w = white(random);
      b0 = 0.99765 * b0 + w * 0.0990460;
      b1 = 0.96300 * b1 + w * 0.2965164;
      b2 = 0.57000 * b2 + w * 1.0526913;
      n = b0 + b1 + b2 + w * 0.1848;
      sumSquares += n * n;
    }
    // The filter's output level is measured, not assumed, then scaled to the wanted one: at -50 dB
    // the factor 10^(-50/20) is about 0.00316, giving an RMS of about 104 out of 32768.
    const double rms = std::sqrt(sumSquares / static_cast<double>(noise.size()));
    const double scale = 32768.0 * std::pow(10.0, noiseDb / 20.0) / rms;
    for (size_t i = 0; i < mix.size(); ++i) mix[i] += noise[i] * scale;
  }
  out.samples.resize(mix.size());
  for (size_t i = 0; i < mix.size(); ++i) {
    // Speech plus noise may pass the 16-bit range; clamping flattens such peaks where a bare cast
    // would wrap them to the opposite sign. The bounds are long because lround returns long and
    // clamp takes a single type.
    out.samples[i] = static_cast<int16_t>(std::clamp(std::lround(mix[i]), -32768L, 32767L));
  }
  return out;
}

size_t wordErrors(const std::vector<std::string>& reference,
                  const std::vector<std::string>& heard) {
  // Levenshtein distance over words, one row at a time.
  std::vector<size_t> row(heard.size() + 1);
  for (size_t j = 0; j <= heard.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= reference.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= heard.size(); ++j) {
      // Saves the previous row's value before it is overwritten; the next column needs it as its
      // diagonal.
      const size_t above = row[j];
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[heard.size()];
}

}  // namespace crovin::speech
