#include "lib/autosave.h"

#include <cerrno>

#include "platform/os.h"

namespace crovin {
namespace {

std::string autosavePath(const std::string& folder) { return folder + "/autosave.json"; }

}  // namespace

Result<std::string> autosaveFolder() { return userDataFolder("com.crovin.desktop"); }

Result<std::optional<std::string>> readAutosave(const std::string& folder) {
  using Answer = Result<std::optional<std::string>>;
  const std::string path = autosavePath(folder);
  if (!fileFacts(path).ok()) return Answer::ok(std::nullopt);
  auto text = read_file_no_follow(path);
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
