#pragma once

#include <optional>
#include <string>
#include <vector>

// Output frame size and video encoder settings for a platform preset and a quality.
namespace crovin {

inline constexpr const char* kRenderQualities[] = {"1080p", "4k", "4k_hdr"};

struct OutputSize {
  int width = 0;
  int height = 0;
};

struct EncoderSettings {
  std::string vcodec;
  int crf = 0;
  std::string preset;
  std::string pixFmt;
  std::vector<std::string> extra;
};

// Width to height; absent for a text that is no preset.
std::optional<double> aspectOfPreset(const std::string& preset);
OutputSize computeOutputSize(const std::string& preset, const std::string& quality,
                             std::optional<OutputSize> sourceSize);
OutputSize evenSize(OutputSize size);
// Absent for a quality outside the three when the proxy flag is off: such a quality has no
// encoder, and the command builder reports it rather than guessing one.
std::optional<EncoderSettings> encoderSettingsFor(const std::string& quality, bool proxy);

}  // namespace crovin
