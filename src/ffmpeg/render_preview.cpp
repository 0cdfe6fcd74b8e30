/*
 * Renders a few seconds of the edit around one moment, for a quick look. previewPlan turns the
 * full plan into a shorter one whose kept ranges cover just that stretch. startPreviewRender names
 * the file after the content of that plan, cancels the running preview, then either announces a
 * file already in the cache or hands the job to the export's engine. PreviewEvents sits between
 * the engine and the app's sink, so listeners hear of previews under names of their own. Progress
 * and cancelling go through app.previewRender, apart from the export's state.
 */
#include "ffmpeg/render_preview.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "crovin/timeline.h"
#include "ffmpeg/cancel.h"
#include "ffmpeg/piece_cache.h"
#include "ffmpeg/player_cache.h"
#include "ffmpeg/render_engine.h"
#include "lib/app_state.h"

namespace crovin {
namespace {

namespace fs = std::filesystem;

constexpr double kBeforeMs = 2000;
constexpr double kAfterMs = 3000;
constexpr int kFrameHeight = 360;
constexpr char kPrefix[] = "preview-";

// Passes the engine's events on under the preview's names, with the file they are about; a
// failed preview's file is removed before the failure is told.
class PreviewEvents : public EventSink {
 public:
  PreviewEvents(std::shared_ptr<EventSink> events, std::string path, std::string assPath)
      : events_(std::move(events)), path_(std::move(path)), assPath_(std::move(assPath)) {}

  void emit(const std::string& event, const nlohmann::json& payload) override {
    if (!events_) return;
    if (event == kRenderProgressEvent) {
      events_->emit("preview-progress", {{"path", path_}, {"percent", payload}});
    } else if (event == kRenderDoneEvent) {
      events_->emit("preview-done", {{"path", path_}});
    } else if (event == kRenderErrorEvent) {
      // A removal that fails, on a locked file say, must not throw here and keep the error event
      // from being sent.
      std::error_code ignored;
      fs::remove(fs::u8path(path_), ignored);
      fs::remove(fs::u8path(assPath_), ignored);
      events_->emit("preview-error", {{"path", path_}, {"error", payload}});
    }
  }

 private:
  std::shared_ptr<EventSink> events_;
  std::string path_;
  std::string assPath_;
};

// A segment without an end of its own runs to the end of the source.
double endOf(const Segment& segment, double sourceMs) {
  return segment.inEndMs ? *segment.inEndMs : sourceMs;
}

}  // namespace

EditPlan previewPlan(const EditPlan& plan, double sourceSec, double atMs, double beforeMs,
                     double afterMs) {
  const double sourceMs = sourceSec * 1000;
  const std::vector<Segment> segments = buildSegments(plan, sourceSec);
  double totalMs = 0;
  std::optional<double> outAt;
  for (const Segment& segment : segments) {
    const double end = endOf(segment, sourceMs);
    totalMs = segment.outStartMs + (end - segment.inStartMs);
    // The first segment that ends after atMs decides. Say the segments are 0-10 s and 20-30 s of
    // the source, starting at 0 and 10 s of the output: atMs 12000 lies in the cut, so max gives 0
    // and outAt is 10000, while 24000 would give 14000.
    if (!outAt && atMs < end) {
      outAt = segment.outStartMs + std::max(0.0, atMs - segment.inStartMs);
    }
  }
  // A moment past the last kept range falls back to the end of the output.
  const double at = outAt.value_or(totalMs);
  // The whole stretch when the output is long enough, moved inside it at either end.
  const double length = std::min(totalMs, beforeMs + afterMs);
  // Since length is at most totalMs, the upper bound is not below the lower one, as std::clamp
  // requires. In the example, 2 s before and 3 s after give 8000 to 13000; with `at` at 19000 the
  // stretch slides back to 15000 to 20000.
  const double from = std::clamp(at - beforeMs, 0.0, totalMs - length);
  const double to = from + length;

  EditPlan windowed = plan;
  windowed.steps.clear();
  std::string asset;
  for (const PlanStep& step : plan.steps) {
    if (step.range && asset.empty()) asset = step.range->mediaAssetId;
  }
  // Which of the windowed keeps each kept segment became.
  std::vector<std::optional<std::size_t>> becomes(segments.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    const double outEnd = segment.outStartMs + (endOf(segment, sourceMs) - segment.inStartMs);
    const double first = std::max(segment.outStartMs, from);
    const double last = std::min(outEnd, to);
    // Segments wholly outside the stretch give 0 or less and are skipped here too, along with
    // slivers under 1 ms.
    if (last - first < 1) continue;
    // Output times go back to source times by their distance from the segment's start: the example
    // keeps 8000-10000 and 20000-23000.
    windowed.steps.push_back(keepStep({asset, segment.inStartMs + (first - segment.outStartMs),
                                       segment.inStartMs + (last - segment.outStartMs)}));
    becomes[i] = kept++;
  }
  // The new keeps already leave out what was cut, and transitions have to wait until the new
  // boundaries are known.
  for (const PlanStep& step : plan.steps) {
    if (step.type != step_type::kKeep && step.type != step_type::kCut &&
        step.type != step_type::kTransition) {
      windowed.steps.push_back(step);
    }
  }
  const std::vector<Segment> windowedSegments = buildSegments(windowed, sourceSec);
  for (const auto& [boundary, point] : placeTransitions(plan, segments)) {
    // A boundary lies between its own segment and the next; if the stretch lost either, there is
    // no join left to put a transition on. Two surviving neighbours stay adjacent, so the new
    // boundary has the number of its left segment.
    if (boundary + 1 >= segments.size() || !becomes[boundary] || !becomes[boundary + 1]) continue;
    const std::size_t j = *becomes[boundary];
    const auto steps = transitionsAtBoundaries(windowedSegments, point.kind, point.durationMs);
    if (j < steps.size()) windowed.steps.push_back(steps[j]);
  }
  return windowed;
}

Result<std::string> startPreviewRender(AppState& app, RenderRequest request, double atMs) {
  using Started = Result<std::string>;
  if (!request.sourceDurationSec || !(*request.sourceDurationSec > 0)) {
    return Started::fail("cannot preview: the length of " + request.inputPath + " is unknown");
  }
  const auto cache = playerCache();
  if (!cache) return Started::fail("no cache folder for a preview");
  const std::string identity = sourceIdentity(request.inputPath);
  if (identity.empty()) return Started::fail("cannot read " + request.inputPath);

  request.plan = previewPlan(request.plan, *request.sourceDurationSec, atMs, kBeforeMs, kAfterMs);
  // A quick look: the fast encoder; the frame is made small by the engine's option below.
  request.render.proxy = true;
  // The export's own paths must stay out of the key, or the same preview asked with another target
  // would be rendered again. The real paths can be set only once the key is known.
  request.outputPath.clear();
  request.assPath.reset();
  // The height is added by hand because it travels in the engine's options, not in the request.
  const std::string key = playerCacheKey(identity + "\n" + toJson(request).dump() + "\n" +
                                         std::to_string(kFrameHeight));
  const std::string path = cache->file(kPrefix + key + ".mp4");
  const std::string assPath = cache->file(kPrefix + key + ".ass");
  request.outputPath = path;
  request.assPath = assPath;

  // Comes before the cache is asked, so even a preview that is ready at once ends the one running.
  cancelPreviewRender(app);
  AppState previewApp = app;
  previewApp.render = app.previewRender;
  previewApp.events = std::make_shared<PreviewEvents>(app.events, path, assPath);
  if (usePiece(path)) {
    // The done event goes out before the caller has the returned path.
    previewApp.events->emit(kRenderDoneEvent, nullptr);
    return Started::ok(path);
  }
  EngineJob job;
  job.request = std::move(request);
  job.options.frameHeight = kFrameHeight;
  const auto started = startEngineJob(previewApp, std::move(job));
  if (!started.ok()) return Started::fail(started.error());
  return Started::ok(path);
}

void cancelPreviewRender(AppState& app) { cancel_render(*app.previewRender); }

bool isRenderedPreview(const std::string& path) {
  const auto cache = playerCache();
  if (!cache) return false;
  std::error_code error;
  const fs::path file = fs::u8path(path);
  const std::string name = file.filename().u8string();
  if (name.rfind(kPrefix, 0) != 0 || file.extension() != ".mp4") return false;
  if (!fs::is_regular_file(file, error)) return false;
  // Compares the folders themselves, not their spelling, so a differently written path to the
  // cache still matches. An error counts as no.
  return fs::equivalent(file.parent_path(), fs::u8path(cache->folder), error) && !error;
}

}  // namespace crovin
