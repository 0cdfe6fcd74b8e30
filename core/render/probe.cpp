#include "crovin/probe.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "crovin/numbers.h"

namespace crovin {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at the start of `text` (sign, digits, fraction, exponent),
// or 0 when it does not start with one. Hexadecimal, "inf" and "nan" are not numbers here.
std::size_t decimalPrefixLength(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

// A whole text read as a number: blanks around it allowed, anything else makes it NaN.
double strictNumber(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && isBlank(text[start])) ++start;
  while (end > start && isBlank(text[end - 1])) --end;
  const std::string_view core = text.substr(start, end - start);
  if (core.empty() || decimalPrefixLength(core) != core.size()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return parseDecimal(core);
}

// The format duration: the decimal number its text starts with. A text that does not start
// with one (FFprobe never writes such a text; it leaves the key out) reads as 0, the same
// as a missing duration, as does a length too large to hold.
double durationOf(const Json& format) {
  auto found = format.find("duration");
  if (found == format.end()) return 0;
  double seconds = 0;
  if (found->is_number()) {
    seconds = found->get<double>();
  } else if (found->is_string()) {
    std::string_view text = found->get_ref<const std::string&>();
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) ++start;
    text.remove_prefix(start);
    const std::size_t length = decimalPrefixLength(text);
    if (length > 0) seconds = parseDecimal(text.substr(0, length));
  }
  return std::isfinite(seconds) ? seconds : 0;
}

int pixelsOf(const Json& stream, const char* key) {
  auto found = stream.find(key);
  if (found == stream.end() || !found->is_number()) return 0;
  const double value = found->get<double>();
  if (!(std::fabs(value) < 2147483647.0)) return 0;
  return static_cast<int>(value);
}

// A picture stored with an audio file (album art) is a video stream to FFprobe, not a video.
bool isCoverPicture(const Json& stream) {
  auto disposition = stream.find("disposition");
  if (disposition == stream.end() || !disposition->is_object()) return false;
  auto attached = disposition->find("attached_pic");
  return attached != disposition->end() && attached->is_number() && attached->get<double>() == 1;
}

// FFprobe writes the sample rate as a text ("48000").
int sampleRateOf(const Json& stream) {
  auto found = stream.find("sample_rate");
  if (found == stream.end() || !found->is_string()) return 0;
  const double rate = strictNumber(found->get_ref<const std::string&>());
  return rate > 0 && rate < 2147483647.0 ? static_cast<int>(rate) : 0;
}

// Whether the picture is shown turned by a quarter: phones store a portrait recording as
// landscape frames with a rotation to apply on display, and FFmpeg applies it when it decodes,
// so the picture the player shows and the export frames is the turned one. FFprobe reports the
// rotation in the stream's display matrix; older versions wrote a "rotate" tag instead.
bool turnedByAQuarter(const Json& stream) {
  std::optional<double> degrees;
  if (auto sideData = stream.find("side_data_list");
      sideData != stream.end() && sideData->is_array()) {
    for (const Json& entry : *sideData) {
      if (!entry.is_object()) continue;
      auto rotation = entry.find("rotation");
      if (rotation != entry.end() && rotation->is_number()) degrees = rotation->get<double>();
    }
  }
  if (!degrees) {
    auto tags = stream.find("tags");
    if (tags != stream.end() && tags->is_object()) {
      auto rotate = tags->find("rotate");
      if (rotate != tags->end() && rotate->is_string()) {
        const double value = strictNumber(rotate->get_ref<const std::string&>());
        if (!std::isnan(value)) degrees = value;
      }
    }
  }
  if (!degrees || !(std::fabs(*degrees) < 1e9)) return false;
  const long quarterTurns = std::lround(*degrees / 90);
  return std::fabs(*degrees - 90.0 * static_cast<double>(quarterTurns)) < 1 &&
         quarterTurns % 2 != 0;
}

const Json* firstStreamOfType(const Json& streams, const char* type) {
  for (const Json& stream : streams) {
    if (!stream.is_object()) continue;
    auto codecType = stream.find("codec_type");
    if (codecType != stream.end() && codecType->is_string() && *codecType == type) return &stream;
  }
  return nullptr;
}

}  // namespace

double parseFrameRate(const std::optional<std::string>& rate) {
  if (!rate || rate->empty()) return 0;
  const std::string_view text = *rate;
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return 0;  // no denominator
  const std::string_view rest = text.substr(slash + 1);
  const double numerator = strictNumber(text.substr(0, slash));
  const double denominator = strictNumber(rest.substr(0, rest.find('/')));
  if (std::isnan(numerator) || std::isnan(denominator) || numerator == 0 || denominator == 0) {
    return 0;
  }
  const double hundredths = roundHalfUp(numerator / denominator * 100);
  return std::isfinite(hundredths) ? hundredths / 100 : 0;
}

Result<MediaInfo> parseProbeResult(std::string_view reportText) {
  Result<Json> parsed = parseJsonText(reportText);
  if (!parsed.ok()) return Result<MediaInfo>::fail(parsed.error());
  const Json& report = parsed.value();
  MediaInfo info;
  if (!report.is_object()) return Result<MediaInfo>::ok(info);

  static const Json kNoStreams = Json::array();
  auto streamsFound = report.find("streams");
  const Json& streams =
      streamsFound != report.end() && streamsFound->is_array() ? *streamsFound : kNoStreams;
  const Json* video = firstStreamOfType(streams, "video");
  const Json* audio = firstStreamOfType(streams, "audio");
  info.hasAudio = audio != nullptr;
  if (audio) info.audioSampleRate = sampleRateOf(*audio);
  for (const Json& stream : streams) {
    if (!stream.is_object() || isCoverPicture(stream)) continue;
    auto codecType = stream.find("codec_type");
    if (codecType != stream.end() && codecType->is_string() && *codecType == "video") {
      info.hasVideo = true;
    }
  }

  if (auto format = report.find("format"); format != report.end() && format->is_object()) {
    info.durationSec = durationOf(*format);
  }
  if (video) {
    info.width = pixelsOf(*video, "width");
    info.height = pixelsOf(*video, "height");
    if (turnedByAQuarter(*video)) std::swap(info.width, info.height);
    // The real-frame-rate fallback applies only when the average rate is missing or null.
    auto average = video->find("avg_frame_rate");
    auto real = video->find("r_frame_rate");
    auto chosen = average != video->end() && !average->is_null() ? average : real;
    if (chosen != video->end() && chosen->is_string()) {
      info.fps = parseFrameRate(chosen->get<std::string>());
    }
    auto codec = video->find("codec_name");
    if (codec != video->end() && codec->is_string()) info.videoCodec = codec->get<std::string>();
  }
  return Result<MediaInfo>::ok(info);
}

Json toJson(const MediaInfo& info) {
  Json out = Json::object();
  out["durationSec"] = jsonNumber(info.durationSec);
  out["width"] = info.width;
  out["height"] = info.height;
  out["fps"] = jsonNumber(info.fps);
  out["hasAudio"] = info.hasAudio;
  out["videoCodec"] = info.videoCodec;
  return out;
}

}  // namespace crovin
