#pragma once

#include <memory>
#include <string>

#include "crovin/plan.h"
#include "crovin/render_command.h"
#include "crovin/result.h"

namespace crovin {

struct AppState;

// The stretch of the edit a rendered preview shows: the output from `beforeMs` before the
// output time of `atMs` (a source time; in a cut, the first kept moment after it) to `afterMs`
// after it, kept inside the output. The result keeps exactly that stretch's source ranges;
// zooms, looks and captions stay on their source times, and transitions on boundaries inside
// the stretch stay on them.
EditPlan previewPlan(const EditPlan& plan, double sourceSec, double atMs, double beforeMs,
                     double afterMs);

// Starts rendering a preview of `request` (the export's own request) around `atMs`: through the
// same render engine as the export, at a small frame and with the fast encoder, into the player
// cache. Returns the file it will write. Its events are "preview-progress" {path, percent},
// "preview-done" {path} and "preview-error" {path, error}; a failed or cancelled preview leaves
// no file. The same preview asked again is done at once. A new preview cancels the one running.
Result<std::string> startPreviewRender(AppState& app, RenderRequest request, double atMs);

// Ends the preview being rendered, if any.
void cancelPreviewRender(AppState& app);

// Whether `path` is a preview this host rendered (a file of its own in the player cache).
bool isRenderedPreview(const std::string& path);

}  // namespace crovin
