#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crovin/result.h"
#include "crovin/timeline.h"

namespace crovin::server {

// One recognised word, the edit core's record (times are milliseconds on the timeline of the
// audio it came from), so the service and the editor speak of words the same way.
using crovin::TranscriptWord;

// Words in spoken order.
using Transcript = std::vector<TranscriptWord>;

// A speech recogniser for one thread: 16 kHz mono PCM in, timed words out. The transcriber
// cuts long audio into pieces and gives each piece to one of several of these, so an
// implementation needs no locking of its own.
class SpeechRecogniser {
 public:
  virtual ~SpeechRecogniser() = default;
  // Words of one stretch of audio in spoken order, times from the stretch's first sample.
  virtual Result<Transcript> recognise(const int16_t* samples, size_t count) = 0;
};

// Makes one more recogniser of the same kind and settings (one per worker thread).
class RecogniserFactory {
 public:
  virtual ~RecogniserFactory() = default;
  virtual Result<std::unique_ptr<SpeechRecogniser>> make() const = 0;
  // Names the recogniser and its settings: a transcript cached under another name is stale.
  virtual std::string identity() const = 0;
};

}  // namespace crovin::server
