/*
 * Turns preset and quality names into a frame size and encoder settings. Sizes come from two fixed
 * side lengths, turned upright for a portrait preset, or from the source for "custom".
 */
#include "crovin/output_presets.h"

namespace crovin {

std::optional<double> aspectOfPreset(const std::string& preset) {
  if (preset == "youtube_16_9" || preset == "custom") return 16.0 / 9.0;
  if (preset == "shorts_9_16" || preset == "tiktok_9_16") return 9.0 / 16.0;
  return std::nullopt;
}

OutputSize evenSize(OutputSize size) {
  // Drops an odd last column or row, 1921x1081 giving 1920x1080, because 4:2:0 video stores colour
  // at half the width and height.
  return {size.width - size.width % 2, size.height - size.height % 2};
}

OutputSize computeOutputSize(const std::string& preset, const std::string& quality,
                             std::optional<OutputSize> sourceSize) {
  if (preset == "custom" && sourceSize) return evenSize(*sourceSize);
  const bool fullHd = quality == "1080p";
  // Every quality other than "1080p" gets the large sides, unknown names included;
  // encoderSettingsFor is what turns those down.
  const int longSide = fullHd ? 1920 : 3840;
  const int shortSide = fullHd ? 1080 : 2160;
  const std::optional<double> aspect = aspectOfPreset(preset);
  // An unknown preset has no aspect and stays landscape.
  if (aspect && *aspect < 1) return {shortSide, longSide};
  return {longSide, shortSide};
}

std::optional<EncoderSettings> encoderSettingsFor(const std::string& quality, bool proxy) {
  // Tested first, so a proxy ignores the quality name.
  if (proxy) return EncoderSettings{"libx264", 30, "ultrafast", "yuv420p", {}};
  if (quality == "1080p") return EncoderSettings{"libx264", 21, "medium", "yuv420p", {}};
  if (quality == "4k") return EncoderSettings{"libx264", 19, "slow", "yuv420p", {}};
  if (quality == "4k_hdr") {
    return EncoderSettings{
        "libx265",
        20,
        "slow",
        "yuv420p10le",
        {"-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"}};
  }
  return std::nullopt;
}

}  // namespace crovin
