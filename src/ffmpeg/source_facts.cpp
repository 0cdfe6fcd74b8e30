/*
 * Gathers what a render needs to know of a source in two steps: the probe report gives length,
 * audio and colours, then a packet listing gives the keyframe times. A report that cannot be had
 * or read fails the whole probe, while stream details missing from it leave their fields empty or
 * 0. ffmpegVersion stands apart and asks ffmpeg itself.
 */
#include "ffmpeg/source_facts.h"

#include <nlohmann/json.hpp>

#include "crovin/probe.h"
#include "ffmpeg/probe.h"
#include "ffmpeg/tool_capture.h"

namespace crovin {
namespace {

// ffprobe writes some numbers as JSON strings, such as "48000" for sample_rate, and others as
// plain numbers, such as channels. A missing key, or text that is no number or too large for an
// int, gives 0.
int intOf(const nlohmann::json& stream, const char* key) {
  const auto it = stream.find(key);
  if (it == stream.end()) return 0;
  if (it->is_number_integer()) return it->get<int>();
  if (it->is_string()) {
    try {
      return std::stoi(it->get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

std::string textOf(const nlohmann::json& stream, const char* key) {
  const auto it = stream.find(key);
  return it != stream.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<SourceFacts> probeSourceFacts(const std::string& path) {
  auto report = import_media(path);
  if (!report.ok())
    return Result<SourceFacts>::fail("cannot probe " + path + ": " + report.error());
  auto info = parseProbeResult(report.value());
  if (!info.ok()) {
    return Result<SourceFacts>::fail("cannot read ffprobe's report on " + path + ": " +
                                     info.error());
  }
  SourceFacts facts;
  // Only a positive length is taken over; otherwise the field keeps its default.
  if (info.value().durationSec > 0) facts.durationSec = info.value().durationSec;
  facts.hasAudio = info.value().hasAudio;
  // Bad text gives a discarded value instead of an exception; that is not an object, so both loops
  // are skipped.
  const auto json = nlohmann::json::parse(report.value(), nullptr, false);
  if (json.is_object() && json.contains("streams") && json["streams"].is_array()) {
    for (const auto& stream : json["streams"]) {
      if (!stream.is_object() || stream.value("codec_type", "") != "video") continue;
      facts.colorTransfer = textOf(stream, "color_transfer");
      facts.colorSpace = textOf(stream, "color_space");
      facts.colorPrimaries = textOf(stream, "color_primaries");
      // Only the first video stream counts, the same one that v:0 selects for the keyframes below.
      break;
    }
    for (const auto& stream : json["streams"]) {
      if (!stream.is_object() || stream.value("codec_type", "") != "audio") continue;
      facts.audioSampleRate = intOf(stream, "sample_rate");
      facts.audioChannels = intOf(stream, "channels");
      facts.audioSampleFormat = textOf(stream, "sample_fmt");
      break;
    }
  }
  // Without keyframes the plan only loses some of its choice between seeking and decoding
  // through, so a failure here is not the job's failure.
  auto packets = toolOutput("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "packet=pts_time,flags", "-of", "csv=p=0", path});
  if (packets.ok()) facts.keyframesSec = parseKeyframeTimes(packets.value());
  return Result<SourceFacts>::ok(std::move(facts));
}

std::string ffmpegVersion() {
  auto output = toolOutput("ffmpeg", {"-version"});
  if (!output.ok()) return {};
  const std::string& text = output.value();
  // Without a newline, find gives npos and substr returns the whole text.
  return text.substr(0, text.find('\n'));
}

}  // namespace crovin
