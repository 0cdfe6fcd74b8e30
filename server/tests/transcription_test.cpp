// The transcriber on real read speech, its cutting at pauses, and the one-recognition-per-file
// transcript store.
#include "transcription/transcription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "speech_corpus.h"
#include "transcription/pocketsphinx_recogniser.h"
#include "transcription/transcript_store.h"

namespace crovin::server {
namespace {

constexpr int kRate = 16000;

std::shared_ptr<PocketsphinxFactory> serviceRecogniser() {
  return std::make_shared<PocketsphinxFactory>(defaultSpeechModelDir(),
                                               defaultPocketsphinxSettings());
}

// Tone bursts (speech stand-ins) and quiet gaps, with a steady noise floor under both.
std::vector<int16_t> burstsAndGaps(const std::vector<std::pair<double, double>>& loudSpans,
                                   double totalSec, double noiseAmplitude) {
  std::vector<int16_t> samples(static_cast<size_t>(totalSec * kRate));
  uint32_t seed = 1;
  for (size_t i = 0; i < samples.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    double value = noiseAmplitude * (static_cast<double>(seed >> 16) / 32768.0 - 1.0);
    const double t = static_cast<double>(i) / kRate;
    for (const auto& [from, to] : loudSpans) {
      if (t >= from && t < to) value += 8000 * std::sin(2 * M_PI * 220 * t);
    }
    samples[i] = static_cast<int16_t>(value);
  }
  return samples;
}

TEST(SplitAtPauses, CutsInThePausesAndCoversEverything) {
  struct Case {
    const char* name;
    double noiseAmplitude;  // the room under the speech: none, quiet, loud (about -30 dBFS)
  };
  // Speech 0.5–6.0 s, 7.5–13.7 s, 14.2–19.9 s, 21.0–26.0 s: the pauses lie at 6.0–7.5,
  // 13.7–14.2 and 19.9–21.0 s.
  const std::vector<std::pair<double, double>> speech = {
      {0.5, 6.0}, {7.5, 13.7}, {14.2, 19.9}, {21.0, 26.0}};
  const std::vector<std::pair<double, double>> pauses = {{6.0, 7.5}, {13.7, 14.2}, {19.9, 21.0}};
  for (const Case& c :
       {Case{"silent room", 0}, Case{"quiet room", 100}, Case{"noisy room", 1000}}) {
    SCOPED_TRACE(c.name);
    const auto samples = burstsAndGaps(speech, 27.0, c.noiseAmplitude);
    const auto pieces = splitAtPauses(samples, 8.0);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().first, 0u);
    EXPECT_EQ(pieces.back().second, samples.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_LE(pieces[i].second - pieces[i].first, static_cast<size_t>(8.0 * kRate));
      if (i + 1 < pieces.size()) {
        EXPECT_EQ(pieces[i].second, pieces[i + 1].first);
        const double cutSec = static_cast<double>(pieces[i].second) / kRate;
        bool inPause = false;
        for (const auto& [from, to] : pauses) inPause = inPause || (cutSec > from && cutSec < to);
        EXPECT_TRUE(inPause) << "cut at " << cutSec << " s";
      }
    }
  }
}

TEST(SplitAtPauses, CutsHardWhereThereIsNoPause) {
  const auto samples = burstsAndGaps({{0.0, 25.0}}, 25.0, 0);
  const auto pieces = splitAtPauses(samples, 10.0);
  ASSERT_EQ(pieces.size(), 3u);
  for (const auto& [first, end] : pieces) EXPECT_LE(end - first, static_cast<size_t>(10 * kRate));
  EXPECT_EQ(pieces.back().second, samples.size());
}

// Words of the long recording that belong to one placed recording (by their middles).
std::vector<TranscriptWord> wordsWithin(const std::vector<TranscriptWord>& words,
                                        const speech::Placed& placed) {
  std::vector<TranscriptWord> inside;
  for (const auto& word : words) {
    const double middle = (word.startMs + word.endMs) / 2;
    if (middle >= static_cast<double>(placed.first) * 1000 / kRate &&
        middle <= static_cast<double>(placed.end) * 1000 / kRate) {
      inside.push_back(word);
    }
  }
  return inside;
}

// Every recording of pocketsphinx-testdata one after another with 1–2 s pauses and room noise,
// cut into pieces of at most 8 s, so many pieces begin after a pause or mid-recording. Each
// recording heard alone says where its first word starts and its last ends; in the long
// recording they must come out there, shifted by where the recording was placed.
TEST(Transcriber, WordTimesStayOnTheRecordingsTimelineAcrossPausesAndPieces) {
  const speech::RecordingsResult loaded = speech::loadTestRecordings();
  ASSERT_EQ(loaded.error, "");
  ASSERT_EQ(loaded.recordings.size(), 11u);
  const speech::Composition composition =
      speech::compose(loaded.recordings, {1.0, 2.0, 1.5, 1.2, 1.8}, 1.0, -50);
  Transcriber transcriber(serviceRecogniser(), 2, Chunking{8.0, true});
  const crovin::Result<Transcript> transcribed = transcriber.transcribe(composition.samples);
  ASSERT_EQ(transcribed.error(), "");
  const Transcript& heard = transcribed.value();

  for (size_t r = 0; r < composition.placed.size(); ++r) {
    const speech::Placed& placed = composition.placed[r];
    SCOPED_TRACE(placed.name);
    const crovin::Result<Transcript> heardAlone =
        transcriber.transcribe(loaded.recordings[r].samples);
    ASSERT_EQ(heardAlone.error(), "");
    const Transcript& alone = heardAlone.value();
    ASSERT_FALSE(alone.empty());
    const auto inside = wordsWithin(heard, placed);
    ASSERT_FALSE(inside.empty());
    const double offsetMs = static_cast<double>(placed.first) * 1000 / kRate;
    EXPECT_NEAR(inside.front().startMs, offsetMs + alone.front().startMs, 100);
    EXPECT_NEAR(inside.back().endMs, offsetMs + alone.back().endMs, 100);
  }

  // Accuracy well within what these settings give (about 26–30 % word errors here): a decoder
  // setting that breaks recognition shows up as far more.
  std::vector<std::string> texts;
  for (const auto& word : heard) texts.push_back(word.text);
  const auto reference = composition.reference();
  EXPECT_LT(static_cast<double>(speech::wordErrors(reference, texts)),
            0.40 * static_cast<double>(reference.size()));
}

TEST(WordErrors, CountsSubstitutionsInsertionsAndDeletions) {
  EXPECT_EQ(
      speech::wordErrors({"go", "forward", "ten", "meters"}, {"go", "forward", "ten", "meters"}),
      0u);
  EXPECT_EQ(speech::wordErrors({"go", "forward", "ten", "meters"}, {"go", "for", "ten"}), 2u);
  EXPECT_EQ(speech::wordErrors({"ten", "of", "clubs"}, {"the", "ten", "of", "clubs"}), 1u);
  EXPECT_EQ(speech::wordErrors({"a", "b"}, {}), 2u);
}

// A recogniser that hears one word per piece, counts its runs and can be told to fail.
struct CountingFactory : RecogniserFactory {
  struct Recogniser : SpeechRecogniser {
    const CountingFactory& factory;
    explicit Recogniser(const CountingFactory& f) : factory(f) {}
    crovin::Result<Transcript> recognise(const int16_t*, size_t count) override {
      ++factory.runs;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (factory.fail) return crovin::Result<Transcript>::fail("the recogniser broke");
      return crovin::Result<Transcript>::ok(
          {{"word", 100, static_cast<double>(count) * 1000 / kRate}});
    }
  };
  crovin::Result<std::unique_ptr<SpeechRecogniser>> make() const override {
    return crovin::Result<std::unique_ptr<SpeechRecogniser>>::ok(
        std::make_unique<Recogniser>(*this));
  }
  std::string identity() const override { return name; }
  mutable std::atomic<int> runs{0};
  bool fail = false;
  std::string name = "counting-1";
};

class TranscriptStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("crovin-transcripts-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::function<crovin::Result<Samples>()> audio(double seconds) {
    return [seconds, this] {
      ++loads_;
      return crovin::Result<Samples>::ok(Samples(static_cast<size_t>(seconds * kRate), 0));
    };
  }
  std::filesystem::path dir_;
  std::atomic<int> loads_{0};
};

TEST_F(TranscriptStoreTest, RecognisesEachContentOnceForConcurrentAndLaterCallers) {
  auto factory = std::make_shared<CountingFactory>();
  Transcriber transcriber(factory, 1, Chunking{20.0, true});
  TranscriptStore store(dir_.string(), transcriber);

  std::vector<std::pair<std::string, double>> stages;
  std::mutex stagesMutex;
  const StageCallback onStage = [&](const std::string& stage, double fraction) {
    std::lock_guard<std::mutex> lock(stagesMutex);
    stages.push_back({stage, fraction});
  };
  crovin::Result<Transcript> first = crovin::Result<Transcript>::fail("not made");
  crovin::Result<Transcript> second = first;
  std::thread other([&] { second = store.get("key-a", audio(30), onStage); });
  first = store.get("key-a", audio(30), onStage);
  other.join();
  EXPECT_EQ(loads_, 1);
  EXPECT_EQ(factory->runs, 2);  // 30 s in two pieces, recognised once
  ASSERT_EQ(first.error(), "");
  ASSERT_EQ(second.error(), "");
  ASSERT_EQ(first.value().size(), 2u);
  EXPECT_EQ(second.value().size(), 2u);
  EXPECT_GE(first.value()[1].startMs, 10000);  // the second piece's word on the whole timeline
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.back().first, "recognising");
  EXPECT_DOUBLE_EQ(stages.back().second, 1.0);

  // A new store (a restarted service) finds the transcript on disk.
  TranscriptStore restarted(dir_.string(), transcriber);
  EXPECT_EQ(restarted.get("key-a", audio(30)).value().size(), 2u);
  EXPECT_EQ(loads_, 1);

  // Other settings make a cached transcript stale.
  factory->name = "counting-2";
  EXPECT_EQ(restarted.get("key-a", audio(30)).value().size(), 2u);
  EXPECT_EQ(loads_, 2);
}

TEST_F(TranscriptStoreTest, KeepsNoFailure) {
  auto factory = std::make_shared<CountingFactory>();
  factory->fail = true;
  Transcriber transcriber(factory, 2, Chunking{20.0, true});
  TranscriptStore store(dir_.string(), transcriber);
  EXPECT_EQ(store.get("key-b", audio(5)).error(), "the recogniser broke");
  const auto unreadable =
      store.get("key-b", [] { return crovin::Result<Samples>::fail("no audio stream"); });
  EXPECT_EQ(unreadable.error(), "no audio stream");
  factory->fail = false;
  const auto heard = store.get("key-b", audio(5));
  ASSERT_EQ(heard.error(), "");
  EXPECT_EQ(heard.value().size(), 1u);
}

TEST_F(TranscriptStoreTest, FileKeysFollowTheContentNotThePath) {
  std::filesystem::create_directories(dir_);
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  };
  FileKeys keys;
  const std::string a = write("a.mp4", "the same bytes");
  const std::string b = write("b.mp4", "the same bytes");
  const crovin::Result<std::string> keyA = keys.forFile(a);
  ASSERT_EQ(keyA.error(), "");
  EXPECT_EQ(keyA.value(), keys.forFile(b).value());
  EXPECT_EQ(keyA.value(), FileKeys::forBytes("the same bytes"));

  // New content under the same path (a new size and time) is a new key.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write("a.mp4", "other bytes, longer");
  EXPECT_NE(keys.forFile(a).value(), keyA.value());
  EXPECT_NE(keys.forFile((dir_ / "missing.mp4").string()).error(), "");
}

}  // namespace
}  // namespace crovin::server
