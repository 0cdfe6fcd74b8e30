/*
 * Provides the process, environment, file and locking services on Linux, mostly by direct system
 * calls. File functions open, use and close their own descriptor, and turn a failed call into text
 * through osErrorText; the error number is saved before any clean-up call, since that may
 * overwrite errno. Descriptors are opened close-on-exec so that child processes do not inherit
 * them. The state shared between calls is the temporary folder made for this process, guarded by a
 * mutex and removed by an exit handler. A file lock lives as long as the descriptor its FileLock
 * owns.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "lib/utf8.h"
#include "platform/os.h"

namespace crovin {

// Code 2, for example, gives "No such file or directory (os error 2)" in the default locale.
std::string osErrorText(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not live in `buffer`.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

bool processIsRunning(std::uint32_t pid) {
  // To kill(), 0 means the caller's own process group and a negative number means a group or
  // everyone, so ids that would turn negative in the cast are refused first.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
  // Signal 0 only checks; EPERM means it exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // utf8Error returns a value when the text is bad, so a set result means "none" here. A variable
  // set to nothing comes back as an empty string, which callers must test for themselves.
  if (value == nullptr || utf8Error(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> executableFolder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return std::nullopt;
  return executable.parent_path().string();
}

namespace {

// A folder that is ours, a real folder (not a link) and closed to everyone else.
bool isPrivateFolder(const std::string& folder) {
  // lstat looks at a link itself, so a link to a folder fails S_ISDIR. Mode 0700 passes and 0750
  // does not. An empty or missing path gives false, which privateTempFolder relies on before it
  // has made a folder.
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// "crovin" in the user's runtime folder, which the system makes for this user alone, so nobody
// else can take the name first.
std::optional<std::string> runtimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/' || !isPrivateFolder(runtime)) return std::nullopt;
  const std::string folder = std::string(runtime) + "/crovin";
  // EEXIST is the normal case after an earlier run; the check that follows decides whether what is
  // there can be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!isPrivateFolder(folder)) return std::nullopt;
  return folder;
}

// Guards both strings below, which change together; the exit handler takes it too.
std::mutex freshFolderLock;
std::string freshFolderBase;  // the temporary folder the fresh folder was made in
std::string freshFolder;      // empty until one is made

void removeFreshFolder() {
  std::lock_guard<std::mutex> lock(freshFolderLock);
  // Only an empty folder goes; anything still in it was left on purpose.
  if (!freshFolder.empty()) ::rmdir(freshFolder.c_str());
}

}  // namespace

Result<std::string> privateTempFolder() {
  if (auto runtime = runtimeFolder()) return Result<std::string>::ok(*runtime);

  // Otherwise a folder of this process under the temporary folder with a name nobody can guess
  // or take first: a fixed per-user name in a shared, sticky /tmp could be made by another user
  // and then never removed.
  std::error_code error;
  const auto temp = std::filesystem::temp_directory_path(error);
  const std::string base = error ? std::string("/tmp") : temp.string();
  std::lock_guard<std::mutex> lock(freshFolderLock);
  // The folder is reused only while the temporary folder is the same and the folder still passes
  // the privacy test. If it was deleted, or TMPDIR changed, a new one is made.
  if (freshFolderBase == base && isPrivateFolder(freshFolder)) {
    return Result<std::string>::ok(freshFolder);
  }
  // mkdtemp replaces the six X in place and creates the folder with mode 0700, so `pattern` holds
  // the real name afterwards.
  std::string pattern = base + "/crovin-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Result<std::string>::fail("could not make a private folder in " + base + ": " +
                                     osErrorText(errno));
  }
  // A function static registers the handler once, however many folders are made; the handler reads
  // the name current at exit.
  static const bool cleanupRegistered = std::atexit(removeFreshFolder) == 0;
  (void)cleanupRegistered;
  // The previous folder is given up here, since only one name is remembered; rmdir leaves it alone
  // if it still holds something.
  if (!freshFolder.empty()) ::rmdir(freshFolder.c_str());
  freshFolderBase = base;
  freshFolder = pattern;
  return Result<std::string>::ok(freshFolder);
}

Result<std::string> readFileNoFollow(const std::string& path) {
  // With O_NOFOLLOW a link as the last component makes open fail with ELOOP; links among the
  // parent folders are still followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Result<std::string>::fail(osErrorText(errno));
  std::string bytes;
  struct stat info {};
  // The size is only a hint for the reservation. Reading goes on until read returns 0, so files
  // that grow, or report size 0 as those in /proc do, are read as well.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      const int code = errno;
      ::close(fd);
      return Result<std::string>::fail(osErrorText(code));
    }
  }
  ::close(fd);
  return Result<std::string>::ok(std::move(bytes));
}

namespace {

// Writes every byte of `content`: 0, or the error number of the write that failed.
int writeAll(int fd, const std::string& content) {
  // write may take only part of the data: if 10 bytes are asked for and 4 taken, the next round
  // offers the remaining 6.
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

}  // namespace

Result<Unit> writeWholeFile(const std::string& path, const std::string& content) {
  // The umask narrows 0666, as for any ordinary file. The old content is gone as soon as this
  // succeeds, so a later failure leaves a shortened file; replaceFileAtomically avoids that.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Result<Unit>::fail(osErrorText(errno));
  if (const int code = writeAll(fd, content)) {
    ::close(fd);
    return Result<Unit>::fail(osErrorText(code));
  }
  // Some file systems report a failed write only at close, so its result counts.
  if (::close(fd) != 0) return Result<Unit>::fail(osErrorText(errno));
  return Result<Unit>::ok(Unit{});
}

Result<FileFacts> fileFacts(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Result<FileFacts>::fail(osErrorText(errno));
  FileFacts facts;
  facts.size = static_cast<std::uint64_t>(info.st_size);
  // Fractions of a millisecond are cut off: 5 s and 250999999 ns give 5250.
  facts.modifiedMs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 +
                     static_cast<std::int64_t>(info.st_mtim.tv_nsec / 1000000);
  return Result<FileFacts>::ok(facts);
}

Result<std::string> readFileHead(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<std::string>::fail(osErrorText(errno));
  // The whole `limit` is allocated up front, whatever the file's size, and cut to the bytes read
  // at the end.
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t count = ::read(fd, bytes.data() + got, limit - got);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return Result<std::string>::fail(osErrorText(code));
    }
    got += static_cast<std::size_t>(count);
  }
  ::close(fd);
  bytes.resize(got);
  return Result<std::string>::ok(std::move(bytes));
}

Result<Unit> replaceFileAtomically(const std::string& path, const std::string& content) {
  // The temporary file sits beside the target because rename is atomic only within one file
  // system. The process id keeps processes apart; calls for the same path within one process share
  // the name and must not overlap.
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Result<Unit>::fail(osErrorText(errno));
  auto failWith = [&](int code) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return Result<Unit>::fail(osErrorText(code));
  };
  if (const int code = writeAll(fd, content)) return failWith(code);
  // The bytes must be on the disk before the name points at them, or a power cut after the
  // rename could leave an empty file under the old name.
  if (::fsync(fd) != 0) return failWith(errno);
  // failWith does not fit here: it would close the descriptor a second time, and another thread
  // may have been given that number meanwhile.
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return Result<Unit>::fail(osErrorText(code));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return Result<Unit>::fail(osErrorText(code));
  }
  // The rename itself lives in the folder: sync it too (best effort).
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // The new content is already in place, so a failure from here on is not reported. A bare file
  // name has no parent part, hence ".".
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Result<Unit>::ok(Unit{});
}

Result<Unit> removeFileIfPresent(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Result<Unit>::fail(osErrorText(errno));
  return Result<Unit>::ok(Unit{});
}

Result<std::string> userDataPath(const std::string& appId) {
  const auto xdg = environmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, since it would depend on the current folder, and HOME is
  // used instead.
  if (xdg && !xdg->empty() && (*xdg)[0] == '/') return Result<std::string>::ok(*xdg + "/" + appId);
  const auto home = environmentVariable("HOME");
  if (!home || home->empty()) {
    return Result<std::string>::fail("could not find the data folder: HOME is not set");
  }
  return Result<std::string>::ok(*home + "/.local/share/" + appId);
}

Result<Unit> makePrivateFolder(const std::string& path) {
  const auto failure = [&path](int code) {
    return Result<Unit>::fail("could not make the folder " + path + ": " + osErrorText(code));
  };
  // Each missing parent is made 0700 too: nobody else ever sees inside what this creates.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    // For "/a/b" the rounds make "/a" and then "/a/b"; the search starts at 1 to skip the root's
    // slash. An empty path makes nothing and fails at stat below.
    const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return failure(errno);
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failure(errno);
  if (!S_ISDIR(info.st_mode)) return failure(ENOTDIR);
  // Only the last folder is tightened; parents that already existed keep their mode.
  if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return failure(errno);
  return Result<Unit>::ok(Unit{});
}

Result<Unit> createPrivateFile(const std::string& path, const std::string& content) {
  // O_EXCL makes creation fail with EEXIST if the name is taken, even by a dangling link, so
  // nothing is overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Result<Unit>::fail(osErrorText(errno));
  if (const int code = writeAll(fd, content)) {
    ::close(fd);
    return Result<Unit>::fail(osErrorText(code));
  }
  // The result is kept so that the descriptor is closed before a sync error is returned.
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0) return Result<Unit>::fail(osErrorText(errno));
  if (synced != 0) return Result<Unit>::fail(osErrorText(synced));
  return Result<Unit>::ok(Unit{});
}

Result<Unit> restrictToOwner(const std::string& path) {
  struct stat info {};
  // lstat keeps a link from being followed: it counts as "not a regular file", and its target's
  // mode stays as it was.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return Result<Unit>::ok(Unit{});
    return Result<Unit>::fail("could not limit " + path + " to its owner: " + osErrorText(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return Result<Unit>::fail("could not limit " + path + " to its owner: not a regular file");
  }
  if ((info.st_mode & 0777) != 0600 && ::chmod(path.c_str(), 0600) != 0) {
    return Result<Unit>::fail("could not limit " + path + " to its owner: " + osErrorText(errno));
  }
  return Result<Unit>::ok(Unit{});
}

bool isReadableFile(const std::string& path) {
  struct stat info {};
  // Folders and pipes can pass the access check too, so the file type is tested first.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), R_OK) == 0;
}

Result<std::string> userDataFolder(const std::string& appId) {
  const auto path = userDataPath(appId);
  if (!path.ok()) return path;
  const std::string& folder = path.value();
  std::error_code error;
  // Creates missing parents and accepts an existing folder, but with the modes the umask gives,
  // unlike makePrivateFolder.
  std::filesystem::create_directories(folder, error);
  if (error) {
    return Result<std::string>::fail("could not create the data folder " + folder + ": " +
                                     osErrorText(error.value()));
  }
  return Result<std::string>::ok(folder);
}

std::FILE* takeStandardInput() {
  // Call this before anything reads from stdin: bytes already in its buffer would not reach the
  // new stream. The minimum of 3 keeps the copy off the standard descriptors.
  const int own = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return stdin;
  const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // dup2 leaves descriptor 0 without close-on-exec, so children do inherit the null device.
  if (nullFd >= 0) {
    ::dup2(nullFd, 0);
    ::close(nullFd);
  }
  std::FILE* stream = ::fdopen(own, "r");
  return stream ? stream : stdin;
}

// -1 marks an object that owns nothing; resetting `other` keeps two destructors from closing one
// descriptor.
FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // A lock already held is released before the new one is taken over.
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

Result<FileLock> lockFileExclusive(const std::string& path) {
  // The file's content is neither read nor changed; it exists only to be locked, and stays behind
  // after the release.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result<FileLock>::fail(osErrorText(errno));
  // flock waits until the lock is free. It belongs to this particular open, so a second call for
  // the same path in this process waits as well, forever if the same thread holds the first lock.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    return Result<FileLock>::fail(osErrorText(error));
  }
  FileLock lock;
  lock.handle_ = fd;
  return Result<FileLock>::ok(std::move(lock));
}

}  // namespace crovin
