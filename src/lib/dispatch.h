#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "crovin/result.h"
#include "lib/app_state.h"

namespace crovin {

// Runs one native command to its end on the calling thread: import_media, analyze_media,
// extract_audio, read_and_delete_temp_audio, run_plan, export_file, render_request,
// cancel_render, render_progress, and the commands that keep the edit: source_identity,
// read_autosave, write_autosave, take_opened_files. `args` is the page's argument record; the
// result is the command's JSON result or the exact error text for the page ("Command X not
// found", an argument error, or the command's own message).
Result<nlohmann::json> dispatchCommand(AppState& app, const std::string& name,
                                       const nlohmann::json& args);

}  // namespace crovin
