#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crovin/output_presets.h"
#include "crovin/plan.h"
#include "crovin/result.h"
#include "crovin/timeline.h"

// The compiler from an edit plan to one FFmpeg run: the argument list and the subtitle
// document to write before FFmpeg starts. Pure: it touches no file and starts nothing.
namespace crovin {

struct RenderOptions {
  std::string preset;
  std::string quality;
  std::optional<double> fps;  // absent: 30
  bool burnCaptions = false;
  bool proxy = false;
};

struct RenderRequest {
  std::string inputPath;
  std::string outputPath;
  EditPlan plan;
  RenderOptions render;
  std::optional<double> sourceDurationSec;
  std::optional<OutputSize> sourceDimensions;
  std::optional<std::string> assPath;
};

struct SubtitleFile {
  std::string path;
  std::string content;
};

struct CompiledRender {
  std::vector<std::string> args;
  std::string outputPath;
  std::optional<SubtitleFile> ass;
};

struct FilterGraph {
  std::vector<std::string> chains;
  std::string videoLabel;
  std::string audioLabel;
};

// Fails only for a quality outside "1080p", "4k" and "4k_hdr" without the proxy flag.
Result<CompiledRender> compileRender(const RenderRequest& request);

struct SegmentLabels {
  std::string video;
  std::string audio;
};

SegmentLabels buildSegmentChains(std::vector<std::string>& chains, const Segment& segment,
                                 std::size_t index, double tailMs, const EditPlan& plan,
                                 OutputSize size, double fps);
FilterGraph buildConcatGraph(const std::vector<Segment>& segments, const EditPlan& plan,
                             OutputSize size, double fps);
std::string xfadeTransitionName(const std::string& kind);
// The path as the value of a filter option: quoted for the graph parser, escaped for the option
// parser. Windows paths get "/" for "\\"; POSIX paths (starting with "/") keep their backslashes.
std::string escapeFilterPath(const std::string& path);
// The `subtitles` filter reading the document at `assPath`, without labels.
std::string subtitlesFilter(const std::string& assPath);

// The JSON forms of the request and the result. Reading a request fails with one clear line
// when a key the builder needs is missing or of the wrong kind.
Result<RenderRequest> renderRequestFromJson(const Json& value);
// The same from JSON text, read without building a JSON tree (fast for long plans). The plan's
// keys other than `steps` are not kept.
Result<RenderRequest> renderRequestFromJsonText(std::string_view text);
Json toJson(const RenderRequest& request);  // absent optional keys are left out
Json toJson(const CompiledRender& compiled);
// The same JSON as text, written straight from the record: a long plan's argument list is
// megabytes, and building a JSON tree of it first would double the work.
std::string toJsonText(const CompiledRender& compiled);

}  // namespace crovin
