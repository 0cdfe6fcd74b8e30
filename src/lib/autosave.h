#pragma once

#include <optional>
#include <string>

#include "crovin/result.h"

namespace crovin {

// The edit of a user who works without a project is kept in one file of the per-user data
// folder, so that after a crash or a close the editor can offer it back. The page decides what
// the text holds; the host only keeps it safe.

// The kept text, or none when nothing is kept.
Result<std::optional<std::string>> readAutosave(const std::string& folder);

// Replaces the kept text atomically (a kill at any moment leaves the previous text or the new
// one, never a torn file); none deletes it.
Result<Unit> writeAutosave(const std::string& folder, const std::optional<std::string>& content);

// The folder the app keeps its autosave in: the per-user data folder of com.crovin.desktop.
Result<std::string> autosaveFolder();

}  // namespace crovin
