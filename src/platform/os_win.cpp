/*
 * Provides the same services as the POSIX version through Win32 calls. Paths and names come in as
 * UTF-8, are widened for the W functions, and are narrowed again on the way out. Failures carry
 * the GetLastError code, read before CloseHandle can change it, and osErrorText words it. Where
 * the POSIX side sets file modes, this one relies on the permissions of the user's profile. A
 * FileLock owns an open handle, and closing that handle ends the lock.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/os.h"
#include "platform/win_text.h"

namespace crovin {

std::string osErrorText(int code) {
  wchar_t* message = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `message`, hence
  // the odd cast; the text must be freed with LocalFree. IGNORE_INSERTS leaves placeholders such
  // as %1 alone, as no arguments are passed for them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length ? std::wstring(message, length) : std::wstring();
  if (message) ::LocalFree(message);
  // System messages end in a line break, which would split the sentence. On an English system code
  // 2 becomes "The system cannot find the file specified. (os error 2)".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  std::string result = text.empty() ? "Unknown error" : narrow(text);
  return result + " (os error " + std::to_string(code) + ")";
}

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

bool processIsRunning(std::uint32_t pid) {
  if (pid == 0) return false;
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // Access denied: it exists, under another user.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // Opening succeeds even for a process that has ended while someone still holds a handle to it,
  // so the exit code has to tell the two apart.
  const bool running = ::GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

std::optional<std::string> environmentVariable(const std::string& name) {
  const std::wstring wideName = widen(name);
  // Asked with no buffer, the call returns the size including the final null; the second call
  // returns the length without it. For "abc" that is 4 and then 3. An empty variable gives 1 and
  // then 0, and so an empty string.
  const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  // The value grew between the two calls and did not fit.
  if (got >= needed) return std::nullopt;
  value.resize(got);
  // Windows permits unpaired surrogates in a variable; they have no UTF-8 form, so such a value
  // counts as none.
  if (!isValidUtf16(value)) return std::nullopt;
  return narrow(value);
}

std::optional<std::string> executableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return std::nullopt;
    // A result equal to the buffer's size means the path was cut off, so the buffer doubles, from
    // 260 to 520 and on, until there is room to spare.
    if (got < path.size()) {
      path.resize(got);
      break;
    }
    path.resize(path.size() * 2);
  }
  return narrow(std::filesystem::path(path).parent_path().wstring());
}

// %TEMP% is already private to the user on Windows.
Result<std::string> privateTempFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD got = ::GetTempPathW(MAX_PATH + 2, buffer);
  if (got == 0) {
    return Result<std::string>::fail("could not find the temporary folder: " +
                                     osErrorText(static_cast<int>(::GetLastError())));
  }
  // GetTempPathW ends the path with a backslash, which is removed so callers can add their own.
  // Three characters are kept because "C:\" is a root, while "C:" means the current folder of that
  // drive.
  std::wstring folder(buffer, got);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return Result<std::string>::ok(narrow(folder));
}

Result<std::string> readFileNoFollow(const std::string& path) {
  // Sharing only for reading means the open fails while another program has the file open for
  // writing, and none can start writing during the read.
  const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Result<std::string>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  // Opened as the link itself: a link at the name is refused rather than read through.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(file);
    // No system call failed here, so the code is chosen by hand; it plays the part of ELOOP on
    // POSIX.
    return Result<std::string>::fail(osErrorText(ERROR_CANT_RESOLVE_FILENAME));
  }
  std::string bytes;
  LARGE_INTEGER size{};
  // Only a hint to avoid regrowing; the loop below decides where the file ends.
  if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    bytes.reserve(static_cast<size_t>(size.QuadPart));
  }
  std::vector<char> buffer(65536);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      const DWORD code = ::GetLastError();
      ::CloseHandle(file);
      return Result<std::string>::fail(osErrorText(static_cast<int>(code)));
    }
    // For a file, success with zero bytes means the end was reached.
    if (got == 0) break;
    bytes.append(buffer.data(), got);
  }
  ::CloseHandle(file);
  return Result<std::string>::ok(std::move(bytes));
}

namespace {

// Writes every byte of `content`: 0, or the error code of the write that failed.
DWORD writeAll(HANDLE file, const std::string& content) {
  size_t written = 0;
  while (written < content.size()) {
    // WriteFile takes a 32-bit count, so a large content goes out in pieces of at most 1 GiB: 2.5
    // GiB takes three calls. Without the cap a remainder of exactly 4 GiB would be cast to 0 and
    // the loop would not advance.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - written, 1u << 30));
    DWORD count = 0;
    if (!::WriteFile(file, content.data() + written, chunk, &count, nullptr)) {
      return ::GetLastError();
    }
    written += count;
  }
  return 0;
}

}  // namespace

Result<Unit> writeWholeFile(const std::string& path, const std::string& content) {
  // CREATE_ALWAYS empties an existing file at once, so a write that fails later leaves it
  // incomplete. Others may read the file meanwhile, but not write to it.
  const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Result<Unit>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  if (const DWORD code = writeAll(file, content)) {
    ::CloseHandle(file);
    return Result<Unit>::fail(osErrorText(static_cast<int>(code)));
  }
  ::CloseHandle(file);
  return Result<Unit>::ok(Unit{});
}

Result<FileFacts> fileFacts(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return Result<FileFacts>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  FileFacts facts;
  // The size comes in two 32-bit halves; a high half of 1 and a low half of 5 make 4294967301. The
  // cast must come before the shift, or the high half would be lost.
  facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // One second after the start of 1970 is 116444736010000000 ticks; divided by 10000 and less the
  // offset, that is 1000 ms.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  // FILETIME counts 100 ns steps from 1601; 11644473600 s lie between 1601 and 1970.
  facts.modifiedMs = static_cast<std::int64_t>(ticks / 10000) - 11644473600000LL;
  return Result<FileFacts>::ok(facts);
}

Result<std::string> readFileHead(const std::string& path, std::size_t limit) {
  // All three kinds of sharing are allowed, so a file that another program has open for writing
  // can still be read, and that program may rename or delete it meanwhile.
  const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Result<std::string>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    DWORD count = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(limit - got, 1u << 30));
    if (!::ReadFile(file, bytes.data() + got, chunk, &count, nullptr)) {
      const DWORD code = ::GetLastError();
      ::CloseHandle(file);
      return Result<std::string>::fail(osErrorText(static_cast<int>(code)));
    }
    if (count == 0) break;
    got += count;
  }
  ::CloseHandle(file);
  // A file shorter than `limit` leaves unused zero bytes at the end, which are dropped here.
  bytes.resize(got);
  return Result<std::string>::ok(std::move(bytes));
}

Result<Unit> replaceFileAtomically(const std::string& path, const std::string& content) {
  // The temporary file goes in the target's own folder, so the move stays on one volume. The
  // process id keeps processes apart; calls for the same path within one process must not overlap.
  const std::wstring temporary = widen(path + ".tmp-" + std::to_string(currentProcessId()));
  // Nobody else can open the file while it is being written. CREATE_ALWAYS takes over one left by
  // a process that was killed and had the same id.
  const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Result<Unit>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  auto failWith = [&](DWORD code) {
    ::CloseHandle(file);
    ::DeleteFileW(temporary.c_str());
    return Result<Unit>::fail(osErrorText(static_cast<int>(code)));
  };
  if (const DWORD code = writeAll(file, content)) return failWith(code);
  // The data must reach the disk before the move, or a power cut could leave the final name on an
  // incomplete file.
  if (!::FlushFileBuffers(file)) return failWith(::GetLastError());
  ::CloseHandle(file);
  // The handle is closed first because it shares nothing, not even deletion, which would make the
  // move fail. WRITE_THROUGH waits until the move itself is on the disk, so no separate step for
  // the folder follows, as it does on POSIX.
  if (!::MoveFileExW(temporary.c_str(), widen(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    return Result<Unit>::fail(osErrorText(static_cast<int>(code)));
  }
  return Result<Unit>::ok(Unit{});
}

Result<Unit> removeFileIfPresent(const std::string& path) {
  if (!::DeleteFileW(widen(path).c_str())) {
    const DWORD code = ::GetLastError();
    // A missing parent folder also means the file is gone; POSIX reports both cases as ENOENT.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      return Result<Unit>::fail(osErrorText(static_cast<int>(code)));
    }
  }
  return Result<Unit>::ok(Unit{});
}

Result<std::string> userDataPath(const std::string& appId) {
  const auto local = environmentVariable("LOCALAPPDATA");
  if (!local || local->empty()) {
    return Result<std::string>::fail("could not find the data folder: LOCALAPPDATA is not set");
  }
  return Result<std::string>::ok(*local + "\\" + appId);
}

Result<Unit> makePrivateFolder(const std::string& path) {
  // The user's profile, where these folders live, is already closed to other users.
  std::error_code error;
  // u8path reads the bytes as UTF-8; a path built from the plain string would use the system's
  // code page and garble other letters.
  const auto folder = std::filesystem::u8path(path);
  std::filesystem::create_directories(folder, error);
  if (error) {
    return Result<Unit>::fail("could not make the folder " + path + ": " +
                              osErrorText(error.value()));
  }
  // Also false when the query itself fails, so that case gets the same message.
  if (!std::filesystem::is_directory(folder, error)) {
    return Result<Unit>::fail("could not make the folder " + path + ": not a folder");
  }
  return Result<Unit>::ok(Unit{});
}

Result<Unit> createPrivateFile(const std::string& path, const std::string& content) {
  // CREATE_NEW fails if the name exists, and leaves that file untouched.
  const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Result<Unit>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  if (const DWORD code = writeAll(file, content)) {
    ::CloseHandle(file);
    return Result<Unit>::fail(osErrorText(static_cast<int>(code)));
  }
  // The flush error is read before CloseHandle can replace it, and returned once the handle is
  // closed.
  const DWORD flushed = ::FlushFileBuffers(file) ? 0 : ::GetLastError();
  ::CloseHandle(file);
  if (flushed != 0) return Result<Unit>::fail(osErrorText(static_cast<int>(flushed)));
  return Result<Unit>::ok(Unit{});
}

// Files in the user's profile are the user's alone already.
Result<Unit> restrictToOwner(const std::string&) { return Result<Unit>::ok(Unit{}); }

bool isReadableFile(const std::string& path) {
  // Really opening the file lets the system apply its access rules, instead of working them out
  // here. The full sharing flags keep this brief open from failing just because another program is
  // using the file.
  const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, so what opens is a file.
  if (file == INVALID_HANDLE_VALUE) return false;
  // Device names such as NUL open as well, but are not of the disk type.
  const bool regular = ::GetFileType(file) == FILE_TYPE_DISK;
  ::CloseHandle(file);
  return regular;
}

Result<std::string> userDataFolder(const std::string& appId) {
  const auto path = userDataPath(appId);
  if (!path.ok()) return path;
  const std::string& folder = path.value();
  // Creates one level only, so the folder named by LOCALAPPDATA must exist already.
  if (!::CreateDirectoryW(widen(folder).c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return Result<std::string>::fail("could not create the data folder " + folder + ": " +
                                     osErrorText(static_cast<int>(::GetLastError())));
  }
  return Result<std::string>::ok(folder);
}

std::FILE* takeStandardInput() {
  // Call this before anything reads from stdin, because bytes already buffered there stay behind.
  const int own = ::_dup(0);
  if (own < 0) return stdin;
  const int nullFd = ::_open("NUL", _O_RDONLY | _O_BINARY);
  // The C runtime's descriptor 0 and the Win32 standard handle are kept separately, so both are
  // pointed at NUL; a child started through Win32 receives the latter.
  if (nullFd >= 0) {
    ::_dup2(nullFd, 0);
    ::_close(nullFd);
    ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(0)));
  }
  // Binary mode keeps the stream's bytes as they are: no CR LF translation, and Ctrl+Z does not
  // end the input.
  std::FILE* stream = ::_fdopen(own, "rb");
  return stream ? stream : stdin;
}

// -1 is the value of INVALID_HANDLE_VALUE and marks an object that owns nothing, so only the new
// owner closes the handle.
FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up before the other is taken over.
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));  // releases the lock
}

Result<FileLock> lockFileExclusive(const std::string& path) {
  // Others must be able to open the file while it is locked, so that they wait in LockFileEx
  // instead of failing here with a sharing violation. OPEN_ALWAYS keeps any existing content.
  const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Result<FileLock>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  // The zeroed structure starts the range at offset 0, and the two MAXDWORD halves stretch it over
  // practically any size. A range may lie beyond the end, so an empty file can be locked too.
  // Without the fail-immediately flag the call waits for its turn.
  OVERLAPPED at{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    return Result<FileLock>::fail(osErrorText(static_cast<int>(error)));
  }
  FileLock lock;
  // From here on `lock` owns the handle, and the move into the result passes that ownership on.
  lock.handle_ = reinterpret_cast<std::intptr_t>(file);
  return Result<FileLock>::ok(std::move(lock));
}

}  // namespace crovin
