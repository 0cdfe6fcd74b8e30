/*
 * Delivers transcripts by content key and makes each one at most once at a time. A file is first
 * reduced to a key from its digest and size, then the first caller for that key looks in the disk
 * cache and, on a miss, loads and recognises the audio. Callers arriving meanwhile with the same
 * key join that flight, hear its progress and receive its result. The store's mutex guards the
 * table of flights, while each flight's own mutex guards its stage, listeners and result.
 */
#include "transcription/transcript_store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "accounts/tokens.h"
#include "engine/media_analysis.h"
#include "platform/os.h"

namespace crovin::server {

namespace fs = std::filesystem;

namespace {
// Writes the high half of each byte first, so 0x3f becomes 3f.
std::string hexOf(const unsigned char* bytes, unsigned size) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  return out;
}
}  // namespace

// The key depends on content, so a copied or renamed file finds the same transcript. Hashing is
// repeated only when the size or modification time differs from what was remembered for the path.
Result<std::string> FileKeys::forFile(const std::string& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  const auto modified = fs::last_write_time(path, error);
  if (error) return Result<std::string>::fail("cannot read " + path + ": " + error.message());
  const int64_t modifiedTicks = modified.time_since_epoch().count();
  {
    // The lock covers only the lookup and, later, the store. Hashing a large file therefore holds
    // up no other caller, though two callers may hash the same file at once.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto known = known_.find(path);
    if (known != known_.end() && known->second.size == size &&
        known->second.modified == modifiedTicks) {
      return Result<std::string>::ok(known->second.key);
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result<std::string>::fail("cannot open " + path);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 20);
  uintmax_t hashed = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read is usually short and ends the loop, but its bytes still count.
    const auto got = static_cast<size_t>(in.gcount());
    EVP_DigestUpdate(context.get(), buffer.data(), got);
    hashed += got;
  }
  // A byte count that differs from the size taken earlier means the file changed while being read,
  // so no key is remembered for it.
  if (in.bad() || hashed != size) {
    return Result<std::string>::fail("cannot read " + path + " to the end");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digestSize = 0;
  EVP_DigestFinal_ex(context.get(), digest, &digestSize);
  const std::string key = hexOf(digest, digestSize) + "-" + std::to_string(size);
  std::lock_guard<std::mutex> lock(mutex_);
  known_[path] = {size, modifiedTicks, key};
  return Result<std::string>::ok(key);
}

// Uses the same digest-dash-size form for bytes already in memory, with nothing remembered.
std::string FileKeys::forBytes(const std::string& bytes) {
  return sha256Hex(bytes) + "-" + std::to_string(bytes.size());
}

TranscriptStore::TranscriptStore(std::string dir, Transcriber& transcriber)
    : dir_(std::move(dir)), transcriber_(transcriber) {}

std::optional<Transcript> TranscriptStore::readCached(const std::string& key) const {
  std::ifstream in(dir_ + "/" + key + ".json", std::ios::binary);
  if (!in) return std::nullopt;
  // With exceptions turned off, broken JSON yields a discarded value, which fails the object test
  // below.
  const auto cached = nlohmann::json::parse(in, nullptr, false);
  // A transcript made with other settings (or a half-written file) is made again.
  if (!cached.is_object() || cached.value("recogniser", "") != transcriber_.identity() ||
      !cached.contains("words") || !cached["words"].is_array()) {
    return std::nullopt;
  }
  Transcript words;
  for (const auto& word : cached["words"]) {
    words.push_back({word.value("text", ""), word.value("startMs", 0.0), word.value("endMs", 0.0)});
  }
  return words;
}

// Failures are silent: the caller keeps its transcript and the next request for the key makes it
// again.
void TranscriptStore::writeCached(const std::string& key, const Transcript& transcript) const {
  if (!makePrivateFolder(dir_).ok()) return;  // without a cache the transcript is still good
  nlohmann::json words = nlohmann::json::array();
  for (const auto& word : transcript) {
    words.push_back({{"text", word.text}, {"startMs", word.startMs}, {"endMs", word.endMs}});
  }
  const nlohmann::json cached = {{"recogniser", transcriber_.identity()}, {"words", words}};
  // Written aside and renamed, so a reader never sees half a file.
  const std::string aside = dir_ + "/" + key + "." + randomUuid() + ".tmp";
  if (!createPrivateFile(aside, cached.dump()).ok()) return;
  std::error_code error;
  fs::rename(aside, dir_ + "/" + key + ".json", error);
  if (error) fs::remove(aside, error);
}

// Stores the stage for callers who join later, then calls a copy of the listener list without the
// lock, so a slow callback does not block callers joining or leaving.
void TranscriptStore::report(Flight& flight, const std::string& stage, double fraction) {
  std::vector<const StageCallback*> listeners;
  {
    std::lock_guard<std::mutex> lock(flight.mutex);
    flight.stage = stage;
    flight.fraction = fraction;
    listeners = flight.listeners;
  }
  for (const StageCallback* listener : listeners) (*listener)(stage, fraction);
}

// The first caller for a key leads and does the work; the others wait. loadAudio runs only for the
// leader and only on a cache miss. Failures reach everyone waiting but are not cached, so a later
// call tries again.
Result<Transcript> TranscriptStore::get(const std::string& key,
                                        const std::function<Result<Samples>()>& loadAudio,
                                        const StageCallback& onStage) {
  std::shared_ptr<Flight> flight;
  bool leader = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = flights_.find(key);
    if (found == flights_.end()) {
      flight = std::make_shared<Flight>();
      flights_[key] = flight;
      leader = true;
    } else {
      flight = found->second;
    }
  }
  if (!leader) {
    std::unique_lock<std::mutex> lock(flight->mutex);
    if (onStage) {
      flight->listeners.push_back(&onStage);
      // A caller joining late hears the current stage at once instead of waiting for the next
      // report.
      onStage(flight->stage, flight->fraction);
    }
    // The condition is tested before sleeping, so a flight that finished just before this point
    // does not leave the caller waiting.
    flight->finished.wait(lock, [&] { return flight->done; });
    if (onStage) {
      auto& listeners = flight->listeners;
      // The list holds a pointer to this caller's callback, so it must be gone before returning;
      // the leader may already have cleared it.
      listeners.erase(std::remove(listeners.begin(), listeners.end(), &onStage), listeners.end());
    }
    return flight->result;
  }

  if (onStage) {
    std::lock_guard<std::mutex> lock(flight->mutex);
    flight->listeners.push_back(&onStage);
  }
  Result<Transcript> result = Result<Transcript>::fail("not made yet");
  if (std::optional<Transcript> cached = readCached(key)) {
    result = Result<Transcript>::ok(std::move(*cached));
  } else {
    report(*flight, "reading", 0);
    Result<Samples> audio = loadAudio();
    if (!audio.ok()) {
      result = Result<Transcript>::fail(audio.error());
    } else {
      report(*flight, "recognising", 0);
      result = transcriber_.transcribe(
          audio.value(), [&](double fraction) { report(*flight, "recognising", fraction); });
      if (result.ok()) writeCached(key, result.value());
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The cache was written before this, so a new caller finds either the flight or, if writing
    // succeeded, the cached file. Those already waiting keep the flight alive through their shared
    // pointers.
    flights_.erase(key);
  }
  {
    std::lock_guard<std::mutex> lock(flight->mutex);
    // The result is set before done under the same lock, so a woken caller reads a complete
    // result.
    flight->result = result;
    flight->done = true;
    flight->listeners.clear();
  }
  flight->finished.notify_all();
  return result;
}

Result<Transcript> TranscriptStore::forFile(const std::string& toolDir, const std::string& path,
                                            const StageCallback& onStage) {
  const Result<std::string> key = fileKeys_.forFile(path);
  if (!key.ok()) return Result<Transcript>::fail(key.error());
  // The loader can capture by reference because get calls it, if at all, before returning.
  return get(
      key.value(),
      [&] {
        Result<AudioAnalysis> audio = analyseAudio(toolDir, path, true, 0);
        if (!audio.ok()) return Result<Samples>::fail(audio.error());
        return Result<Samples>::ok(std::move(audio.value().samples));
      },
      onStage);
}

}  // namespace crovin::server
