/*
 * Keeps one text in autosave.json inside a given folder: writeAutosave replaces or deletes it and
 * readAutosave returns it. Each read first clears out old temporary files, so leftovers do not
 * pile up.
 */
#include "lib/autosave.h"

#include <chrono>
#include <filesystem>

#include "platform/os.h"

namespace crovin {
namespace {

std::string autosavePath(const std::string& folder) { return folder + "/autosave.json"; }

// A writer killed mid-write leaves its temporary file beside the autosave. Those older than a
// minute belong to no running writer (a write takes well under that) and are removed.
void removeAbandonedTemporaries(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Taken from the file clock, so that it can be subtracted from last_write_time.
  const auto now = fs::file_time_type::clock::now();
  // A folder that does not exist yet only sets the error, and the loop has nothing to visit.
  for (const auto& entry : fs::directory_iterator(fs::u8path(folder), error)) {
    const std::string name = entry.path().filename().u8string();
    if (name.rfind("autosave.json.tmp-", 0) != 0) continue;
    const auto written = fs::last_write_time(entry.path(), error);
    // A file whose time cannot be read, perhaps because its writer has just renamed it, is left
    // alone.
    if (!error && now - written > std::chrono::minutes(1)) fs::remove(entry.path(), error);
  }
}

}  // namespace

Result<std::string> autosaveFolder() { return userDataFolder("com.crovin.desktop"); }

Result<std::optional<std::string>> readAutosave(const std::string& folder) {
  using Answer = Result<std::optional<std::string>>;
  removeAbandonedTemporaries(folder);
  const std::string path = autosavePath(folder);
  // No facts about the file means nothing is kept, which is an ordinary answer; a file that is
  // there but cannot be read is an error.
  if (!fileFacts(path).ok()) return Answer::ok(std::nullopt);
  auto text = readFileNoFollow(path);
  if (!text.ok()) return Answer::fail("could not read the autosave " + path + ": " + text.error());
  return Answer::ok(std::move(text.value()));
}

Result<Unit> writeAutosave(const std::string& folder, const std::optional<std::string>& content) {
  const std::string path = autosavePath(folder);
  const auto done = content ? replaceFileAtomically(path, *content) : removeFileIfPresent(path);
  if (!done.ok())
    return Result<Unit>::fail("could not write the autosave " + path + ": " + done.error());
  return done;
}

}  // namespace crovin
