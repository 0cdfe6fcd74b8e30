#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transcription/transcription.h"

namespace crovin::server {

// The key of a file's content, its SHA-256 and size: names the cached transcript. Hashing a long
// video takes a while, so a hash is remembered for the path while the file's size and modification
// time stay the same.
class FileKeys {
 public:
  Result<std::string> forFile(const std::string& path);
  static std::string forBytes(const std::string& bytes);

 private:
  struct Known {
    uintmax_t size = 0;
    int64_t modified = 0;
    std::string key;
  };
  std::mutex mutex_;
  std::map<std::string, Known> known_;
};

// 16 kHz mono samples.
using Samples = std::vector<int16_t>;

// Fraction done of one transcript, 0 to 1, with what is happening ("reading", "recognising").
using StageCallback = std::function<void(const std::string& stage, double fraction)>;

// One recognition per recording: transcripts are kept on disk under the content key and
// shared by every caller (the transcription endpoint and the AI command engine's captions).
// A caller asking for a transcript that is being made waits for that one instead of starting a
// second, and hears its progress.
class TranscriptStore {
 public:
  TranscriptStore(std::string dir, Transcriber& transcriber);

  // The transcript of the content under `key`; `loadAudio` is called only when it has to be
  // made. A failure is not kept: the next call tries again.
  Result<Transcript> get(const std::string& key, const std::function<Result<Samples>()>& loadAudio,
                         const StageCallback& onStage = {});

  // The transcript of a media file on this machine, made from its own first audio stream.
  Result<Transcript> forFile(const std::string& toolDir, const std::string& path,
                             const StageCallback& onStage = {});

 private:
  struct Flight {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    Result<Transcript> result = Result<Transcript>::fail("not made yet");
    std::string stage = "reading";
    double fraction = 0;
    std::vector<const StageCallback*> listeners;
  };
  void report(Flight& flight, const std::string& stage, double fraction);
  std::optional<Transcript> readCached(const std::string& key) const;
  void writeCached(const std::string& key, const Transcript& words) const;

  std::string dir_;
  Transcriber& transcriber_;
  FileKeys fileKeys_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Flight>> flights_;
};

}  // namespace crovin::server
