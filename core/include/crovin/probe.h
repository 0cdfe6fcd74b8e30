#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crovin/json.h"
#include "crovin/result.h"

// Turns FFprobe's JSON report into what the editor knows of a source file.
namespace crovin {

struct MediaInfo {
  double durationSec = 0;
  int width = 0;
  int height = 0;
  double fps = 0;
  bool hasAudio = false;
  std::string videoCodec = "unknown";
  // Not part of the JSON form: what the service needs to plan its analysis.
  bool hasVideo = false;    // a video stream that is not a cover picture
  int audioSampleRate = 0;  // of the first audio stream; 0 when unknown
};

// Fails only when the text is not JSON, with the JSON reader's message.
Result<MediaInfo> parseProbeResult(std::string_view reportText);
double parseFrameRate(const std::optional<std::string>& rate);

Json toJson(const MediaInfo& info);

}  // namespace crovin
