#include "crovin/render_job.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <utility>

#include "crovin/grades.h"
#include "crovin/numbers.h"
#include "crovin/subtitles.h"

namespace crovin {
namespace {

// Audio decoders need a frame or two before a cut to settle (an AAC frame overlaps the one
// before it), so every seek lands this much before the first wanted sample.
constexpr double kSeekPrerollMs = 100;
// Seeking another input of the same run (opening the file, probing it, a decoder) costs about
// as much as decoding this much 1080p source; a shorter stretch between the keyframe before the
// next cut and the end of the current read is decoded through instead.
constexpr double kDecodeThroughMs = 300;
// A piece (one file, one encoder) takes the next stretch only while it is shorter than this:
// each encoder costs memory and a start, and a piece much shorter than a second saves little
// when a change re-encodes it.
constexpr double kShortestPieceSec = 1;
constexpr std::size_t kMostBlocksPerPiece = 40;
constexpr std::size_t kMostInputsPerPiece = 3;
// Bounds on one run, so that runs stay short enough to run side by side and to show progress.
constexpr double kLongestRunSec = 20;
constexpr std::size_t kMostPiecesPerRun = 40;
// Each input of a run (a seek) is a decoder alive until the run ends.
constexpr std::size_t kMostInputsPerRun = 4;
// The side after the cut of a transition is padded past its length, so the transition filters
// never wait for frames or samples that will not come.
constexpr std::int64_t kSpareFrames = 2;
// The picture before the cut never ends while the blend runs: xfade stops blending as soon as
// it learns that side has ended, even with frames of it still queued (a short file read whole
// ends early), and would show the side after the cut alone for the last frames.
constexpr const char* kEndlessPicture = ",settb=AVTB,tpad=stop=-1:stop_mode=clone";
constexpr std::int64_t kSpareSamples = 2048;

constexpr const char* kInputToken = "\x01input";
constexpr const char* kSubtitlesToken = "\x01subtitles";
constexpr const char* kPieceToken = "\x01piece";

// One kept stretch of the source on the output frame grid.
struct Stretch {
  double inStartMs = 0;
  double inEndMs = 0;
  std::int64_t frames = 0;
  double zoom = 1;
  std::optional<std::string> grade;
  std::int64_t incoming = 0;  // frames overlapped by the transition before it
  std::int64_t outgoing = 0;  // frames overlapped by the transition after it
  std::optional<std::string> outgoingKind;
  std::int64_t outStart = 0;  // first output frame
};

// Frames [first, first + count) of one stretch.
struct Part {
  std::size_t stretch = 0;
  std::int64_t first = 0;
  std::int64_t count = 0;
};

// One stretch of the output inside a piece: frames of one stretch, or a transition from the
// last frames of one stretch into the first frames of the next.
struct Block {
  Part a;
  std::optional<Part> b;
  std::optional<std::string> kind;
  std::size_t inputA = 0;
  std::size_t inputB = 0;
  std::int64_t frames = 0;
};

// One file of the output: its blocks play one after another; each input is the source seeked
// to where its first read begins, and is then decoded forward through the blocks that read it.
// A transition opens a piece: its inputs are the stretch before the cut (0) and the one after
// it (1), which goes on into the stretch's own frames in the same piece.
struct PieceSpec {
  std::vector<Block> blocks;
  std::vector<double> inputStartMs;
  std::vector<double> inputEndMs;  // where each input's last read ends
  std::int64_t outStart = 0;
  std::int64_t frames = 0;
  double readEndMs = 0;  // where its last read ends on the source
  double bytes = 0;      // what its filters hold, in the memory model
};

bool opensWithTransition(const PieceSpec& spec) {
  return !spec.blocks.empty() && spec.blocks.front().kind.has_value();
}

struct Grid {
  double fps = 30;
  int sampleRate = 48000;
  std::int64_t frameAt(double ms) const {
    return static_cast<std::int64_t>(roundHalfUp(ms * fps / 1000));
  }
  double msOf(double frames) const { return frames * 1000 / fps; }
  double msOf(std::int64_t frames) const { return msOf(static_cast<double>(frames)); }
  std::int64_t sampleAt(std::int64_t frame) const {
    return static_cast<std::int64_t>(roundHalfUp(static_cast<double>(frame) * sampleRate / fps));
  }
};

std::string escapeListPath(const std::string& path) {
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

double keyframeAtOrBefore(const std::vector<double>& keyframesSec, double ms) {
  const double sec = ms / 1000;
  auto after = std::upper_bound(keyframesSec.begin(), keyframesSec.end(), sec);
  if (after == keyframesSec.begin()) return keyframesSec.empty() ? ms : 0;
  return *(after - 1) * 1000;
}

// The source time where a part begins and where its trims end.
// Where a part begins in the source: its first frame's time.
double partStartMs(const Stretch& s, const Part& p, const Grid& grid) {
  return s.inStartMs + grid.msOf(static_cast<double>(p.first));
}

// Where a part's video trim begins. A stretch's first part trims exactly as the single command
// does; a later part trims half a frame before its first frame, so that writing the time in
// whole milliseconds can never move it past that frame.
double videoStartMs(const Stretch& s, const Part& p, const Grid& grid) {
  if (p.first == 0) return s.inStartMs;
  return partStartMs(s, p, grid) - grid.msOf(0.5);
}

double partEndMs(const Stretch& s, const Part& p, const Grid& grid) {
  // A part that runs to its stretch's end trims where the stretch ends, as the single command
  // does; one that stops earlier trims half a frame past the frame after its last, and the
  // frame count decides exactly.
  if (p.first + p.count >= s.frames) return s.inEndMs;
  return partStartMs(s, p, grid) + grid.msOf(static_cast<double>(p.count) + 0.5);
}

struct GraphContext {
  const std::vector<Stretch>& stretches;
  const Grid& grid;
  std::string frameFilters;  // ",scale=...,fps=R"
  bool hasAudio = true;
  std::string silence;  // "anullsrc=r=..:cl=.."
  std::string pixFmt;   // the encoder's
  double sourceMs = 0;
  std::string toHdr;  // ",zscale=...": an SDR picture's colours as the PQ output means them
};

// The video chain of one part read from input `input`: the single command's segment chain, then
// exactly `count` frames (the last one repeated if the source ends early).
std::string videoChain(const GraphContext& c, const Part& p, int input, std::int64_t count) {
  const Stretch& s = c.stretches[p.stretch];
  std::string chain = "[" + std::to_string(input) +
                      ":v]trim=start=" + formatSeconds(videoStartMs(s, p, c.grid)) +
                      ":end=" + formatSeconds(partEndMs(s, p, c.grid)) + ",setpts=PTS-STARTPTS";
  if (s.zoom > 1) {
    const std::string zoom = formatShortest(s.zoom);
    chain += ",crop=iw/" + zoom + ":ih/" + zoom;
  }
  if (s.grade) chain += "," + gradeFilterChain(s.grade);
  chain += c.frameFilters;
  // The source may hold a frame fewer than the output grid asks for (its own frames need not
  // fall on the output's): the last frame is repeated to make the count, so nothing after it
  // moves. (The repeat keeps one frame alive until the run ends; the memory budget counts it.)
  chain += ",tpad=stop_mode=clone:stop=" + std::to_string(count);
  chain += ",trim=end_frame=" + std::to_string(count);
  return chain;
}

// Milliseconds as seconds with six decimals (microseconds), rounded half up.
std::string formatMicroseconds(double ms) {
  const double us = roundHalfUp(ms * 1000);
  const double whole = std::floor(us / 1e6);
  std::string fraction = formatWhole(us - whole * 1e6);
  fraction.insert(0, 6 - std::min<std::size_t>(6, fraction.size()), '0');
  return formatWhole(whole) + "." + fraction;
}

// The audio chain of one part: exactly `samples` samples, silence added if the source ends early.
std::string audioChain(const GraphContext& c, const Part& p, int input, std::int64_t samples) {
  const Stretch& s = c.stretches[p.stretch];
  const std::string count = std::to_string(samples);
  // A later part of a stretch starts at its exact time, in microseconds: milliseconds would be
  // up to half a millisecond off, a tiny jump in the sound where the parts meet. (atrim's
  // start_sample fails in FFmpeg 5.1 when another trim of the same input precedes it.)
  const std::string start = p.first == 0 ? "start=" + formatSeconds(s.inStartMs)
                                         : "start=" + formatMicroseconds(partStartMs(s, p, c.grid));
  return "[" + std::to_string(input) + ":a]atrim=" + start +
         ":end=" + formatSeconds(partEndMs(s, p, c.grid)) +
         ",asetpts=PTS-STARTPTS,apad=whole_len=" + count + ",atrim=end_sample=" + count;
}

std::string silenceChain(const GraphContext& c, std::int64_t samples) {
  return c.silence + ",atrim=end_sample=" + std::to_string(samples);
}

// What follows a piece's video once its frames are complete: the captions, drawn at the
// output's own times (the frame index of the whole output, in the microsecond time base the
// single command's subtitles filter sees) and shifted back to start at zero.
std::string captionFilters(const PieceSpec& piece, const Grid& grid, const std::string& subtitles) {
  // fps gives the frame-index time base; it may repeat the last frame at the end, so the frame
  // count is set again after it.
  return ",fps=" + formatShortest(grid.fps) + ",trim=end_frame=" + std::to_string(piece.frames) +
         ",setpts=PTS+" + std::to_string(piece.outStart) + ",settb=AVTB," +
         subtitlesFilter(subtitles) + ",setpts=PTS-STARTPTS";
}

// `threads` 0 leaves FFmpeg its own choice.
void addThreads(std::vector<std::string>& args, const char* option, int threads) {
  if (threads <= 0) return;
  args.emplace_back(option);
  args.push_back(std::to_string(threads));
}

void addInput(std::vector<std::string>& args, const std::string& inputPath, double firstMs,
              int threads) {
  addThreads(args, "-threads", threads);
  const double seekMs = std::max(0.0, firstMs - kSeekPrerollMs);
  if (seekMs > 0) {
    args.emplace_back("-ss");
    args.push_back(formatSeconds(seekMs));
    // Keep the source's own timestamps (from zero, as without a seek) so the trims below read
    // exactly as in the single command; the trims, not the seek, decide the first frame.
    args.emplace_back("-noaccurate_seek");
  }
  args.emplace_back("-copyts");
  args.emplace_back("-start_at_zero");
  args.emplace_back("-i");
  args.push_back(inputPath);
}

struct Graph {
  std::string filters;
  std::string video;  // the labels the piece's maps use
  std::string audio;
  std::string audioChains;  // the chains that make its samples, all that decides them
};

// One piece as a run writes it. `inputs` gives, for each input of the piece, the run's input
// that feeds it.
struct PieceFiles {
  const PieceSpec* spec = nullptr;
  std::string subtitles;  // empty: no captions
  std::string output;
  std::vector<std::size_t> inputs;
};

// The filters of one piece. `prefix` keeps its labels apart from those of the other pieces of
// the same run.
Graph buildGraph(const GraphContext& c, const PieceFiles& files, const std::string& prefix) {
  const PieceSpec& piece = *files.spec;
  auto label = [&prefix](const std::string& name) { return "[" + prefix + name + "]"; };
  std::vector<std::string> chains;
  std::string audioChains;
  auto addAudio = [&](std::string chain) {
    audioChains += chain + ';';
    chains.push_back(std::move(chain));
  };
  std::string inputs;
  std::int64_t at = piece.outStart;
  for (std::size_t i = 0; i < piece.blocks.size(); ++i) {
    const Block& block = piece.blocks[i];
    const std::string n = std::to_string(i);
    const std::int64_t samples = c.grid.sampleAt(at + block.frames) - c.grid.sampleAt(at);
    const std::string video = label("v" + n);
    const std::string audio = label("a" + n);
    const auto inputA = static_cast<int>(files.inputs[block.inputA]);
    if (block.kind) {
      const auto inputB = static_cast<int>(files.inputs[block.inputB]);
      const std::int64_t d = block.frames;
      chains.push_back(videoChain(c, block.a, inputA, d) + kEndlessPicture + label("ta" + n));
      chains.push_back(videoChain(c, *block.b, inputB, d + kSpareFrames) + ",settb=AVTB" +
                       label("tb" + n));
      chains.push_back(label("ta" + n) + label("tb" + n) +
                       "xfade=transition=" + xfadeTransitionName(*block.kind) +
                       ":duration=" + formatSeconds(c.grid.msOf(d)) + ":offset=0,fps=" +
                       formatShortest(c.grid.fps) + ",trim=end_frame=" + std::to_string(d) +
                       // The transition works in 4:4:4; back to the encoder's format here, so
                       // the join with the other blocks does not convert them all.
                       ",format=" + c.pixFmt + video);
      if (c.hasAudio) {
        addAudio(audioChain(c, block.a, inputA, samples) + label("xa" + n));
        addAudio(audioChain(c, *block.b, inputB, samples + kSpareSamples) + label("xb" + n));
        addAudio(label("xa" + n) + label("xb" + n) + "acrossfade=ns=" + std::to_string(samples) +
                 ",atrim=end_sample=" + std::to_string(samples) + audio);
      }
    } else {
      chains.push_back(videoChain(c, block.a, inputA, block.frames) + video);
      if (c.hasAudio) addAudio(audioChain(c, block.a, inputA, samples) + audio);
    }
    inputs += video;
    if (c.hasAudio) inputs += audio;
    at += block.frames;
  }
  std::string video = label("v0");
  std::string audio = c.hasAudio ? label("a0") : "";
  if (piece.blocks.size() > 1) {
    chains.push_back(inputs + "concat=n=" + std::to_string(piece.blocks.size()) + ":v=1:a=" +
                     (c.hasAudio ? "1" : "0") + label("cv") + (c.hasAudio ? label("ca") : ""));
    video = label("cv");
    audio = c.hasAudio ? label("ca") : "";
  }
  if (!c.hasAudio) {
    const std::int64_t samples =
        c.grid.sampleAt(piece.outStart + piece.frames) - c.grid.sampleAt(piece.outStart);
    addAudio(silenceChain(c, samples) + label("pa"));
    audio = label("pa");
  }
  if (!files.subtitles.empty()) {
    chains.push_back(video + captionFilters(piece, c.grid, files.subtitles).substr(1) +
                     label("ov"));
    video = label("ov");
  }
  // Last, so that blends and captions are made in the picture's own colours, as everywhere else.
  if (!c.toHdr.empty()) {
    chains.push_back(video + c.toHdr.substr(1) + label("hv"));
    video = label("hv");
  }
  Graph graph;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (i) graph.filters += ';';
    graph.filters += chains[i];
  }
  graph.video = video;
  graph.audio = audio;
  graph.audioChains = std::move(audioChains);
  return graph;
}

void appendVideoEncoder(std::vector<std::string>& args, const EncoderSettings& encoder,
                        bool lossless) {
  args.emplace_back("-c:v");
  if (lossless) {
    for (const char* item : {"libx264", "-qp", "0", "-preset", "ultrafast"})
      args.emplace_back(item);
  } else {
    args.push_back(encoder.vcodec);
    args.emplace_back("-crf");
    args.push_back(std::to_string(encoder.crf));
    args.emplace_back("-preset");
    args.push_back(encoder.preset);
  }
  args.emplace_back("-pix_fmt");
  args.push_back(encoder.pixFmt);
  args.insert(args.end(), encoder.extra.begin(), encoder.extra.end());
}

// A stretch of the source that one input of a run decodes through, from its seek on, for the
// pieces that go on reading it.
struct Read {
  std::size_t input = 0;
  double startMs = 0;
  double endMs = 0;
};

// What one run reads and writes: the source, seeked once per input, and its pieces in output
// order. An input is decoded forward through the pieces that read it; a transition may read the
// stretch before its cut from an input of its own.
struct RunFiles {
  std::string input;
  std::vector<double> inputStartMs;
  std::vector<Read> reads;  // in the order the run's pieces need them; the last one may go on
  std::vector<PieceFiles> pieces;
};

// A piece's inputs as a run of its own reads them. The stretch after a transition's cut comes
// first, so that the pieces after it can go on reading that input; the stretch before the cut is
// not among the reads, as no other piece goes on from it. With `oneInput` the stretch before the
// cut is read on into the one after it, decoding through the gap between them.
RunFiles loneRun(const std::string& input, const PieceSpec& spec, bool oneInput = false) {
  RunFiles run{input, spec.inputStartMs, {}, {PieceFiles{&spec, {}, {}, {}}}};
  std::vector<std::size_t>& map = run.pieces.front().inputs;
  for (std::size_t i = 0; i < spec.inputStartMs.size(); ++i) map.push_back(i);
  if (!opensWithTransition(spec)) {
    for (std::size_t i = 0; i < spec.inputStartMs.size(); ++i) {
      run.reads.push_back({i, spec.inputStartMs[i], spec.inputEndMs[i]});
    }
    return run;
  }
  if (oneInput) {
    run.inputStartMs.erase(run.inputStartMs.begin() + 1);
    for (std::size_t i = 1; i < map.size(); ++i) map[i] = i - 1;
    run.reads.push_back({0, spec.inputStartMs[0], spec.inputEndMs[1]});
  } else {
    std::swap(run.inputStartMs[0], run.inputStartMs[1]);
    std::swap(map[0], map[1]);
    run.reads.push_back({0, spec.inputStartMs[1], spec.inputEndMs[1]});
  }
  for (std::size_t i = 2; i < spec.inputStartMs.size(); ++i) {
    run.reads.push_back({map[i], spec.inputStartMs[i], spec.inputEndMs[i]});
  }
  return run;
}

// A run's FFmpeg arguments, and the audio chains of its pieces: all that decides their samples
// besides the seeks.
struct RunCommand {
  std::vector<std::string> args;
  std::string audioChains;
};

RunCommand runCommand(const GraphContext& c, const EncoderSettings& encoder, bool lossless,
                      int threads, const RunFiles& files) {
  RunCommand command;
  std::vector<std::string>& args = command.args;
  args = {"-hide_banner", "-nostdin", "-y", "-nostats", "-loglevel", "error"};
  addThreads(args, "-filter_complex_threads", threads);
  for (double startMs : files.inputStartMs) addInput(args, files.input, startMs, threads);
  std::string filters;
  std::vector<Graph> graphs;
  for (std::size_t i = 0; i < files.pieces.size(); ++i) {
    graphs.push_back(buildGraph(c, files.pieces[i], i == 0 ? "" : "p" + std::to_string(i) + "_"));
    filters += (i ? ";" : "") + graphs.back().filters;
    command.audioChains += graphs.back().audioChains;
  }
  // FFmpeg's progress counts the frames of the first output: the piece, or for several pieces
  // on one read the source's frames as the run reads them (the pieces' own counts are checked
  // afterwards). With several reads FFmpeg feeds the pieces side by side, each from its own
  // input, and a count over the reads in turn would hold the later ones' frames until their
  // turn: there the progress is the time the pieces have reached.
  const bool several = files.pieces.size() > 1 && files.reads.size() == 1;
  if (several) {
    const Read& read = files.reads.front();
    filters += ";[" + std::to_string(read.input) + ":v]trim=start=" + formatSeconds(read.startMs) +
               ":end=" + formatSeconds(read.endMs) + ",setpts=PTS-STARTPTS[read]";
  }
  args.emplace_back("-filter_complex");
  args.push_back(filters);
  for (const char* item : {"-progress", "pipe:1"}) args.emplace_back(item);
  if (several) {
    for (const char* item : {"-map", "[read]", "-c:v", "wrapped_avframe", "-f", "null", "-"}) {
      args.emplace_back(item);
    }
  }
  for (std::size_t i = 0; i < files.pieces.size(); ++i) {
    const Graph& graph = graphs[i];
    args.emplace_back("-map");
    args.push_back(graph.video);
    args.emplace_back("-map");
    args.push_back(graph.audio);
    appendVideoEncoder(args, encoder, lossless);
    addThreads(args, "-threads", threads);
    // Float samples: the one encode of the audio at the join starts from exactly what was
    // decoded.
    for (const char* item : {"-c:a", "pcm_f32le", "-f", "mov"}) args.emplace_back(item);
    args.push_back(files.pieces[i].output);
  }
  return command;
}

std::string describeMs(double ms) { return formatSeconds(ms) + " s"; }

// Lays the segments out as stretches on the output frame grid: clipped to the source, empty
// ones dropped, transitions attached and shortened to fit.
std::vector<Stretch> layOut(const RenderRequest& request, double sourceMs, const Grid& grid,
                            std::vector<std::string>& notes) {
  const std::vector<Segment> segments = buildSegments(request.plan, request.sourceDurationSec);
  const TransitionMap transitions = placeTransitions(request.plan, segments);
  const std::vector<double> zooms = zoomsForSegments(request.plan, segments);
  std::vector<std::optional<std::string>> grades = gradesForSegments(request.plan, segments);

  std::vector<Stretch> stretches;
  std::vector<std::optional<TransitionPoint>> after;  // the transition after each stretch
  std::vector<std::size_t> indexOf(segments.size(), SIZE_MAX);
  double nominalMs = 0;
  std::int64_t startFrame = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    const double end = std::min(segment.inEndMs.value_or(sourceMs), sourceMs);
    if (!(end > segment.inStartMs)) {
      if (segment.inEndMs && *segment.inEndMs > sourceMs) {
        notes.push_back("the stretch from " + describeMs(segment.inStartMs) +
                        " lies past the end of the source (" + describeMs(sourceMs) +
                        ") and was left out");
      }
      continue;
    }
    if (segment.inEndMs && *segment.inEndMs > sourceMs) {
      notes.push_back("the stretch from " + describeMs(segment.inStartMs) + " to " +
                      describeMs(*segment.inEndMs) + " ends at the end of the source (" +
                      describeMs(sourceMs) + ")");
    }
    nominalMs += end - segment.inStartMs;
    const std::int64_t endFrame = grid.frameAt(nominalMs);
    if (endFrame <= startFrame) continue;  // shorter than half a frame on the grid
    Stretch s;
    s.inStartMs = segment.inStartMs;
    s.inEndMs = end;
    s.frames = endFrame - startFrame;
    s.zoom = zooms[i];
    s.grade = std::move(grades[i]);
    startFrame = endFrame;
    indexOf[i] = stretches.size();
    stretches.push_back(std::move(s));
    after.emplace_back();
  }

  // A transition joins two stretches that follow each other in the output.
  for (const auto& [boundary, point] : transitions) {
    const std::size_t a = indexOf[boundary];
    if (a == SIZE_MAX || boundary + 1 >= segments.size() || indexOf[boundary + 1] != a + 1) {
      continue;
    }
    after[a] = point;
  }

  for (std::size_t k = 0; k + 1 < stretches.size(); ++k) {
    if (!after[k]) continue;
    const TransitionPoint& point = *after[k];
    Stretch& a = stretches[k];
    Stretch& b = stretches[k + 1];
    const std::int64_t wanted = std::max<std::int64_t>(1, grid.frameAt(point.durationMs));
    // Each side gives only kept frames: all that is left of the stretch before (after its own
    // incoming transition), and of the one after half when it has a transition of its own.
    const std::int64_t fromA = a.frames - a.incoming;
    const std::int64_t fromB = k + 2 < stretches.size() && after[k + 1] ? b.frames / 2 : b.frames;
    const std::int64_t frames = std::min({wanted, fromA, fromB});
    if (frames < 1) {
      notes.push_back("the transition at " + describeMs(point.atMs) +
                      " was left out: the stretches beside it are too short");
      continue;
    }
    if (frames < wanted) {
      notes.push_back("the transition at " + describeMs(point.atMs) + " was shortened from " +
                      formatShortest(point.durationMs) + " ms to " +
                      formatShortest(std::round(grid.msOf(static_cast<double>(frames)))) +
                      " ms to fit the stretches beside it");
    }
    a.outgoing = frames;
    a.outgoingKind = point.kind;
    b.incoming = frames;
  }

  std::int64_t at = 0;
  for (Stretch& s : stretches) {
    s.outStart = at;
    at += s.frames - s.outgoing;
  }
  return stretches;
}

// Whether a read that starts at `startMs` goes on from an input that stands at `inputEndMs`:
// decoding through the gap costs less than seeking an input for it (the keyframe before the
// read lies close past where the input stands). Reads of one input go forward: a read that
// begins before the last one ended would have its frames wait in memory until the reads before
// it are done. (A part trims half a frame past its last frame, so a frame's overlap is allowed.)
bool readGoesOn(const std::vector<double>& keyframesSec, const Grid& grid, double inputEndMs,
                double startMs) {
  const double seekLandsMs = keyframeAtOrBefore(keyframesSec, startMs - kSeekPrerollMs);
  return startMs + grid.msOf(1.0) >= inputEndMs && seekLandsMs - inputEndMs <= kDecodeThroughMs;
}

// Lays the output out as blocks and packs them into pieces, each one file of the output. Within
// a piece a read goes on from the input before it (readGoesOn) or seeks an input of its own. A
// piece ends at a transition, once it is a second long, at a bound on its blocks or inputs (each
// input is a decoder alive for the whole run), or when its filters would hold too much memory.
class PiecePacker {
 public:
  struct Budget {
    double perPiece = 0;
    double decoder = 0;  // an input's
  };
  PiecePacker(const std::vector<Stretch>& stretches, const std::vector<double>& keyframesSec,
              const Grid& grid, Budget budget)
      : stretches_(stretches),
        keyframesSec_(keyframesSec),
        grid_(grid),
        shortest_(static_cast<std::int64_t>(kShortestPieceSec * grid.fps)),
        budget_(budget) {}

  // Adds a block. A transition opens a piece, each side read from an input of its own; the
  // stretch after it joins that piece, going on from the side after the cut, so the blend costs
  // no encoder, file or keyframe of its own.
  void add(Block block, std::int64_t outStart, double bytes) {
    // The stretch after a transition joins it however long the blend and whatever its memory: a
    // piece of its own would hold another encoder, more than the stretch's chain adds.
    const bool afterTransition =
        !block.kind && !pieces_.empty() && pieces_.back().blocks.back().kind.has_value();
    const bool joins = afterTransition || (!pieces_.empty() && !block.kind && fits(block));
    const double ownInput = joins && !continues(block.a) ? budget_.decoder : 0;
    if (afterTransition || (joins && bytes_ + bytes + ownInput <= budget_.perPiece)) {
      bytes += ownInput;
    } else {
      startPiece(outStart);
    }
    bytes_ += bytes;
    PieceSpec& piece = pieces_.back();
    piece.bytes = bytes_;
    block.inputA = read(piece, block.a);
    if (block.b) block.inputB = read(piece, *block.b, true);
    piece.frames += block.frames;
    piece.blocks.push_back(std::move(block));
  }

  std::vector<PieceSpec> take() { return std::move(pieces_); }

 private:
  bool continues(const Part& part) const {
    return readGoesOn(keyframesSec_, grid_, inputEndMs_,
                      partStartMs(stretches_[part.stretch], part, grid_));
  }

  // A block joins the piece when its read goes on from the piece's input, or else from an
  // input of its own (a seek) while the piece has fewer than its most.
  bool fits(const Block& block) const {
    const PieceSpec& piece = pieces_.back();
    return piece.frames < shortest_ && piece.blocks.size() < kMostBlocksPerPiece &&
           (continues(block.a) || piece.inputStartMs.size() < kMostInputsPerPiece);
  }

  void startPiece(std::int64_t outStart) {
    PieceSpec piece;
    piece.outStart = outStart;
    pieces_.push_back(std::move(piece));
    inputEndMs_ = 0;
    bytes_ = 0;
  }

  std::size_t read(PieceSpec& piece, const Part& part, bool ownInput = false) {
    const Stretch& s = stretches_[part.stretch];
    if (ownInput || piece.inputStartMs.empty() || !continues(part)) {
      piece.inputStartMs.push_back(partStartMs(s, part, grid_));
      piece.inputEndMs.push_back(0);
    }
    inputEndMs_ = partEndMs(s, part, grid_);
    piece.inputEndMs.back() = inputEndMs_;
    piece.readEndMs = inputEndMs_;
    return piece.inputStartMs.size() - 1;
  }

  const std::vector<Stretch>& stretches_;
  const std::vector<double>& keyframesSec_;
  const Grid& grid_;
  const std::int64_t shortest_;
  const Budget budget_;
  std::vector<PieceSpec> pieces_;
  double inputEndMs_ = 0;
  double bytes_ = 0;
};

// What a run's filters and encoders may hold at once. Every chain that makes new frames keeps a
// pool of them, and every encoder its frames, until the run ends (FFmpeg frees filter buffers
// only with the whole graph and flushes encoders only at the end), so a piece takes only as
// many such chains as fit its share of memory, and a run only as many pieces as fit the job's.
// The runs at once share that budget: up to 1080p about two runs of a few pieces each.
struct MemoryModel {
  double perPiece = 0;
  double allRuns = 0;          // what the runs running at once may hold together
  double heldFrame = 0;        // the frame a chain keeps to repeat
  double heavyChain = 0;       // a chain that scales, zooms or grades
  double transitionFrame = 0;  // a 4:4:4 frame
  double transitionBase = 0;   // a transition's chains and second decoder, whatever its length
  double decoder = 0;          // an input's decoder: reference frames and a few frames per thread
  double encoder = 0;          // a piece's encoder
  bool lookahead = false;      // the encoder holds frames ahead (any preset but ultrafast)

  // A piece's encoder. One with lookahead holds up to about fifty frames, so a short piece
  // (a transition) holds fewer: at x264 medium, 1080p, 15 frames took about half of 300.
  double encoderFor(std::int64_t frames) const {
    if (!lookahead) return encoder;
    return encoder * std::min(1.0, static_cast<double>(frames + 10) / 50);
  }
  // A transition holds every frame of the side before its cut in 4:4:4: the audio crossfade takes
  // all of that side's samples before any of the other's, and reading them decodes that side's
  // pictures, which wait for the other side's. Measured at 1080p (x264 ultrafast, one thread),
  // a run of a crossfade and the stretch after it held about 107, 141 and 178 MB more than a run
  // of a stretch alone for 3, 9 and 15 frames: about 6 MB (a 4:4:4 frame) a frame more, and a
  // part of the stretch waiting (below).
  double transitionFor(std::int64_t frames) const {
    return transitionBase + transitionFrame * static_cast<double>(frames + kSpareFrames);
  }
  // The stretch after a transition, in the transition's piece, may wait behind the blend: FFmpeg
  // feeds a run's pieces side by side, and a later piece reading on from the same input decodes
  // the stretch's frames before the blend is done. Measured at 1080p, a run of two crossfades of
  // 15 frames, each with the 57 frames of its stretch after it, held 0.6 GB, twice a run of one;
  // two crossfades of 9 frames without stretches after them, 0.4 GB.
  double waitingBehindBlend(std::int64_t frames) const {
    return heldFrame * static_cast<double>(std::min<std::int64_t>(frames, 60));
  }
  bool sameFrame = false;
  bool plainFormat = false;
};

MemoryModel memoryModel(OutputSize size, const std::optional<OutputSize>& source,
                        const EncoderSettings& encoder, bool singleThreaded) {
  constexpr double kFramesPerPool = 8;
  const double pixels = static_cast<double>(size.width) * size.height;
  const bool deep = encoder.pixFmt.find("10") != std::string::npos;
  const bool large = pixels > 1920.0 * 1088;
  MemoryModel model;
  model.perPiece = large ? 900e6 : 300e6;
  model.allRuns = large ? 1500e6 : 800e6;
  model.heldFrame = pixels * (deep ? 3 : 1.5);
  model.heavyChain = kFramesPerPool * pixels * (deep ? 3 : 1.5);
  model.transitionFrame = pixels * (deep ? 6 : 3);
  model.transitionBase = pixels * 20;
  // Measured at 1080p in a run of many pieces: about 125 MB more for each piece encoded at
  // ultrafast (x264 alone is about 60 MB of it; at medium, with its lookahead and reference
  // frames, about 225 MB). With one thread each, x264 at ultrafast held about half as much and
  // at medium about a sixth less, and a decoder about 10 MB instead of a frame per thread.
  model.decoder = pixels * (deep ? 40 : 20) * (singleThreaded ? 0.4 : 1);
  if (encoder.preset == "ultrafast") {
    model.encoder = pixels * (singleThreaded ? 30 : 60);
  } else {
    model.encoder = pixels * (deep ? 270 : 185) * (singleThreaded ? 0.85 : 1);
  }
  model.lookahead = encoder.preset != "ultrafast";
  model.sameFrame = source && source->width == size.width && source->height == size.height;
  model.plainFormat = encoder.pixFmt == "yuv420p";
  return model;
}

std::vector<PieceSpec> cutIntoPieces(const std::vector<Stretch>& stretches,
                                     const std::vector<double>& keyframesSec, const Grid& grid,
                                     const MemoryModel& memory) {
  PiecePacker packer(stretches, keyframesSec, grid, {memory.perPiece, memory.decoder});
  // In output order: the transition into a stretch, then the stretch's own frames.
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    const Stretch& s = stretches[k];
    if (k > 0 && stretches[k - 1].outgoing > 0) {
      const Stretch& before = stretches[k - 1];
      const Part tailPart{k - 1, before.frames - before.outgoing, before.outgoing};
      const Part headPart{k, 0, before.outgoing};
      packer.add(Block{tailPart, headPart, before.outgoingKind, 0, 0, before.outgoing},
                 before.outStart + before.frames - before.outgoing,
                 memory.transitionFor(before.outgoing));
    }
    const Part core{k, s.incoming, s.frames - s.incoming - s.outgoing};
    if (core.count > 0) {
      const bool passesThrough = s.zoom <= 1 && !s.grade && memory.sameFrame && memory.plainFormat;
      double bytes = passesThrough ? memory.heldFrame : memory.heavyChain;
      if (s.incoming > 0) bytes = std::max(bytes, memory.waitingBehindBlend(core.count));
      packer.add(Block{core, std::nullopt, std::nullopt, 0, 0, core.count}, s.outStart + s.incoming,
                 bytes);
    }
  }
  return packer.take();
}

// The name when it is one of `known`, else empty.
std::string oneOf(const std::string& name, std::initializer_list<const char*> known) {
  for (const char* each : known) {
    if (name == each) return name;
  }
  return {};
}

// The filters that turn an SDR picture into what a PQ output's tags say it is. Tags alone would
// show SDR white as PQ's code for thousands of nits. The picture is taken in the matrix and
// primaries its file states. A file silent about them is guessed by its frame size, as players
// do: standard definition (under 720 lines and 1280 columns) is BT.601, with 625-line primaries
// for 576 and 288 lines and 525-line ones otherwise; anything else is BT.709 (a wide crop of HD
// such as 1280x536 too), and so is an unknown size. A name that zscale refuses for an SDR YUV
// picture (RGB, ICtCp), spells otherwise (SMPTE 240M's matrix) or does not know counts as
// silent, so an odd tag never fails the export. The broadcast transfers (BT.709, BT.601, BT.2020
// and BT.470's) are taken as BT.1886, the display SDR video is made and watched on: BT.470's
// nominal CRT gammas of 2.2 and 2.8, taken literally, would darken PAL and NTSC material beyond
// how any screen shows it. Other transfers zscale knows (sRGB from screen recordings, linear,
// log) are taken as stated. White lands at 203 nits, the reference white of HDR production
// (ITU-R BT.2408), so the picture sits beside HDR footage as graphics and speech do. A source
// already in PQ or HLG keeps its colours. Empty when nothing converts.
std::string hdrConversion(const EncoderSettings& encoder, const SourceFacts& facts,
                          const std::optional<OutputSize>& sourceSize) {
  constexpr double kSdrWhiteNits = 203;
  const bool pqOutput =
      std::find(encoder.extra.begin(), encoder.extra.end(), "smpte2084") != encoder.extra.end();
  if (!pqOutput || facts.colorTransfer == "smpte2084" || facts.colorTransfer == "arib-std-b67")
    return {};
  // Upright or on its side: a portrait phone clip has its lines along its width.
  const int lines = sourceSize ? std::min(sourceSize->width, sourceSize->height) : 0;
  const int across = sourceSize ? std::max(sourceSize->width, sourceSize->height) : 0;
  const bool standardDefinition = sourceSize && lines < 720 && across < 1280;
  const bool lines625 = lines == 576 || lines == 288;
  const char* guess = !standardDefinition ? "bt709" : lines625 ? "bt470bg" : "smpte170m";
  std::string matrix =
      oneOf(facts.colorSpace, {"bt709", "bt470bg", "smpte170m", "fcc", "ycgco", "bt2020nc",
                               "bt2020c", "chroma-derived-nc", "chroma-derived-c"});
  std::string primaries = oneOf(
      facts.colorPrimaries, {"bt709", "bt470m", "bt470bg", "smpte170m", "smpte240m", "film",
                             "bt2020", "smpte428", "smpte431", "smpte432", "ebu3213", "jedec-p22"});
  std::string transfer =
      oneOf(facts.colorTransfer, {"linear", "log100", "log316", "iec61966-2-4", "iec61966-2-1"});
  if (matrix.empty()) matrix = guess;
  if (primaries.empty()) primaries = guess;
  if (transfer.empty()) transfer = "bt709";
  return ",zscale=tin=" + transfer + ":pin=" + primaries + ":min=" + matrix +
         ":t=smpte2084:p=bt2020:m=bt2020nc:r=tv:npl=" + formatShortest(kSdrWhiteNits) +
         ",format=" + encoder.pixFmt;
}

std::string channelLayout(int channels) { return channels == 1 ? "mono" : "stereo"; }

// A 128-bit hash of the text as 32 hexadecimal digits (two FNV-1a 64 runs): the piece keys.
std::string contentKey(std::string_view text) {
  std::uint64_t first = 1469598103934665603ull;
  std::uint64_t second = 0x6c62272e07bb0142ull;
  for (unsigned char byte : text) {
    first = (first ^ byte) * 1099511628211ull;
    second = (second ^ byte) * 0x100000001b3ull;
    second ^= second >> 29;
  }
  char buffer[33];
  std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(second));
  return buffer;
}

}  // namespace

std::vector<double> parseKeyframeTimes(std::string_view csv) {
  std::vector<double> times;
  std::size_t at = 0;
  while (at < csv.size()) {
    std::size_t end = csv.find('\n', at);
    if (end == std::string_view::npos) end = csv.size();
    std::string_view line = csv.substr(at, end - at);
    at = end + 1;
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    const std::string_view time = line.substr(0, comma);
    if (line.find('K', comma) == std::string_view::npos || time.empty()) continue;
    bool numeric = true;
    for (char c : time) numeric = numeric && ((c >= '0' && c <= '9') || c == '.' || c == '-');
    if (!numeric) continue;
    times.push_back(parseDecimal(time));
  }
  std::sort(times.begin(), times.end());
  return times;
}

void useLosslessTestCodecs(std::vector<std::string>& args) {
  auto video = std::find(args.begin(), args.end(), "-c:v");
  auto pixFmt = std::find(args.begin(), args.end(), "-pix_fmt");
  if (video != args.end() && pixFmt != args.end() && video < pixFmt) {
    const std::vector<std::string> lossless = {"-c:v", "libx264", "-qp",
                                               "0",    "-preset", "ultrafast"};
    const auto at = args.erase(video, pixFmt);
    args.insert(at, lossless.begin(), lossless.end());
  }
  auto audio = std::find(args.begin(), args.end(), "-c:a");
  if (audio != args.end() && audio + 3 < args.end() && *(audio + 2) == "-b:a") {
    *(audio + 1) = "alac";
    args.erase(audio + 2, audio + 4);
  }
}

Result<RenderJobPlan> planRenderJob(const RenderRequest& request, const SourceFacts& facts,
                                    const JobPlacement& placement, const EngineOptions& options,
                                    const std::set<std::string>& reusable) {
  const RenderOptions& render = request.render;
  const std::optional<EncoderSettings> encoder = encoderSettingsFor(render.quality, render.proxy);
  if (!encoder) {
    return Result<RenderJobPlan>::fail("unknown render quality \"" + render.quality +
                                       "\" (expected 1080p, 4k or 4k_hdr)");
  }
  const std::optional<double> sourceSec =
      facts.durationSec ? facts.durationSec : request.sourceDurationSec;
  if (!sourceSec || !(*sourceSec > 0)) {
    return Result<RenderJobPlan>::fail("cannot render: the length of " + request.inputPath +
                                       " is unknown");
  }
  const double fps = render.fps.value_or(30);
  if (!(fps > 0) || !std::isfinite(fps)) {
    return Result<RenderJobPlan>::fail("cannot render at " + formatShortest(fps) +
                                       " frames per second");
  }
  Grid grid;
  grid.fps = fps;
  grid.sampleRate = facts.hasAudio && facts.audioSampleRate > 0 ? facts.audioSampleRate : 48000;
  OutputSize size =
      evenSize(computeOutputSize(render.preset, render.quality, request.sourceDimensions));
  if (options.frameHeight && *options.frameHeight >= 2 && *options.frameHeight < size.height) {
    size = evenSize({static_cast<int>(std::lround(static_cast<double>(size.width) *
                                                  *options.frameHeight / size.height)),
                     *options.frameHeight});
  }

  RenderJobPlan plan;
  plan.fps = fps;
  const std::vector<Stretch> stretches =
      layOut(request, roundHalfUp(*sourceSec * 1000), grid, plan.notes);
  if (stretches.empty()) {
    return Result<RenderJobPlan>::fail("nothing to render: the plan keeps no part of " +
                                       request.inputPath);
  }

  // Captions land on the output as it really is: stretches on the frame grid, each transition
  // taking its length out of the timeline.
  std::vector<Segment> placed;
  for (const Stretch& s : stretches)
    placed.push_back({s.inStartMs, s.inEndMs, grid.msOf(s.outStart)});
  std::vector<CaptionEvent> events;
  if (render.burnCaptions && request.assPath && !request.assPath->empty()) {
    events = mapCaptions(request.plan, placed);
  }
  if (!events.empty()) {
    plan.ass = SubtitleFile{*request.assPath, buildSubtitleDocument(events, size)};
  }

  const std::string width = std::to_string(size.width);
  const std::string height = std::to_string(size.height);
  GraphContext context{stretches,
                       grid,
                       ",scale=" + width + ":" + height +
                           ":force_original_aspect_ratio=increase,crop=" + width + ":" + height +
                           ",setsar=1,fps=" + formatShortest(fps),
                       facts.hasAudio,
                       "anullsrc=r=" + std::to_string(grid.sampleRate) +
                           ":cl=" + channelLayout(facts.hasAudio ? facts.audioChannels : 2),
                       encoder->pixFmt,
                       roundHalfUp(*sourceSec * 1000),
                       hdrConversion(*encoder, facts, request.sourceDimensions)};

  // A run holds pieces of at most kLongestRunSec together, and a longer piece runs alone: one
  // that long goes on with FFmpeg's own threads, so a long stretch still uses every core. A
  // piece's threads follow from its length alone, as its key must.
  const auto longestRun = static_cast<std::int64_t>(kLongestRunSec * fps);
  auto threadsFor = [&](std::int64_t frames) {
    return frames <= longestRun ? options.runThreads : 0;
  };

  const MemoryModel memory =
      memoryModel(size, request.sourceDimensions, *encoder, options.runThreads == 1);
  plan.memoryBudget = memory.allRuns;
  // Each run fits its share, so that the runs at once all fit together.
  const double perRun = memory.allRuns / static_cast<double>(std::max(1, options.runsAtOnce));
  const std::vector<PieceSpec> specs = cutIntoPieces(stretches, facts.keyframesSec, grid, memory);
  // The specs are in output order, as the plan lists the pieces.
  plan.pieces.resize(specs.size());
  std::string audioText = placement.keySalt + '\n';
  std::vector<std::string> subtitlesOf(specs.size());
  for (std::size_t index = 0; index < specs.size(); ++index) {
    const PieceSpec& spec = specs[index];
    JobPiece& piece = plan.pieces[index];
    piece.frames = spec.frames;
    std::optional<std::string> document;
    if (!events.empty()) {
      const double fromMs = grid.msOf(static_cast<double>(spec.outStart));
      const double toMs = grid.msOf(static_cast<double>(spec.outStart + spec.frames));
      std::vector<CaptionEvent> shown;
      for (const CaptionEvent& event : events) {
        if (event.startMs < toMs && event.endMs > fromMs) shown.push_back(event);
      }
      if (!shown.empty()) document = buildSubtitleDocument(shown, size);
    }
    // The key is that of the piece read from the source on its own, whatever run it shares and
    // whatever that run reads and writes besides: the frames are the same.
    RunFiles alone = loneRun(kInputToken, spec);
    alone.pieces.front().subtitles = document ? kSubtitlesToken : "";
    alone.pieces.front().output = kPieceToken;
    const RunCommand identity =
        runCommand(context, *encoder, options.losslessTest, threadsFor(spec.frames), alone);
    std::string keyText = placement.keySalt;
    for (const std::string& arg : identity.args) keyText += '\n' + arg;
    if (document) keyText += '\n' + *document;
    piece.key = contentKey(keyText);
    piece.path = joinPath(placement.pieceFolder, piece.key + ".mov");
    piece.reused = reusable.count(piece.key) > 0;
    // The samples depend on the seeks and the audio chains alone, not on the picture.
    for (double startMs : alone.inputStartMs) audioText += formatSeconds(startMs) + ' ';
    audioText += identity.audioChains + '\n';
    if (document) {
      subtitlesOf[index] = joinPath(placement.workFolder, piece.key + ".ass");
      piece.subtitles = SubtitleFile{subtitlesOf[index], std::move(*document)};
    }
    plan.totalFrames += spec.frames;
  }
  plan.totalMs =
      static_cast<std::uint64_t>(roundHalfUp(grid.msOf(static_cast<double>(plan.totalFrames))));

  // What the runs make: every piece not reusable, each key once (a stretch kept twice is one
  // piece).
  std::vector<bool> made(specs.size());
  std::set<std::string> planned;
  for (std::size_t index = 0; index < specs.size(); ++index) {
    const JobPiece& piece = plan.pieces[index];
    made[index] = !piece.reused && planned.insert(piece.key).second;
  }

  // Runs: pieces in a row share one while their encoders and filters fit the memory the runs at
  // once may hold and their inputs the bound; a piece goes on reading where the run's last read
  // stands, or seeks an input of its own. A transition reads the stretch after its cut first,
  // so the pieces after it go on from there, and the stretch before the cut from an input of
  // its own unless it lies just before in the source.
  struct Draft {
    RunFiles files;
    std::vector<std::size_t> pieces;
    std::int64_t frames = 0;
    double bytes = 0;
  };
  std::vector<Draft> drafts;
  auto goesOn = [&](double fromMs, double startMs) {
    return readGoesOn(facts.keyframesSec, grid, fromMs, startMs);
  };
  // Each input beyond a run's first is a decoder alive until the run ends.
  auto decoders = [&memory](std::size_t inputs) {
    return static_cast<double>(inputs) * memory.decoder;
  };
  for (std::size_t index = 0; index < specs.size(); ++index) {
    if (!made[index]) continue;
    const PieceSpec& spec = specs[index];
    const bool transition = opensWithTransition(spec);
    // A transition whose stretch after the cut lies just ahead of the one before it in the
    // source reads both on one input, decoding through from one to the other.
    const bool oneInput = transition && goesOn(spec.inputEndMs[0], spec.inputStartMs[1]);
    RunFiles alone = loneRun(request.inputPath, spec, oneInput);
    PieceFiles piece = alone.pieces.front();
    piece.subtitles = subtitlesOf[index];
    piece.output = plan.pieces[index].path;
    const double bytes = spec.bytes + memory.encoderFor(spec.frames);
    if (!drafts.empty()) {
      Draft& run = drafts.back();
      RunFiles& files = run.files;
      // The piece's first read goes on from where the run's last read ends, or it seeks an input
      // of its own in the same run, which costs far less than starting another FFmpeg. A
      // transition's stretch before the cut goes on from the run's last read when the run ends
      // with the stretch's own frames; the stretch after the cut then seeks an input.
      const Read last = files.reads.back();
      std::optional<std::size_t> goesOnInput;  // the piece's input that goes on from `last`
      if (goesOn(last.endMs, alone.reads.front().startMs)) {
        goesOnInput = alone.reads.front().input;
      } else if (transition && !oneInput && goesOn(last.endMs, spec.inputStartMs.front())) {
        goesOnInput = piece.inputs.front();
      }
      const std::size_t newInputs = alone.inputStartMs.size() - (goesOnInput ? 1 : 0);
      if (run.pieces.size() < kMostPiecesPerRun && run.frames + spec.frames <= longestRun &&
          run.bytes + bytes + decoders(newInputs) <= perRun &&
          files.inputStartMs.size() + newInputs <= kMostInputsPerRun) {
        std::vector<std::size_t> runInput(alone.inputStartMs.size());
        for (std::size_t i = 0; i < runInput.size(); ++i) {
          if (goesOnInput == i) {
            runInput[i] = last.input;
          } else {
            runInput[i] = files.inputStartMs.size();
            files.inputStartMs.push_back(alone.inputStartMs[i]);
          }
        }
        for (std::size_t& input : piece.inputs) input = runInput[input];
        if (goesOnInput && goesOnInput != alone.reads.front().input) {
          files.reads.back().endMs = spec.inputEndMs.front();
        }
        for (std::size_t i = 0; i < alone.reads.size(); ++i) {
          const Read& read = alone.reads[i];
          if (i == 0 && goesOnInput == read.input) {
            files.reads.back().endMs = read.endMs;
          } else {
            files.reads.push_back({runInput[read.input], read.startMs, read.endMs});
          }
        }
        files.pieces.push_back(std::move(piece));
        run.pieces.push_back(index);
        run.frames += spec.frames;
        run.bytes += bytes + decoders(newInputs);
        continue;
      }
    }
    alone.pieces.front() = std::move(piece);
    const double ownDecoders = decoders(alone.inputStartMs.size() - 1);
    drafts.push_back(Draft{std::move(alone), {index}, spec.frames, bytes + ownDecoders});
  }

  for (const Draft& draft : drafts) {
    JobRun run;
    run.pieces = draft.pieces;
    run.frames = draft.frames;
    run.bytes = draft.bytes;
    // The out_time FFmpeg reports at the end: that of the first output, or for pieces fed side
    // by side the time the longest has reached.
    std::int64_t longest = 0;
    for (std::size_t index : draft.pieces) longest = std::max(longest, specs[index].frames);
    run.progressMs =
        grid.msOf(static_cast<double>(draft.pieces.size() > 1 ? longest : draft.frames));
    if (draft.pieces.size() > 1 && draft.files.reads.size() == 1) {
      const Read& read = draft.files.reads.front();
      run.progressMs = read.endMs - read.startMs;
    }
    RunCommand command =
        runCommand(context, *encoder, options.losslessTest, threadsFor(draft.frames), draft.files);
    run.args = std::move(command.args);
    plan.runs.push_back(std::move(run));
  }

  plan.joinListPath = joinPath(placement.workFolder, "pieces.txt");
  plan.joinList = "ffconcat version 1.0\n";
  // Each piece's length to the microsecond: the concat demuxer would otherwise place the next
  // piece after the file's own length, which MOV rounds up to the millisecond, and every short
  // piece would push the rest of the output later (fifty one-frame pieces: a frame too long).
  for (const JobPiece& piece : plan.pieces) {
    plan.joinList += "file " + escapeListPath(piece.path) + "\nduration " +
                     formatMicroseconds(grid.msOf(piece.frames)) + "\n";
  }
  const std::vector<std::string> readList = {"-hide_banner", "-nostdin", "-y", "-nostats",
                                             "-loglevel",    "error",    "-f", "concat",
                                             "-safe",        "0",        "-i", plan.joinListPath};
  plan.audioArgs = readList;
  for (const char* item : {"-map", "0:a"}) plan.audioArgs.emplace_back(item);
  if (options.losslessTest) {
    for (const char* item : {"-c:a", "alac"}) plan.audioArgs.emplace_back(item);
  } else {
    for (const char* item : {"-c:a", "aac", "-b:a", "192k"}) plan.audioArgs.emplace_back(item);
  }
  for (const char* item : {"-progress", "pipe:1", "-f", "mov"}) plan.audioArgs.emplace_back(item);
  for (auto arg = plan.audioArgs.begin() + static_cast<std::ptrdiff_t>(readList.size());
       arg != plan.audioArgs.end(); ++arg) {
    audioText += *arg + '\n';
  }
  plan.audio.key = contentKey(audioText);
  plan.audio.path = joinPath(placement.pieceFolder, plan.audio.key + ".mov");
  plan.audio.reused = reusable.count(plan.audio.key) > 0;
  plan.audioArgs.push_back(plan.audio.path);

  plan.joinArgs = readList;
  for (const char* item :
       {"-i", plan.audio.path.c_str(), "-map", "0:v", "-map", "1:a", "-c", "copy"}) {
    plan.joinArgs.emplace_back(item);
  }
  // Colour tags are codec options; with stream copy they still set the output's tags.
  plan.joinArgs.insert(plan.joinArgs.end(), encoder->extra.begin(), encoder->extra.end());
  for (const char* item : {"-movflags", "+faststart", "-progress", "pipe:1", "-f", "mp4"}) {
    plan.joinArgs.emplace_back(item);
  }
  plan.joinArgs.push_back(placement.outputTemporary);
  return Result<RenderJobPlan>::ok(std::move(plan));
}

}  // namespace crovin
