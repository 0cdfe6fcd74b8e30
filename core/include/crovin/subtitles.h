#pragma once

#include <string>
#include <vector>

#include "crovin/output_presets.h"
#include "crovin/timeline.h"

// The Advanced SubStation Alpha document the `subtitles` filter burns into the picture.
namespace crovin {

struct SubtitleStyleValues {
  int fontSize = 0;
  std::string primaryColour;
  std::string backColour;
  int bold = 0;
  int borderStyle = 0;
  int outline = 0;
};

std::string buildSubtitleDocument(const std::vector<CaptionEvent>& events, OutputSize size);
// h:mm:ss.cc. A time below zero (a caption range running backwards) is written as 0:00:00.00:
// subtitle readers take no negative times, and such an event then simply never shows.
std::string formatSubtitleTime(double ms);
SubtitleStyleValues subtitleStyleValues(const std::string& captionStyle, int outputHeight);
std::string escapeSubtitleText(const std::string& text);
std::string subtitleStyleName(const std::string& captionStyle);

}  // namespace crovin
