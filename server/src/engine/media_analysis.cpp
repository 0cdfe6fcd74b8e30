#include "engine/media_analysis.h"

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/tool_run.h"
#include "ffmpeg/tool_path.h"

namespace crovin::server {

namespace {
// "file:" keeps a path that happens to look like a protocol ("concat:", "http:") a plain file.
std::string localInput(const std::string& path) { return "file:" + path; }

std::string lastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n ");
  if (end == std::string::npos) return "";
  size_t start = text.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end - start + 1);
}

// Why a tool failed: it could not run, or what it last said about its exit.
std::string toolFailure(const std::string& tool, const Result<ToolRun>& run) {
  if (!run.ok()) return run.error();
  std::string text = tool + " exited with " + run.value().exitText;
  const std::string detail = lastLine(run.value().errorOutput);
  return detail.empty() ? text : text + ": " + detail;
}
}  // namespace

MediaFactsResult probeMedia(const std::string& toolDir, const std::string& path) {
  MediaFactsResult result;
  const Result<ToolRun> run =
      runTool({toolPathIn(toolDir, "ffprobe"), "-v", "error", "-print_format", "json",
               "-show_format", "-show_streams", "-i", localInput(path)});
  if (!run.ok() || !run.value().success) {
    result.error = toolFailure("ffprobe", run);
    return result;
  }
  const auto report = nlohmann::json::parse(run.value().output, nullptr, false);
  if (!report.is_object()) {
    result.error = "ffprobe gave no readable report";
    return result;
  }
  if (report.contains("streams") && report["streams"].is_array()) {
    for (const auto& stream : report["streams"]) {
      const std::string type = stream.value("codec_type", "");
      if (type == "audio" && !result.facts.hasAudio) {
        result.facts.hasAudio = true;
        if (stream.contains("sample_rate") && stream["sample_rate"].is_string()) {
          result.facts.audioSampleRate =
              std::atoi(stream["sample_rate"].get<std::string>().c_str());
        }
      }
      if (type == "video" && !(stream.contains("disposition") &&
                               stream["disposition"].value("attached_pic", 0) == 1)) {
        result.facts.hasVideo = true;
      }
    }
  }
  if (report.contains("format") && report["format"].contains("duration") &&
      report["format"]["duration"].is_string()) {
    result.facts.durationMs =
        std::strtod(report["format"]["duration"].get<std::string>().c_str(), nullptr) * 1000.0;
  }
  if (!result.facts.hasAudio && !result.facts.hasVideo) {
    result.error = "the file has no audio or video stream";
  }
  return result;
}

std::string decodeAudio(const std::string& toolDir, const std::string& path, int sampleRate,
                        const std::function<void(const int16_t*, size_t)>& onSamples) {
  std::string pending;  // an odd byte left over between chunks
  const uint64_t maxSamples = static_cast<uint64_t>(sampleRate) * kMaxAudioSeconds;
  uint64_t decoded = 0;
  // Large frames (asetnsamples) mean few large writes into the pipe: with the decoder's own
  // 1024-sample frames the pipe traffic alone cost more than half the decoding time.
  const std::string filter = "aresample=" + std::to_string(sampleRate) +
                             ",aformat=sample_fmts=s16:channel_layouts=mono"
                             ",asetnsamples=n=16384:p=0";
  const Result<ToolRun> run =
      runTool({toolPathIn(toolDir, "ffmpeg"), "-nostdin", "-hide_banner", "-loglevel", "error",
               "-i", localInput(path), "-map", "0:a:0", "-vn", "-sn", "-dn", "-af", filter, "-f",
               "s16le", "-acodec", "pcm_s16le", "-"},
              [&](const char* data, size_t size) {
                pending.append(data, size);
                const size_t whole = pending.size() / 2;
                if (whole == 0) return true;
                decoded += whole;
                if (decoded > maxSamples) return false;
                std::vector<int16_t> samples(whole);
                std::memcpy(samples.data(), pending.data(), whole * 2);
                pending.erase(0, whole * 2);
                onSamples(samples.data(), samples.size());
                return true;
              });
  if (decoded > maxSamples) {
    return "the audio is longer than the limit of " + std::to_string(kMaxAudioSeconds / 3600) +
           " hours";
  }
  if (!run.ok() || !run.value().success) return toolFailure("ffmpeg", run);
  return "";
}

AudioResult analyseAudio(const std::string& toolDir, const std::string& path, bool keepSamples,
                         int nativeRate) {
  AudioResult result;
  const int rate =
      keepSamples || nativeRate < 8000 || nativeRate > 192000 ? kAnalysisSampleRate : nativeRate;
  EnvelopeBuilder builder(rate);
  result.error = decodeAudio(toolDir, path, rate, [&](const int16_t* samples, size_t count) {
    builder.add(samples, count);
    if (keepSamples) result.samples.insert(result.samples.end(), samples, samples + count);
  });
  result.envelope = builder.finish();
  return result;
}

std::vector<double> parseShowinfoTimesMs(const std::string& log) {
  std::vector<double> times;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("Parsed_showinfo") == std::string::npos) continue;
    const size_t at = line.find("pts_time:");
    if (at == std::string::npos) continue;
    times.push_back(std::strtod(line.c_str() + at + 9, nullptr) * 1000.0);
  }
  return times;
}

ScenesResult detectSceneChanges(const std::string& toolDir, const std::string& path,
                                double threshold) {
  ScenesResult result;
  char filter[96];
  // Scale down first: scene scores on a small picture are as good and much cheaper.
  std::snprintf(filter, sizeof filter, "scale=160:-2,select='gt(scene\\,%.3f)',showinfo",
                threshold);
  const Result<ToolRun> run =
      runTool({toolPathIn(toolDir, "ffmpeg"), "-nostdin", "-hide_banner", "-i", localInput(path),
               "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", filter, "-f", "null", "-"});
  if (!run.ok() || !run.value().success) {
    result.error = toolFailure("ffmpeg", run);
    return result;
  }
  result.changesMs = parseShowinfoTimesMs(run.value().errorOutput);
  return result;
}

}  // namespace crovin::server
