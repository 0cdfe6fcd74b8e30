/*
 * Compiles a render request into one FFmpeg command line and, when captions are burned in, the
 * subtitle document that goes with it. compileRender cuts the plan into segments, works out the
 * zoom and grade of each, and builds a filter graph as a list of chains: a video and an audio
 * chain per segment, then one concat, or a series of joins when there are transitions. Chains find
 * each other by bracketed labels, so a join must name the labels that earlier chains ended in. The
 * last two labels are the streams mapped into the output.
 */
#include "crovin/render_command.h"

#include <utility>

#include "crovin/grades.h"
#include "crovin/numbers.h"
#include "crovin/subtitles.h"

namespace crovin {

namespace {

// What changes a segment's picture. A zoom of 1 adds no crop and an empty grade adds no filter.
struct SegmentLook {
  double zoom = 1;
  std::optional<std::string> grade;
};

std::vector<SegmentLook> looksOf(const EditPlan& plan, const std::vector<Segment>& segments) {
  const std::vector<double> zooms = zoomsForSegments(plan, segments);
  std::vector<std::optional<std::string>> grades = gradesForSegments(plan, segments);
  std::vector<SegmentLook> looks(segments.size());
  // Entry i belongs to segments[i], so both lists must hold one entry per segment in the same
  // order.
  for (std::size_t i = 0; i < segments.size(); ++i) looks[i] = {zooms[i], std::move(grades[i])};
  return looks;
}

// Builds a stream label: "cr", 2 and "v" give "[cr2v]".
std::string label(const char* prefix, std::size_t number, const char* suffix) {
  return "[" + std::string(prefix) + std::to_string(number) + suffix + "]";
}

// The parts of a segment's video chain that are the same for every segment.
struct FrameFilters {
  std::string scaleAndFps;  // ",scale=W:H:...,crop=W:H,setsar=1,fps=R"

  FrameFilters(OutputSize size, double fps) {
    const std::string width = std::to_string(size.width);
    const std::string height = std::to_string(size.height);
    // Scaling fills the frame and the crop takes off the excess: a 1440x1080 picture bound for
    // 1920x1080 becomes 1920x1440 and loses 360 lines. Giving every segment the same size, pixel
    // shape and rate is what lets concat and xfade join them.
    scaleAndFps = ",scale=" + width + ":" + height +
                  ":force_original_aspect_ratio=increase,crop=" + width + ":" + height +
                  ",setsar=1,fps=" + formatShortest(fps);
  }
};

SegmentLabels appendSegmentChains(std::vector<std::string>& chains, const Segment& segment,
                                  std::size_t index, double tailMs, const SegmentLook& look,
                                  const FrameFilters& frame) {
  std::string trimRange = "start=" + formatSeconds(segment.inStartMs);
  // The tail is extra source read past the cut for a transition to blend over: an end of 4000 ms
  // with a 500 ms tail gives "end=4.500". A segment without an end runs to the end of the input
  // and needs no tail.
  if (segment.inEndMs) trimRange += ":end=" + formatSeconds(*segment.inEndMs + tailMs);
  // Trimmed frames keep their source times, so they are shifted to start at zero for the joins.
  std::string video = "[0:v]trim=" + trimRange + ",setpts=PTS-STARTPTS";
  if (look.zoom > 1) {
    const std::string zoom = formatShortest(look.zoom);
    // A zoom of 2 keeps the middle half of the width and height. This must come before the
    // scaling, which enlarges the cut-out to the full frame.
    video += ",crop=iw/" + zoom + ":ih/" + zoom;
  }
  if (look.grade) video += "," + gradeFilterChain(look.grade);
  video += frame.scaleAndFps;
  SegmentLabels labels{label("v", index, ""), label("a", index, "")};
  chains.push_back(video + labels.video);
  // Uses the same range as the picture, which keeps sound and image together.
  chains.push_back("[0:a]atrim=" + trimRange + ",asetpts=PTS-STARTPTS" + labels.audio);
  return labels;
}

FilterGraph concatGraph(const std::vector<Segment>& segments, const std::vector<SegmentLook>& looks,
                        OutputSize size, double fps) {
  const FrameFilters frame(size, fps);
  FilterGraph graph;
  std::string inputs;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const SegmentLabels labels =
        appendSegmentChains(graph.chains, segments[i], i, 0, looks[i], frame);
    // concat wants its inputs segment by segment, video before audio:
    // "[v0][a0][v1][a1]concat=n=2".
    inputs += labels.video + labels.audio;
  }
  graph.chains.push_back(inputs + "concat=n=" + std::to_string(segments.size()) +
                         ":v=1:a=1[cv][ca]");
  graph.videoLabel = "[cv]";
  graph.audioLabel = "[ca]";
  return graph;
}

FilterGraph transitionGraph(const std::vector<Segment>& segments, const TransitionMap& transitions,
                            const std::vector<SegmentLook>& looks, OutputSize size, double fps) {
  const FrameFilters frame(size, fps);
  FilterGraph graph;
  std::vector<SegmentLabels> labels;
  labels.reserve(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    auto placed = transitions.find(i);
    // The transition stored under i follows segment i, which is read longer by its duration. The
    // blend uses up that overlap, so 4000 ms read as 4500 for a 500 ms blend does not shorten the
    // joined output.
    const double tail = placed == transitions.end() ? 0 : placed->second.durationMs;
    labels.push_back(appendSegmentChains(graph.chains, segments[i], i, tail, looks[i], frame));
  }

  // Numbers the joins. Concats and blends share it, so no label is used twice: with four segments
  // and one transition after the second, the runs become cr0 and cr1 and the blend xf2.
  std::size_t counter = 0;
  SegmentLabels result;
  const TransitionPoint* pending = nullptr;  // the transition that ended the previous run
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    auto placed = transitions.find(i);
    // The last segment also closes a run, otherwise the segments after the last transition would
    // never be joined.
    const bool endsRun = placed != transitions.end() || i + 1 == segments.size();
    if (!endsRun) continue;

    SegmentLabels run;
    if (i == runStart) {
      // A lone segment needs no concat, and its own labels stand for the run.
      run = labels[i];
    } else {
      std::string inputs;
      for (std::size_t m = runStart; m <= i; ++m) inputs += labels[m].video + labels[m].audio;
      run = {label("cr", counter, "v"), label("cr", counter, "a")};
      graph.chains.push_back(inputs + "concat=n=" + std::to_string(i - runStart + 1) + ":v=1:a=1" +
                             run.video + run.audio);
      ++counter;
    }

    if (pending == nullptr) {
      result = run;
    } else {
      const std::string d = formatSeconds(pending->durationMs);
      // xfade counts the offset from the start of its first input. That input is everything joined
      // so far, so the time on the output is passed on as it is.
      const std::string o = formatSeconds(pending->atMs);
      const std::string first = label("xt", counter, "a");
      const std::string second = label("xt", counter, "b");
      const SegmentLabels joined{label("xf", counter, "v"), label("xf", counter, "a")};
      // xfade refuses inputs whose time bases differ, which can happen when one side came through
      // a concat and the other did not.
      graph.chains.push_back(result.video + "settb=AVTB" + first);
      graph.chains.push_back(run.video + "settb=AVTB" + second);
      graph.chains.push_back(first + second +
                             "xfade=transition=" + xfadeTransitionName(pending->kind) +
                             ":duration=" + d + ":offset=" + o + joined.video);
      // Needs no offset: acrossfade overlaps the end of its first input with the start of its
      // second.
      graph.chains.push_back(result.audio + run.audio + "acrossfade=d=" + d + joined.audio);
      result = joined;
      ++counter;
    }
    // Kept until the next run is complete, since a blend needs both of its sides.
    pending = placed != transitions.end() ? &placed->second : nullptr;
    runStart = i + 1;
  }
  graph.videoLabel = result.video;
  graph.audioLabel = result.audio;
  return graph;
}

}  // namespace

SegmentLabels buildSegmentChains(std::vector<std::string>& chains, const Segment& segment,
                                 std::size_t index, double tailMs, const EditPlan& plan,
                                 OutputSize size, double fps) {
  // Works out the look of this one segment, then shares the chain builder with the whole-graph
  // functions.
  const SegmentLook look{zoomForSegment(plan, segment), gradeForSegment(plan, segment)};
  return appendSegmentChains(chains, segment, index, tailMs, look, FrameFilters(size, fps));
}

FilterGraph buildConcatGraph(const std::vector<Segment>& segments, const EditPlan& plan,
                             OutputSize size, double fps) {
  return concatGraph(segments, looksOf(plan, segments), size, fps);
}

std::string xfadeTransitionName(const std::string& kind) {
  if (kind == "crossfade") return "fade";
  if (kind == "wipe") return "wipeleft";
  if (kind == "slide") return "slideleft";
  // Other kinds pass through unchanged and must already be names that xfade knows.
  return kind;
}

std::string escapeFilterPath(const std::string& path) {
  // A path that starts with "/" is a POSIX one, where a backslash is an ordinary character of a
  // name and is kept; in a Windows path it separates folders and becomes "/", which the filter
  // reads on every platform.
  const bool posix = !path.empty() && path.front() == '/';
  // Marks where the outer white space ends, so blanks inside the path stay bare. In a path of
  // blanks alone both are npos, and the test below then escapes every character.
  const std::size_t firstKept = path.find_first_not_of(" \t\n\r\f\v");
  const std::size_t lastKept = path.find_last_not_of(" \t\n\r\f\v");
  std::string out = "'";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\\') {
      out += posix ? "\\\\" : "/";
    } else if (c == ':') {
      // A bare colon would end the option's value. The Windows path C:\a.ass comes out as
      // 'C\:/a.ass'.
      out += "\\:";
    } else if (c == '\'') {
      // The filter's option parser needs \' for a literal quote, and the graph parser takes
      // nothing literally inside quotes, so the quoted text is closed around an escaped quote.
      out += "\\'\\''";
    } else if (i < firstKept || i > lastKept) {
      // The option parser drops white space around a value unless it is escaped.
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string subtitlesFilter(const std::string& assPath) {
  // Named, so a path holding "=" is not read as the name of an option.
  return "subtitles=filename=" + escapeFilterPath(assPath);
}

Result<CompiledRender> compileRender(const RenderRequest& request) {
  const RenderOptions& options = request.render;
  // Settled first because the size calculation accepts unknown quality names and would not stop
  // them.
  const std::optional<EncoderSettings> encoder = encoderSettingsFor(options.quality, options.proxy);
  if (!encoder) {
    return Result<CompiledRender>::fail("unknown render quality \"" + options.quality +
                                        "\" (expected 1080p, 4k or 4k_hdr)");
  }
  const OutputSize size =
      evenSize(computeOutputSize(options.preset, options.quality, request.sourceDimensions));
  const double fps = options.fps.value_or(30);
  const std::vector<Segment> segments = buildSegments(request.plan, request.sourceDurationSec);
  const std::vector<CaptionEvent> events =
      options.burnCaptions ? mapCaptions(request.plan, segments) : std::vector<CaptionEvent>{};
  const TransitionMap transitions = placeTransitions(request.plan, segments);
  const std::vector<SegmentLook> looks = looksOf(request.plan, segments);
  FilterGraph graph = transitions.empty()
                          ? concatGraph(segments, looks, size, fps)
                          : transitionGraph(segments, transitions, looks, size, fps);

  CompiledRender compiled;
  compiled.outputPath = request.outputPath;
  if (!events.empty() && request.assPath && !request.assPath->empty()) {
    // Captions are drawn on the joined picture, after zooms, crops and blends, so they are not
    // changed by those. The new label then replaces the old one for the mapping below.
    graph.chains.push_back(graph.videoLabel + subtitlesFilter(*request.assPath) + "[ov]");
    graph.videoLabel = "[ov]";
    compiled.ass = SubtitleFile{*request.assPath, buildSubtitleDocument(events, size)};
  }

  // Starts at one character per chain for the separators, so the reserved length is enough for the
  // text joined below.
  std::size_t graphLength = graph.chains.size();
  for (const std::string& chain : graph.chains) graphLength += chain.size();
  std::string filterGraph;
  filterGraph.reserve(graphLength);
  for (std::size_t i = 0; i < graph.chains.size(); ++i) {
    if (i) filterGraph += ';';
    filterGraph += graph.chains[i];
  }

  std::vector<std::string>& args = compiled.args;
  // Flag and value go in as separate arguments, so paths and the graph need no shell quoting.
  auto option = [&args](const char* flag, std::string value) {
    args.emplace_back(flag);
    args.push_back(std::move(value));
  };
  // With standard input closed to FFmpeg nobody could answer its overwrite question, so -y answers
  // it beforehand.
  args = {"-hide_banner", "-nostdin", "-y"};
  option("-i", request.inputPath);
  option("-filter_complex", std::move(filterGraph));  // the long one: moved, never copied
  option("-map", graph.videoLabel);
  option("-map", graph.audioLabel);
  // useLosslessTestCodecs replaces everything from -c:v up to -pix_fmt, so the quality and preset
  // options must stay between those two.
  option("-c:v", encoder->vcodec);
  option("-crf", std::to_string(encoder->crf));
  option("-preset", encoder->preset);
  option("-pix_fmt", encoder->pixFmt);
  args.insert(args.end(), encoder->extra.begin(), encoder->extra.end());
  // The bitrate must directly follow the audio codec, where useLosslessTestCodecs looks for it.
  // Progress goes to standard output.
  for (const char* tail :
       {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-progress", "pipe:1"}) {
    args.emplace_back(tail);
  }
  // FFmpeg applies output options to the file named after them, so the path comes last.
  args.push_back(request.outputPath);
  return Result<CompiledRender>::ok(std::move(compiled));
}

}  // namespace crovin
