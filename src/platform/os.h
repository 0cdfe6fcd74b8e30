#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "crovin/result.h"

namespace crovin {

// The system's description of an error number, worded "<message> (os error N)".
std::string osErrorText(int code);

std::uint32_t currentProcessId();

// Whether a process with this id is running now (ours or another user's). Ids are reused, so
// "true" may be another program; "false" is certain.
bool processIsRunning(std::uint32_t pid);

// A variable of the environment, read afresh; none when unset or not valid Unicode. UTF-8.
std::optional<std::string> environmentVariable(const std::string& name);

// The folder that holds the running executable (UTF-8), when it can be determined.
std::optional<std::string> executableFolder();

// A folder only this user can open. POSIX: "crovin" in $XDG_RUNTIME_DIR when that is a private
// folder of ours; otherwise a 0700 folder of this process with an unpredictable name under the
// temporary folder, made on first use and removed at exit when empty. Windows: the per-user
// temporary folder itself. The error is a complete message.
Result<std::string> privateTempFolder();

// Reads a whole file without following a symbolic link at its last component. The error is the
// system's description ("<message> (os error N)").
Result<std::string> readFileNoFollow(const std::string& path);

// Creates the file, or truncates it, and writes `content` unchanged. Folders are not created.
// The error is the system's description.
Result<Unit> writeWholeFile(const std::string& path, const std::string& content);

// What the file system says about a file, following links. The error is the system's description.
struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t modifiedMs = 0;  // last modification, milliseconds since 1970 (UTC)
};
Result<FileFacts> fileFacts(const std::string& path);

// Reads at most `limit` bytes from the start of a file. The error is the system's description.
Result<std::string> readFileHead(const std::string& path, std::size_t limit);

// Replaces the file at `path` with `content` so that a crash or a kill at any moment leaves
// either the whole old file or the whole new one: the bytes go to a temporary file beside it,
// reach the disk, and the temporary file is renamed over the old one. The folder must exist.
Result<Unit> replaceFileAtomically(const std::string& path, const std::string& content);

// Deletes a file; a file that is already gone is no error.
Result<Unit> removeFileIfPresent(const std::string& path);

// The per-user folder where the application `appId` keeps its data, not created:
// $XDG_DATA_HOME/<appId> (else ~/.local/share/<appId>) on Linux, %LOCALAPPDATA%\<appId> on
// Windows. The error is a complete message.
Result<std::string> userDataPath(const std::string& appId);

// Creates the folder and its parents, and closes the folder itself to everyone but this user
// (mode 0700), also when it existed already. Windows: the folders in the user's profile are
// already the user's alone. The error is a complete message.
Result<Unit> makePrivateFolder(const std::string& path);

// Creates a new file that only this user may read (mode 0600 where modes exist) holding
// `content`, on the disk before this returns. An existing file is an error and left as it is.
// The error is the system's description.
Result<Unit> createPrivateFile(const std::string& path, const std::string& content);

// Limits an existing regular file to its owner (mode 0600 where modes exist); a missing file is
// not an error, anything but a regular file is. The error is a complete message.
Result<Unit> restrictToOwner(const std::string& path);

// Whether the path names a regular file (links followed) this process can open for reading.
bool isReadableFile(const std::string& path);

// The per-user folder where the application `appId` keeps its data, created if missing:
// $XDG_DATA_HOME/<appId> (else ~/.local/share/<appId>) on Linux, %LOCALAPPDATA%\<appId> on
// Windows. The web view keeps the page's storage in the same folder.
Result<std::string> userDataFolder(const std::string& appId);

// An exclusive lock on a file, held until the value is destroyed (or the process ends). Used to
// let only one of several processes of the user do something at a time.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend Result<FileLock> lockFileExclusive(const std::string& path);
  std::intptr_t handle_ = -1;
};

// Creates `path` if needed (mode 0600) and waits until this process holds its lock. The error
// is the system's description.
Result<FileLock> lockFileExclusive(const std::string& path);

// Takes the host's standard input for the caller and points the host's own standard input at
// the null device, so children that inherit it cannot read the caller's stream.
std::FILE* takeStandardInput();

}  // namespace crovin
