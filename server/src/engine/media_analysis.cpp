/*
 * Learns about a media file by running ffprobe and ffmpeg through runTool and turning their output
 * into results. Probing reads a JSON report from standard output, audio arrives there as raw PCM
 * in chunks, and scene changes are read from the log on standard error. analyseAudio builds on
 * decodeAudio, feeding its chunks to an envelope builder and, if asked, to a sample buffer.
 * Failures come back as a Result with a readable message.
 */
#include "engine/media_analysis.h"

#include <cstdio>
#include <cstring>

#include "engine/tool_run.h"
#include "ffmpeg/probe.h"
#include "ffmpeg/tool_capture.h"
#include "ffmpeg/tool_path.h"

namespace crovin::server {

namespace {
// "file:" keeps a path that happens to look like a protocol ("concat:", "http:") a plain file.
std::string localInput(const std::string& path) { return "file:" + path; }

// Why a tool failed: it could not run, or what it last said about its exit.
std::string toolFailure(const std::string& tool, const Result<ToolRun>& run) {
  // Must come first: without a run there is no value to read, and runTool's error is already a
  // complete message.
  if (!run.ok()) return run.error();
  std::string text = tool + " exited with " + run.value().exitText;
  const std::string detail = lastLine(run.value().errorOutput);
  return detail.empty() ? text : text + ": " + detail;
}
}  // namespace

Result<MediaInfo> probeMedia(const std::string& toolDir, const std::string& path) {
  const Result<ToolRun> run =
      runTool({toolPathIn(toolDir, "ffprobe"), "-v", "error", "-print_format", "json",
               "-show_format", "-show_streams", "-i", localInput(path)});
  if (!run.ok() || !run.value().success)
    return Result<MediaInfo>::fail(toolFailure("ffprobe", run));
  Result<MediaInfo> info = parseProbeResult(run.value().output);
  if (!info.ok()) return Result<MediaInfo>::fail("ffprobe gave no readable report");
  // A readable report can still describe a file with nothing to edit, such as one holding only
  // subtitles.
  if (!info.value().hasAudio && !info.value().hasVideo) {
    return Result<MediaInfo>::fail("the file has no audio or video stream");
  }
  return info;
}

Result<Unit> decodeAudio(const std::string& toolDir, const std::string& path, int sampleRate,
                         const std::function<void(const int16_t*, size_t)>& onSamples) {
  std::string pending;  // an odd byte left over between chunks
  // Widened to 64 bits before multiplying; at 16000 Hz the limit is 16000 * 10800 = 172,800,000
  // samples.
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
                // Chunks may end in the middle of a sample: of 5 pending bytes, 2 samples (4
                // bytes) go out and the last byte waits for the next chunk.
                const size_t whole = pending.size() / 2;
                if (whole == 0) return true;
                decoded += whole;
                // Returning false makes runTool end ffmpeg. The chunk that crosses the limit is
                // not handed over.
                if (decoded > maxSamples) return false;
                std::vector<int16_t> samples(whole);
                // Copies the s16le bytes unchanged, which relies on a little-endian host.
                std::memcpy(samples.data(), pending.data(), whole * 2);
                pending.erase(0, whole * 2);
                onSamples(samples.data(), samples.size());
                return true;
              });
  // Checked before the run's status, because a decoder ended on purpose would otherwise be
  // reported as a tool failure.
  if (decoded > maxSamples) {
    return Result<Unit>::fail("the audio is longer than the limit of " +
                              std::to_string(kMaxAudioSeconds / 3600) + " hours");
  }
  // Samples may already have been handed over by now, so a caller must discard them on error.
  if (!run.ok() || !run.value().success) return Result<Unit>::fail(toolFailure("ffmpeg", run));
  return Result<Unit>::ok(Unit{});
}

Result<AudioAnalysis> analyseAudio(const std::string& toolDir, const std::string& path,
                                   bool keepSamples, int nativeRate) {
  AudioAnalysis analysis;
  // A rate of 0 or one outside 8000..192000 falls back to the analysis rate; 44100 is used as it
  // is unless samples are kept.
  const int rate =
      keepSamples || nativeRate < 8000 || nativeRate > 192000 ? kAnalysisSampleRate : nativeRate;
  // Needs the same rate as the decoding below, or the envelope's times would drift from the
  // audio's.
  EnvelopeBuilder builder(rate);
  const Result<Unit> decoded =
      decodeAudio(toolDir, path, rate, [&](const int16_t* samples, size_t count) {
        builder.add(samples, count);
        // Copied because the chunk's buffer is gone after this call. Three hours at 16 kHz come to
        // about 346 MB.
        if (keepSamples) analysis.samples.insert(analysis.samples.end(), samples, samples + count);
      });
  if (!decoded.ok()) return Result<AudioAnalysis>::fail(decoded.error());
  analysis.envelope = builder.finish();
  return Result<AudioAnalysis>::ok(std::move(analysis));
}

Result<std::vector<double>> detectSceneChanges(const std::string& toolDir, const std::string& path,
                                               double threshold) {
  // A threshold of 0.4 is written as 0.400. The backslash reaches ffmpeg, so the comma separates
  // the arguments of gt() rather than two filters.
  char filter[96];
  // Scale down first: scene scores on a small picture are as good and much cheaper.
  std::snprintf(filter, sizeof filter, "scale=160:-2,select='gt(scene\\,%.3f)',showinfo",
                threshold);
  // No "-loglevel error" here, unlike in decodeAudio: showinfo logs at info level, and those lines
  // are the result. The null muxer discards the pictures.
  const Result<ToolRun> run =
      runTool({toolPathIn(toolDir, "ffmpeg"), "-nostdin", "-hide_banner", "-i", localInput(path),
               "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", filter, "-f", "null", "-"});
  if (!run.ok() || !run.value().success) {
    return Result<std::vector<double>>::fail(toolFailure("ffmpeg", run));
  }
  std::vector<double> changesMs = parseSceneTimes(run.value().errorOutput);
  // Seconds to milliseconds: 12.48 becomes 12480.
  for (double& time : changesMs) time *= 1000.0;
  return Result<std::vector<double>>::ok(std::move(changesMs));
}

}  // namespace crovin::server
