#pragma once
#include <string>
#include <vector>

#include "transcription/speech_recogniser.h"

namespace crovin::server {

// The decoder settings the service runs with, chosen by measurement (see the README's
// performance section): they keep every frame so word times stay on the audio's timeline.
std::vector<std::string> defaultPocketsphinxSettings();

// pocketsphinx with its en-us model from `modelDir` and extra decoder flags (`-name value`
// pairs) on top of the model's own defaults.
class PocketsphinxFactory : public RecogniserFactory {
 public:
  PocketsphinxFactory(std::string modelDir, std::vector<std::string> settings);
  Result<std::unique_ptr<SpeechRecogniser>> make() const override;
  std::string identity() const override;

 private:
  std::string modelDir_;
  std::vector<std::string> settings_;
};

// The folder of the en-us model this build was configured with.
std::string defaultSpeechModelDir();

}  // namespace crovin::server
