#include "transcription/pocketsphinx_recogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <mutex>

namespace crovin::server {

namespace {
constexpr int kSampleRate = 16000;
constexpr double kFrameMs = 10.0;  // the model's 100 frames a second

// pocketsphinx's word with alternates and fillers cleaned: "the(2)" -> "the"; fillers -> "".
std::string cleanRecognisedWord(const std::string& word) {
  if (word.empty() || word[0] == '<' || word[0] == '[' || word.rfind("++", 0) == 0) return "";
  const size_t paren = word.find('(');
  return paren == std::string::npos ? word : word.substr(0, paren);
}

class PocketsphinxRecogniser : public SpeechRecogniser {
 public:
  PocketsphinxRecogniser(cmd_ln_t* config, ps_decoder_t* decoder)
      : config_(config), decoder_(decoder) {}
  ~PocketsphinxRecogniser() override {
    ps_free(decoder_);
    cmd_ln_free_r(config_);
  }
  PocketsphinxRecogniser(const PocketsphinxRecogniser&) = delete;
  PocketsphinxRecogniser& operator=(const PocketsphinxRecogniser&) = delete;

  Result<Transcript> recognise(const int16_t* samples, size_t count) override {
    Transcript words;
    // Whole-utterance processing: the model normalises its features over the whole piece.
    if (ps_start_utt(decoder_) < 0 || ps_process_raw(decoder_, samples, count, FALSE, TRUE) < 0 ||
        ps_end_utt(decoder_) < 0) {
      return Result<Transcript>::fail("the speech recogniser failed on a piece of the audio");
    }
    const double lengthMs = static_cast<double>(count) * 1000.0 / kSampleRate;
    for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
      std::string text = cleanRecognisedWord(ps_seg_word(seg));
      if (text.empty()) continue;
      int startFrame = 0;
      int endFrame = 0;
      ps_seg_frames(seg, &startFrame, &endFrame);
      // Frame f covers [10f, 10f + 10) ms: every frame is kept (-remove_silence no), so frame
      // numbers are positions in the piece.
      const double startMs = startFrame * kFrameMs;
      const double endMs = std::min(lengthMs, (endFrame + 1) * kFrameMs);
      words.push_back({std::move(text), startMs, endMs});
    }
    return Result<Transcript>::ok(std::move(words));
  }

 private:
  cmd_ln_t* config_;
  ps_decoder_t* decoder_;
};
}  // namespace

std::vector<std::string> defaultPocketsphinxSettings() {
  // Without "-remove_silence no" the decoder drops frames it takes for silence and its frame
  // numbers no longer match the audio: words after a pause came out seconds early.
  return {"-remove_silence", "no"};
}

PocketsphinxFactory::PocketsphinxFactory(std::string modelDir, std::vector<std::string> settings)
    : modelDir_(std::move(modelDir)), settings_(std::move(settings)) {}

Result<std::unique_ptr<SpeechRecogniser>> PocketsphinxFactory::make() const {
  using Made = Result<std::unique_ptr<SpeechRecogniser>>;
  static std::once_flag quiet;
  // The recogniser's progress chatter is not the service's log.
  std::call_once(quiet, [] { err_set_logfp(nullptr); });
  std::vector<std::string> args = {"pocketsphinx",
                                   "-hmm",
                                   modelDir_ + "/en-us",
                                   "-lm",
                                   modelDir_ + "/en-us.lm.bin",
                                   "-dict",
                                   modelDir_ + "/cmudict-en-us.dict"};
  args.insert(args.end(), settings_.begin(), settings_.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  cmd_ln_t* config =
      cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
  if (!config) {
    return Made::fail("the speech recogniser's settings or the model in " + modelDir_ +
                      " could not be read");
  }
  ps_decoder_t* decoder = ps_init(config);
  if (!decoder) {
    cmd_ln_free_r(config);
    return Made::fail("the speech recogniser could not start with " + modelDir_);
  }
  return Made::ok(std::make_unique<PocketsphinxRecogniser>(config, decoder));
}

std::string PocketsphinxFactory::identity() const {
  std::string name = "pocketsphinx-0.8 " + modelDir_;
  for (const auto& setting : settings_) name += " " + setting;
  return name;
}

std::string defaultSpeechModelDir() { return CROVIN_SPEECH_MODEL_DIR; }

}  // namespace crovin::server
