#include "ffmpeg/render_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ffmpeg/ffmpeg_run.h"
#include "ffmpeg/mov_frames.h"
#include "ffmpeg/piece_cache.h"
#include "ffmpeg/progress.h"
#include "ffmpeg/source_facts.h"
#include "platform/os.h"
#include "platform/process.h"

namespace crovin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kDefaultStallSec = 120;
// A run without progress counts as hung when FFmpeg used less than this share of one core
// meanwhile. Hung, it waits for frames that never come and uses next to nothing (well under the
// clock's 10 ms ticks over a second); starved on a machine with a load of 35 on 2 cores it still
// gets about 6 %, and most of a core when it spins.
constexpr double kIdleCpuShare = 0.02;
// A run that keeps using CPU without progress is ended after this many times the stall time:
// starved it progresses again well before, spinning it never does.
constexpr std::int64_t kBusyStallFactor = 5;
// The join copies the video and encodes the audio once: a small share of the job's work.
constexpr double kJoinShare = 0.05;

std::uint64_t setting(const char* name, std::uint64_t fallback) {
  const auto value = environmentVariable(name);
  if (!value || value->empty() || value->size() > 9) return fallback;
  std::uint64_t number = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return fallback;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

std::string uniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(currentProcessId()) + "-" + std::to_string(++counter);
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

std::optional<std::uint64_t> frameCount(std::string_view line) {
  static constexpr std::string_view kKey = "frame=";
  if (line.substr(0, kKey.size()) != kKey) return std::nullopt;
  std::uint64_t value = 0;
  bool any = false;
  for (char c : line.substr(kKey.size())) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return value;
}

// A file a run writes under a temporary name and renames once it is complete.
struct RunOutput {
  std::string writes;
  std::string finishTo;
  std::int64_t frames = 0;  // the video frames it must hold; 0: counted from the progress
};

// Why the engine ended a run that made no progress: FFmpeg idle (or its CPU time unreadable),
// or busy for much longer.
enum class Stall { none, idle, busy };

// One FFmpeg run of the job and what its thread reports back.
struct Run {
  std::vector<std::string> args;
  std::int64_t frames = 0;       // its output frames, the weight of its progress
  double progressUs = 0;         // the out_time that FFmpeg reports at its end
  std::int64_t firstFrames = 0;  // the frames its first output must count; 0: not checked
  double bytes = 0;              // what it may hold in memory
  std::vector<RunOutput> outputs;
  std::atomic<std::int64_t> outUs{0};
  std::atomic<std::int64_t> lastAdvanceMs{0};
  std::atomic<std::uint32_t> pid{0};
  std::atomic<bool> finished{false};
  Stall stall = Stall::none;
  // Where the CPU time of the stretch without progress now watched is counted from: when and
  // how much FFmpeg had used then (none when it could not be read). Only runAll's loop uses them.
  std::int64_t cpuMarkMs = 0;  // 0: not taken yet
  std::optional<std::chrono::microseconds> cpuMark;
  bool success = false;  // written by the run's thread before `finished`
  std::string message;
  std::thread thread;
};

struct Shared {
  std::mutex lock;
  std::condition_variable changed;
};

void emitQuietly(EventSink& events, const char* event, const nlohmann::json& payload) noexcept {
  try {
    events.emit(event, payload);
  } catch (...) {
  }
}

void executeRun(Run& run, RenderState& state, std::uint64_t cancelsAtStart, Shared& shared) {
  auto finish = [&](bool success, std::string message) {
    run.success = success;
    run.message = std::move(message);
    {
      std::lock_guard<std::mutex> lock(shared.lock);
      run.finished = true;
    }
    shared.changed.notify_all();
  };
  std::uint64_t frames = 0;
  FfmpegWatch watch;
  watch.started = [&](std::uint32_t pid) {
    run.pid = pid;
    state.addEngineRun(pid);
    // A cancel that came between the check before the start and the registration above.
    if (state.cancelCount() != cancelsAtStart) killProcess(pid);
  };
  watch.line = [&](std::string_view line) {
    if (const auto us = parseOutTime(line)) {
      if (static_cast<std::int64_t>(*us) > run.outUs) {
        run.outUs = static_cast<std::int64_t>(*us);
        run.lastAdvanceMs = nowMs();
      }
    } else if (const auto count = frameCount(line)) {
      if (*count > frames) {
        frames = *count;
        run.lastAdvanceMs = nowMs();
      }
    }
  };
  watch.ended = [&state](std::uint32_t pid) { state.removeEngineRun(pid); };
  // No transparent huge pages: see LaunchOptions.
  const auto exited = runFfmpeg(run.args, LaunchOptions{Stream::null, {}, {}, true}, watch);
  if (!exited.ok()) {
    finish(false, exited.error());
    return;
  }
  const std::string& reason = exited.value().reason;
  if (!exited.value().status.success) {
    std::string message = "render failed (ffmpeg exited " + exited.value().status.text + ")";
    if (!reason.empty()) message += ": " + reason;
    finish(false, std::move(message));
    return;
  }
  // FFmpeg can end with status 0 after a filter failed midway; a run must have written every
  // frame it was planned to, in each of its files.
  auto failShort = [&](std::int64_t wrote, std::int64_t planned) {
    std::string message = "render failed (ffmpeg wrote " + std::to_string(wrote) + " of " +
                          std::to_string(planned) + " frames)";
    if (!reason.empty()) message += ": " + reason;
    finish(false, std::move(message));
  };
  if (run.firstFrames > 0 && frames != static_cast<std::uint64_t>(run.firstFrames)) {
    return failShort(static_cast<std::int64_t>(frames), run.firstFrames);
  }
  for (const RunOutput& output : run.outputs) {
    if (output.frames == 0) continue;
    const std::int64_t wrote = movVideoFrames(output.writes).value_or(0);
    if (wrote != output.frames) return failShort(wrote, output.frames);
  }
  for (const RunOutput& output : run.outputs) {
    std::error_code error;
    fs::rename(fs::u8path(output.writes), fs::u8path(output.finishTo), error);
    if (error) {
      finish(false, "could not keep a rendered piece: " + error.message());
      return;
    }
  }
  finish(true, {});
}

// Emits render-progress whenever the whole percent rises, never 100 before the job succeeded.
class ProgressReport {
 public:
  ProgressReport(RenderState& state, EventSink& events) : state_(state), events_(events) {}
  void at(double fraction) {
    const double capped = std::min(std::max(fraction, 0.0), 0.99);
    const std::uint8_t percent = percentOf(static_cast<std::uint64_t>(capped * 1e6), 1000000);
    if (percent <= last_) return;
    last_ = percent;
    state_.setProgress(percent);
    emitQuietly(events_, kRenderProgressEvent, percent);
  }
  void done() {
    state_.setProgress(100);
    emitQuietly(events_, kRenderProgressEvent, 100);
  }

 private:
  RenderState& state_;
  EventSink& events_;
  std::uint8_t last_ = 0;
};

void removeQuietly(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove(fs::u8path(path), ignored);
}

struct RunOutcome {
  bool success = true;
  bool cancelled = false;
  std::string message;
};

std::optional<std::string> stallMessage(Stall stall, std::int64_t stallMs) {
  switch (stall) {
    case Stall::none:
      break;
    case Stall::idle:
      return "render stalled: ffmpeg made no progress for " + std::to_string(stallMs / 1000) +
             " s and was ended";
    case Stall::busy:
      return "render stalled: ffmpeg used CPU but made no progress for " +
             std::to_string(kBusyStallFactor * stallMs / 1000) + " s and was ended";
  }
  return std::nullopt;
}

// Ends a run whose progress has stood still for `stallMs` when FFmpeg used (next to) no CPU over
// that time, and one that kept using CPU without progress after kBusyStallFactor times as long.
// The CPU time is counted in windows of `stallMs` from the last progress seen; where it cannot
// be read, standing still is enough.
void endIfStalled(Run& run, std::int64_t now, std::int64_t stallMs) {
  if (run.stall != Stall::none || run.pid == 0) return;
  const std::int64_t lastAdvance = run.lastAdvanceMs;
  auto markHere = [&](std::optional<std::chrono::microseconds> used) {
    run.cpuMarkMs = now;
    run.cpuMark = used;
  };
  auto readCpu = [&]() -> std::optional<std::chrono::microseconds> {
    auto used = processCpuTime(run.pid);
    if (!used.ok()) return std::nullopt;
    return used.value();
  };
  if (run.cpuMarkMs == 0 || lastAdvance > run.cpuMarkMs) {
    markHere(readCpu());  // the first look, or progress since the last mark
    return;
  }
  const std::int64_t still = now - lastAdvance;
  const std::int64_t window = now - run.cpuMarkMs;
  if (still > kBusyStallFactor * stallMs) {
    run.stall = Stall::busy;
  } else if (still > stallMs && window >= stallMs) {
    const auto used = readCpu();
    const bool idle = !used || !run.cpuMark ||
                      static_cast<double>((*used - *run.cpuMark).count()) <
                          kIdleCpuShare * static_cast<double>(window) * 1000;
    if (idle) {
      run.stall = Stall::idle;
    } else {
      markHere(used);  // busy: the next window starts here
    }
  }
  if (run.stall != Stall::none) killProcess(run.pid);
}

// Runs `runs` at most `limit` at a time and, beyond the first, only as many as fit `memory`
// together, in the order of the list. Stops starting new ones at the first failure or a cancel,
// ends those still running, and waits for every one. `onProgress` is called while they run.
template <class OnProgress>
RunOutcome runAll(std::vector<std::unique_ptr<Run>>& runs, std::size_t limit, double memory,
                  RenderState& state, std::uint64_t cancels, std::int64_t stallMs,
                  OnProgress onProgress) {
  Shared shared;
  RunOutcome outcome;
  std::vector<bool> started(runs.size(), false);
  std::vector<Run*> running;
  for (;;) {
    for (auto it = running.begin(); it != running.end();) {
      Run& run = **it;
      if (!run.finished) {
        ++it;
        continue;
      }
      run.thread.join();
      // After a cancel the ended run's own failure is the message, as for a single run.
      if (!run.success && outcome.message.empty()) {
        outcome.success = false;
        outcome.message = stallMessage(run.stall, stallMs).value_or(run.message);
      }
      it = running.erase(it);
    }
    if (state.cancelCount() != cancels && !outcome.cancelled) {
      outcome.cancelled = true;
      outcome.success = false;
    }
    if (!outcome.success) {
      for (Run* run : running) {
        if (run->pid != 0) killProcess(run->pid);
      }
    }
    double held = 0;
    for (const Run* run : running) held += run->bytes;
    for (std::size_t next = 0; outcome.success && next < runs.size() && running.size() < limit;
         ++next) {
      if (started[next]) continue;
      if (!running.empty() && held + runs[next]->bytes > memory) break;
      Run& run = *runs[next];
      started[next] = true;
      held += run.bytes;
      run.lastAdvanceMs = nowMs();
      try {
        run.thread =
            std::thread(executeRun, std::ref(run), std::ref(state), cancels, std::ref(shared));
        running.push_back(&run);
      } catch (const std::system_error& error) {
        outcome.success = false;
        outcome.message = std::string("could not start a render run: ") + error.what();
      }
    }
    if (running.empty()) {
      if (outcome.cancelled && outcome.message.empty()) outcome.message = "render cancelled";
      break;
    }

    const std::int64_t now = nowMs();
    for (Run* run : running) endIfStalled(*run, now, stallMs);
    onProgress();
    std::unique_lock<std::mutex> lock(shared.lock);
    shared.changed.wait_for(lock, std::chrono::milliseconds(200), [&running] {
      return std::any_of(running.begin(), running.end(), [](Run* r) { return r->finished.load(); });
    });
  }
  return outcome;
}

// A hidden name in the target's own folder, so the final rename never crosses file systems.
std::string temporaryBeside(const std::string& target, const std::string& suffix) {
  const fs::path path = fs::u8path(target);
  const fs::path name = "." + path.filename().u8string() + "." + suffix + ".part";
  return (path.parent_path() / name).u8string();
}

// The process id in a job's own name for its files ("PID-N", see uniqueSuffix), when `name`
// is `prefix`, that suffix, then `ending`.
std::optional<std::uint32_t> ownerOf(const std::string& name, const std::string& prefix,
                                     const std::string& ending) {
  if (name.size() <= prefix.size() + ending.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - ending.size(), ending.size(), ending) != 0) {
    return std::nullopt;
  }
  const std::string suffix =
      name.substr(prefix.size(), name.size() - prefix.size() - ending.size());
  const std::size_t dash = suffix.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 9) return std::nullopt;
  std::uint32_t pid = 0;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = suffix[i];
    if (i == dash) continue;
    if (c < '0' || c > '9') return std::nullopt;
    if (i < dash) pid = pid * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return pid;
}

// Removes what jobs of processes that no longer run left in `folder` (a killed crovin-render
// or host never reaches its own clean-up): the entries whose owner `ownerOfName` finds.
// Returns whether the folder is empty afterwards.
template <class OwnerOfName>
bool removeLeftoversOfEndedJobs(const fs::path& folder, OwnerOfName ownerOfName) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return false;
  bool empty = true;
  for (const fs::directory_entry& entry : entries) {
    const std::optional<std::uint32_t> pid = ownerOfName(entry.path().filename().u8string());
    std::error_code ignored;
    if (pid && !processIsRunning(*pid) && !entry.is_symlink(ignored)) {
      fs::remove_all(entry.path(), ignored);
      if (!ignored) continue;
    }
    empty = false;
  }
  return empty;
}

// The leftovers of ended jobs beside this job's files: hidden partial outputs and subtitle
// files beside the target, partial pieces in the cache, and work folders in the private
// temporary folder. Where that folder is one of a process's own ("crovin-XXXXXX" under the
// temporary folder), the folders of ended processes hold their work folders: those go too,
// and such a folder itself once nothing else is in it.
void removeLeftoversOfEndedJobs(const RenderRequest& request, const std::string& pieceFolder,
                                const std::string& privateFolder) {
  auto named = [](const std::string& prefix, const std::string& ending) {
    return [prefix, ending](const std::string& name) { return ownerOf(name, prefix, ending); };
  };
  for (const std::optional<std::string>& target :
       {std::optional<std::string>(request.outputPath), request.assPath}) {
    if (!target) continue;
    const fs::path path = fs::u8path(*target);
    removeLeftoversOfEndedJobs(path.parent_path().empty() ? fs::path(".") : path.parent_path(),
                               named("." + path.filename().u8string() + ".", ".part"));
  }
  if (!pieceFolder.empty()) {
    removeLeftoversOfEndedJobs(fs::u8path(pieceFolder), [](const std::string& name) {
      const std::size_t mov = name.find(".mov.");
      if (mov == std::string::npos) return std::optional<std::uint32_t>();
      return ownerOf(name, name.substr(0, mov + 5), ".part");
    });
  }
  const fs::path own = fs::u8path(privateFolder);
  removeLeftoversOfEndedJobs(own, named("render-", ""));
  static const std::string kProcessFolder = "crovin-";
  const std::string ownName = own.filename().u8string();
  if (ownName.size() != kProcessFolder.size() + 6 || ownName.rfind(kProcessFolder, 0) != 0) return;
  std::error_code error;
  for (const fs::directory_entry& sibling : fs::directory_iterator(own.parent_path(), error)) {
    const std::string name = sibling.path().filename().u8string();
    std::error_code ignored;
    if (sibling.path() == own || name.size() != ownName.size() ||
        name.rfind(kProcessFolder, 0) != 0 || sibling.is_symlink(ignored) ||
        !sibling.is_directory(ignored)) {
      continue;
    }
    fs::directory_iterator probe(sibling.path(), ignored);
    if (ignored || probe == fs::directory_iterator()) continue;  // not ours, or just made
    if (removeLeftoversOfEndedJobs(sibling.path(), named("render-", ""))) {
      fs::remove(sibling.path(), ignored);
    }
  }
}

std::size_t runsAtOnce(const RenderRequest& request) {
  if (const std::uint64_t chosen = setting("CROVIN_RENDER_RUNS", 0)) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(chosen, 16));
  }
  // Two runs keep both cores busy through each run's start and its single-threaded decoding;
  // at 4K one encoder already fills the machine and two would double the memory.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const bool large = request.render.quality != "1080p";
  return large ? 1 : std::min<std::size_t>(2, cores);
}

// The cores shared out among the runs at once; a lone run keeps FFmpeg's own threads.
int runThreads(std::size_t atOnce) {
  if (atOnce < 2) return 0;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::max<std::size_t>(1, cores / atOnce));
}

}  // namespace

EngineOutcome runEngineJob(RenderState& state, EventSink& events, const EngineJob& job) {
  const RenderRequest& request = job.request;
  const std::time_t started = std::time(nullptr);
  const std::uint64_t cancels = state.cancelCount();
  const std::int64_t stallMs =
      static_cast<std::int64_t>(setting("CROVIN_RENDER_STALL_SEC", kDefaultStallSec)) * 1000;
  EngineOutcome outcome;
  ProgressReport progress(state, events);
  const std::string suffix = uniqueSuffix();
  std::string workFolder;
  std::vector<std::string> leftovers;  // partial files to remove unless renamed away
  PieceCacheSettings cache;

  auto fail = [&](std::string message) {
    outcome.success = false;
    outcome.message = std::move(message);
  };

  [&] {
    auto facts = probeSourceFacts(request.inputPath);
    if (!facts.ok()) return fail(facts.error());
    cache = pieceCacheSettings();
    auto temp = privateTempFolder();
    if (!temp.ok()) return fail(temp.error());
    removeLeftoversOfEndedJobs(request, cache.folder, temp.value());
    workFolder = (fs::u8path(temp.value()) / ("render-" + suffix)).u8string();
    std::error_code error;
    fs::create_directories(fs::u8path(workFolder), error);
    if (error) return fail("could not make a work folder: " + error.message());

    JobPlacement placement;
    placement.pieceFolder = cache.folder.empty() ? workFolder : cache.folder;
    placement.workFolder = workFolder;
    placement.outputTemporary = temporaryBeside(request.outputPath, suffix);
    placement.keySalt = sourceIdentity(request.inputPath) + "\n" + ffmpegVersion();
    const std::size_t atOnce = runsAtOnce(request);
    EngineOptions options = job.options;
    options.runThreads = runThreads(atOnce);
    options.runsAtOnce = static_cast<int>(atOnce);
    auto planned = planRenderJob(request, facts.value(), placement, options);
    if (!planned.ok()) return fail(planned.error());
    // Planned again without what the cache holds, so the runs decode only what is left.
    std::set<std::string> cached;
    for (const JobPiece& piece : planned.value().pieces) {
      if (usePiece(piece.path)) cached.insert(piece.key);
    }
    if (usePiece(planned.value().audio.path)) cached.insert(planned.value().audio.key);
    if (!cached.empty()) {
      planned = planRenderJob(request, facts.value(), placement, options, cached);
      if (!planned.ok()) return fail(planned.error());
    }
    const RenderJobPlan& plan = planned.value();
    outcome.notes = plan.notes;
    outcome.pieces = plan.pieces.size();
    outcome.audioReused = plan.audio.reused;
    outcome.reused = static_cast<std::size_t>(std::count_if(
        plan.pieces.begin(), plan.pieces.end(), [](const JobPiece& p) { return p.reused; }));

    std::vector<std::unique_ptr<Run>> runs;
    std::int64_t madeFrames = 0;
    for (const JobRun& planRun : plan.runs) {
      auto run = std::make_unique<Run>();
      run->args = planRun.args;
      // FFmpeg's progress counts the frames of a run's first output: a lone piece is counted
      // so; the pieces of a run that writes several, from their files' index afterwards.
      const bool several = planRun.pieces.size() > 1;
      if (!several) run->firstFrames = planRun.frames;
      for (std::size_t index : planRun.pieces) {
        const JobPiece& piece = plan.pieces[index];
        if (piece.subtitles) {
          auto written = writeWholeFile(piece.subtitles->path, piece.subtitles->content);
          if (!written.ok()) return fail("could not write captions: " + written.error());
        }
        RunOutput output{piece.path + "." + suffix + ".part", piece.path,
                         several ? piece.frames : 0};
        std::replace(run->args.begin(), run->args.end(), piece.path, output.writes);
        leftovers.push_back(output.writes);
        run->outputs.push_back(std::move(output));
      }
      run->frames = planRun.frames;
      run->progressUs = std::max(1.0, planRun.progressMs * 1000);
      run->bytes = planRun.bytes;
      madeFrames += planRun.frames;
      runs.push_back(std::move(run));
    }
    // Pieces from the cache, and a piece kept twice, are done from the start.
    const std::int64_t doneFrames = plan.totalFrames - madeFrames;

    const double totalFrames = static_cast<double>(std::max<std::int64_t>(1, plan.totalFrames));
    auto piecesDone = [&] {
      double frames = static_cast<double>(doneFrames);
      for (const auto& run : runs) {
        const double share = std::min(1.0, static_cast<double>(run->outUs) / run->progressUs);
        frames += static_cast<double>(run->frames) * (run->finished && run->success ? 1 : share);
      }
      return frames / totalFrames;
    };
    progress.at((1 - kJoinShare) * piecesDone());
    const RunOutcome pieces = runAll(runs, atOnce, plan.memoryBudget, state, cancels, stallMs,
                                     [&] { progress.at((1 - kJoinShare) * piecesDone()); });
    if (!pieces.success) {
      outcome.cancelled = pieces.cancelled;
      return fail(pieces.message);
    }

    auto listed = writeWholeFile(plan.joinListPath, plan.joinList);
    if (!listed.ok()) return fail("could not write the list of pieces: " + listed.error());
    // The audio is encoded once from all the pieces, unless the same samples were encoded
    // before; then the join copies it beside the pieces' video. Of the join's share of the
    // progress, encoding the audio is most.
    constexpr double kAudioShare = 0.8;
    const double totalUs = std::max(1.0, static_cast<double>(plan.totalMs) * 1000);
    if (!plan.audio.reused) {
      std::vector<std::unique_ptr<Run>> audio;
      audio.push_back(std::make_unique<Run>());
      audio[0]->args = plan.audioArgs;
      RunOutput output{plan.audio.path + "." + suffix + ".part", plan.audio.path, 0};
      audio[0]->args.back() = output.writes;
      leftovers.push_back(output.writes);
      audio[0]->outputs.push_back(std::move(output));
      const RunOutcome encoded = runAll(audio, 1, 0, state, cancels, stallMs, [&] {
        const double share = static_cast<double>(audio[0]->outUs) / totalUs;
        progress.at(1 - kJoinShare + kJoinShare * kAudioShare * std::min(1.0, share));
      });
      if (!encoded.success) {
        outcome.cancelled = encoded.cancelled;
        return fail(encoded.message);
      }
    }
    const double joinFrom = 1 - kJoinShare * (plan.audio.reused ? 1 : 1 - kAudioShare);
    std::vector<std::unique_ptr<Run>> join;
    join.push_back(std::make_unique<Run>());
    join[0]->args = plan.joinArgs;
    join[0]->frames = plan.totalFrames;
    join[0]->firstFrames = plan.totalFrames;
    leftovers.push_back(placement.outputTemporary);
    const RunOutcome joined = runAll(join, 1, 0, state, cancels, stallMs, [&] {
      const double share = static_cast<double>(join[0]->outUs) / totalUs;
      progress.at(joinFrom + (1 - joinFrom) * std::min(1.0, share));
    });
    if (!joined.success) {
      outcome.cancelled = joined.cancelled;
      return fail(joined.message);
    }

    // Only now does anything at the user's paths change: the subtitle file, then the video.
    if (plan.ass) {
      const std::string assTemporary = temporaryBeside(plan.ass->path, suffix);
      leftovers.push_back(assTemporary);
      auto written = writeWholeFile(assTemporary, plan.ass->content);
      if (!written.ok()) return fail("could not write captions: " + written.error());
      fs::rename(fs::u8path(assTemporary), fs::u8path(plan.ass->path), error);
      if (error) return fail("could not write captions: " + error.message());
    }
    fs::rename(fs::u8path(placement.outputTemporary), fs::u8path(request.outputPath), error);
    if (error) return fail("could not write " + request.outputPath + ": " + error.message());
    outcome.success = true;
  }();

  for (const std::string& path : leftovers) removeQuietly(path);
  if (!workFolder.empty()) {
    std::error_code ignored;
    fs::remove_all(fs::u8path(workFolder), ignored);
  }
  trimPieceCache(cache, started);

  if (outcome.success) {
    progress.done();
    emitQuietly(events, kRenderDoneEvent, nullptr);
  } else {
    emitQuietly(events, kRenderErrorEvent, outcome.message);
  }
  return outcome;
}

Result<Unit> startEngineJob(AppState& app, EngineJob job) {
  return startRenderWorker(app, [job = std::move(job)](RenderState& state, EventSink& events) {
    runEngineJob(state, events, job);
  });
}

}  // namespace crovin
