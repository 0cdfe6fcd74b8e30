/*
 * Builds the text of an ASS subtitle script from caption events and the frame size.
 * buildSubtitleDocument writes the header, one style line for each distinct style in use, then one
 * dialogue line per event in the order given. Style and dialogue lines both take their name from
 * subtitleStyleName, which is what ties an event to its look. PlayResX and PlayResY equal the
 * frame size, so font sizes and margins count in output pixels.
 */
#include "crovin/subtitles.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "crovin/numbers.h"

namespace crovin {

namespace {

// Pads on the left to two digits: 5 gives "05", and 12 stays as it is.
std::string twoDigits(double value) {
  std::string digits = formatWhole(value);
  return digits.size() < 2 ? "0" + digits : digits;
}

std::string styleLine(const std::string& captionStyle, OutputSize size) {
  const SubtitleStyleValues values = subtitleStyleValues(captionStyle, size.height);
  // The bottom margin is 8% of the height: 1080 gives 86.4, written as 86.
  const std::string marginV = formatWhole(roundHalfUp(size.height * 0.08));
  // The values must stand in the order of the Format line under [V4+ Styles] in
  // buildSubtitleDocument; a value added or moved here has to be added or moved there.
  return "Style: " + subtitleStyleName(captionStyle) + ",General Sans," +
         std::to_string(values.fontSize) + "," + values.primaryColour + ",&H000000FF,&H00000000," +
         values.backColour + "," + std::to_string(values.bold) + ",0,0,0,100,100,0,0," +
         std::to_string(values.borderStyle) + "," + std::to_string(values.outline) + ",1,2,60,60," +
         marginV + ",1";
}

}  // namespace

std::string subtitleStyleName(const std::string& captionStyle) { return "qz_" + captionStyle; }

SubtitleStyleValues subtitleStyleValues(const std::string& captionStyle, int outputHeight) {
  // The base size is rounded before a style scales it. At a height of 1080, 56.16 becomes 56, and
  // kinetic then takes 56 * 1.15 = 64.4, which becomes 64.
  const double base = roundHalfUp(outputHeight * 0.052);
  if (captionStyle == "kinetic") {
    return {static_cast<int>(roundHalfUp(base * 1.15)), "&H00FFFFFF", "&H80000000", 1, 1, 3};
  }
  if (captionStyle == "glass_liquid") {
    return {static_cast<int>(base), "&H00FFFFFF", "&H66211D33", 1, 3, 0};
  }
  // Every other style name lands here, including unknown ones, so the function has no failure
  // result.
  return {static_cast<int>(base), "&H00FFFFFF", "&H80000000", 0, 1, 2};
}

std::string formatSubtitleTime(double ms) {
  // Rounding happens once, before the split, so a carry reaches every unit: 59996 ms becomes 6000
  // centiseconds and prints as 0:01:00.00, not with 60 in the seconds place. Negative times are
  // held at 0.
  const double centiseconds = std::max(0.0, roundHalfUp(ms / 10));
  const double hours = std::floor(centiseconds / 360000);
  const double minutes = std::floor(std::fmod(centiseconds, 360000) / 6000);
  const double seconds = std::floor(std::fmod(centiseconds, 6000) / 100);
  const double hundredths = std::fmod(centiseconds, 100);
  return formatWhole(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds) + "." +
         twoDigits(hundredths);
}

std::string escapeSubtitleText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '{') {
      // Braces open and close override blocks in ASS, so caption text would vanish or act as a
      // command; "a{b}" is written as "a(b)".
      out += '(';
    } else if (c == '}') {
      out += ')';
    } else if (c == '\n') {
      // A dialogue entry is a single line of the file, so a raw line break would cut it short; \N
      // is the format's own break.
      out += "\\N";
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\\N";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string buildSubtitleDocument(const std::vector<CaptionEvent>& events, OutputSize size) {
  std::string document =
      "[Script Info]\n"
      "ScriptType: v4.00+\n"
      "WrapStyle: 0\n"
      "ScaledBorderAndShadow: yes\n"
      "PlayResX: " +
      std::to_string(size.width) + "\nPlayResY: " + std::to_string(size.height) +
      "\n"
      "YCbCr Matrix: TV.709\n"
      "\n"
      "[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
      "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
      "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";
  std::set<std::string> written;
  for (const CaptionEvent& event : events) {
    // insert reports true only the first time a name is seen, so a repeated style is defined once,
    // in order of first use.
    if (written.insert(event.style).second) document += styleLine(event.style, size) + "\n";
  }
  document +=
      "\n"
      "[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (const CaptionEvent& event : events) {
    // Text is the last field of the Format line, so commas in a caption need no escaping.
    document += "Dialogue: 0," + formatSubtitleTime(event.startMs) + "," +
                formatSubtitleTime(event.endMs) + "," + subtitleStyleName(event.style) +
                ",,0,0,0,," + escapeSubtitleText(event.text) + "\n";
  }
  return document;
}

}  // namespace crovin
