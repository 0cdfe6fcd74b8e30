#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "lib/utf8.h"
#include "platform/os.h"

namespace crovin {

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not live in `buffer`.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || utf8_error(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> executable_folder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return std::nullopt;
  return executable.parent_path().string();
}

Result<std::string> private_temp_folder() {
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  const std::string folder =
      (error ? std::filesystem::path("/tmp") : base) / ("crovin-" + std::to_string(::geteuid()));
  auto refuse = [&](const std::string& reason) {
    return Result<std::string>::fail("could not use the temporary folder " + folder + ": " +
                                     reason);
  };
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse(os_error_text(errno));
  // Somebody else may have made the name first: use it only if it is our own private folder.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return refuse(os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return refuse("it is not a folder");
  if (info.st_uid != ::geteuid()) return refuse("it belongs to another user");
  if ((info.st_mode & 077) != 0) return refuse("other users can open it");
  return Result<std::string>::ok(folder);
}

Result<std::string> read_file_no_follow(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Result<std::string>::fail(os_error_text(errno));
  std::string bytes;
  struct stat info {};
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
      return Result<std::string>::fail(os_error_text(code));
    }
  }
  ::close(fd);
  return Result<std::string>::ok(std::move(bytes));
}

Result<Unit> write_whole_file(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Result<Unit>::fail(os_error_text(errno));
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return Result<Unit>::fail(os_error_text(code));
    }
    written += static_cast<std::size_t>(count);
  }
  if (::close(fd) != 0) return Result<Unit>::fail(os_error_text(errno));
  return Result<Unit>::ok(Unit{});
}

std::FILE* take_standard_input() {
  const int own = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return stdin;
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::close(null_fd);
  }
  std::FILE* stream = ::fdopen(own, "r");
  return stream ? stream : stdin;
}

}  // namespace crovin
