/*
 * Finds the data folder and creates or checks files with owner-only permissions. Failures come
 * back as false, with no reason attached.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "paths.h"

namespace crovin::server {

std::string defaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/crovin-server";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/crovin-server";
}

bool makePrivateDir(const std::string& path) {
  // Creates one level at a time: "/a/b" tries "/a", then "/a/b". Levels that exist are accepted,
  // and new ones get mode 0700.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // A folder that was there before may have a wider mode, so it is narrowed here.
  return (info.st_mode & 0777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

bool restrictToOwner(const std::string& path) {
  struct stat info {};
  // lstat looks at a link itself, so a symbolic link fails the regular-file test below rather than
  // having its target changed.
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  return (info.st_mode & 0777) == 0600 || chmod(path.c_str(), 0600) == 0;
}

bool writePrivateFile(const std::string& path, const std::string& content) {
  // O_EXCL refuses a path that already exists, so nothing is overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    written += static_cast<size_t>(n);
  }
  const bool synced = fsync(fd) == 0;
  // close comes first in the condition so that it runs even when fsync failed.
  return close(fd) == 0 && synced;
}

bool isReadableFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return access(path.c_str(), R_OK) == 0;
}

}  // namespace crovin::server
