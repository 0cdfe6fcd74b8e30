#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crovin/render_command.h"
#include "crovin/result.h"

// The render engine's job: the same RenderRequest as compileRender, planned as many small FFmpeg
// runs instead of one. Each run decodes only near the stretches it encodes and writes pieces of
// the output (video in the final encoder settings, audio as PCM); the audio is then encoded once,
// and a last run joins the pieces and that audio by stream copy. Cut points lie on the output frame
// grid (frame counts, never milliseconds), so rounding cannot accumulate however many stretches
// there are. Pure: the host probes, names the folders and runs the arguments.
namespace crovin {

// What a probe of the source says; everything else comes from the request.
struct SourceFacts {
  std::optional<double> durationSec;  // absent: the request's sourceDurationSec
  bool hasAudio = true;
  int audioSampleRate = 0;           // 0: unknown (48000)
  int audioChannels = 0;             // 0: unknown (2)
  std::string audioSampleFormat;     // FFmpeg's name ("fltp", "s16"); empty: unknown
  std::vector<double> keyframesSec;  // ascending; empty when unknown
  // The video's transfer as FFprobe names it ("bt709", "smpte2084" for PQ, "arib-std-b67" for
  // HLG); empty when the file does not say.
  std::string colorTransfer;
  // Its matrix (FFprobe's color_space: "bt709", "smpte170m", "bt470bg") and primaries
  // (color_primaries: "bt709", "smpte170m", "bt470bg", "bt2020"); empty when the file does not
  // say.
  std::string colorSpace;
  std::string colorPrimaries;
};

// Where the job's files go and what identifies the source; chosen by the host.
struct JobPlacement {
  std::string pieceFolder;      // encoded pieces (the piece cache, or the work folder)
  std::string workFolder;       // per-piece subtitle documents and the join list
  std::string outputTemporary;  // what the join writes; renamed over the output on success
  std::string keySalt;          // source identity and FFmpeg version, part of every piece key
};

struct EngineOptions {
  // Lossless video (x264 at qp 0) and audio (ALAC) so tests and benchmarks can compare decoded
  // frames and samples with the single command's; see useLosslessTestCodecs.
  bool losslessTest = false;
  // A smaller frame for a quick look (the player's rendered preview): the output scaled down to
  // this height, its aspect kept. Absent, or not smaller than the output: the output's size.
  std::optional<int> frameHeight;
  // Threads for each decoder, filter graph and encoder of a run of at most a run's length, for
  // an engine that runs several at once: threads within one FFmpeg cost CPU to keep in step,
  // and runs side by side keep the cores as busy without (on 2 cores, two single-threaded runs
  // took a fifth less CPU and wall time than two runs with FFmpeg's own threads). Part of the
  // piece keys: x264's output depends on its threads. 0: FFmpeg's own choice.
  int runThreads = 0;
  // FFmpeg runs at once: each run holds at most its share of the memory budget.
  int runsAtOnce = 1;
};

// One file of the output: the frames (and samples) of one or more neighbouring stretches, or
// of one transition. Kept in the piece cache under its key, so exporting again after a change
// makes only the pieces whose frames changed.
struct JobPiece {
  std::string key;                        // identity of the piece's frames and samples
  std::string path;                       // pieceFolder/key.mov
  std::int64_t frames = 0;                // output frames
  std::optional<SubtitleFile> subtitles;  // to write before the run that makes it
  bool reused = false;                    // its key was among the reusable ones: no run makes it
};

// One FFmpeg run: decodes a range of the source once and writes one or more pieces, each its
// own encoder output. A transition in it reads the stretch before its cut on from the run's
// piece before it, or from an input of its own; the stretch after the cut goes on into the
// pieces that follow. Runs are independent.
struct JobRun {
  std::vector<std::size_t> pieces;  // indexes into RenderJobPlan::pieces, in output order
  std::vector<std::string> args;    // FFmpeg's arguments, without the program
  std::int64_t frames = 0;          // output frames of its pieces, the weight of its progress
  double progressMs = 0;            // the out_time FFmpeg reports once the run is done
  double bytes = 0;                 // what its filters and encoders may hold (an estimate)
};

struct RenderJobPlan {
  std::vector<JobPiece> pieces;  // in output order; the join list lists them so
  std::vector<JobRun> runs;      // in the order they may start
  double memoryBudget = 0;       // what the runs running at once may hold together
  std::string joinListPath;
  std::string joinList;  // the concat demuxer's list of the pieces
  // The output's audio: the pieces' samples, joined and encoded once, kept in the piece folder
  // under a key of everything that decides them (frames 0). An export that changes only the
  // picture (a look, a zoom, a caption) copies it instead of encoding it again.
  JobPiece audio;
  std::vector<std::string> audioArgs;  // encodes it from the list; not run when it is reused
  std::vector<std::string> joinArgs;   // the pieces' video and that audio, copied into one file
  double fps = 30;
  std::int64_t totalFrames = 0;
  std::uint64_t totalMs = 0;        // the planned output length, the basis of the percent
  std::optional<SubtitleFile> ass;  // the document written beside the output
  std::vector<std::string> notes;   // what the job changed from the plan, one line each
};

// Fails for a quality without encoder settings, an unknown source length, or a plan that keeps
// nothing of the source. Differences from compileRender's graph, each on purpose:
// - a transition overlaps the last frames of the stretch before it and the first frames of the
//   one after it, never cut material, so each transition shortens the output by its length;
//   one longer than its stretches allow is shortened to fit (and noted);
// - stretches are clipped to the source's length, so a keep past its end adds no frozen frames;
// - a source without audio gets silence instead of failing;
// - an SDR source rendered to a PQ output has its colours converted (from the colours its file
//   states, or else those its frame size suggests, to BT.2020 and PQ, its white at 203 nits),
//   not only tagged; a source in PQ or HLG is left as it is.
// `reusable` holds the keys of pieces already made (the piece cache's): no run makes those, and
// the runs around them decode only what is left. The keys do not depend on it, so a caller can
// plan once without it, look the keys up, and plan again.
Result<RenderJobPlan> planRenderJob(const RenderRequest& request, const SourceFacts& facts,
                                    const JobPlacement& placement, const EngineOptions& options,
                                    const std::set<std::string>& reusable = {});

// Keyframe times from FFprobe's packet list in CSV form ("pts_time,flags" per line, flags with
// a K for a keyframe); lines without a time are skipped. Ascending.
std::vector<double> parseKeyframeTimes(std::string_view csv);

// Rewrites a compileRender argument list to the lossless test codecs the engine uses with
// EngineOptions::losslessTest, so the two can be compared frame by frame.
void useLosslessTestCodecs(std::vector<std::string>& args);

}  // namespace crovin
