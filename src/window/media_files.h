#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace crovin::window {

// The local files the page may play: only those the user opened (the open dialog, the command
// line, a drop). Each gets an opaque id, so the page's address of a file says nothing about
// where it lives and no other path can be named. Thread-safe.
class MediaFiles {
 public:
  // Makes `path` playable and returns its address path, "/media/<id>". The same path keeps the
  // same id for the life of the process.
  std::string allow(const std::string& path);

  // The address path of `path` if it was allowed, else nullopt.
  std::optional<std::string> addressOf(const std::string& path) const;

  // The file behind an id, or nullopt for every id that was not handed out.
  std::optional<std::string> fileFor(const std::string& id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> idByPath_;
  std::map<std::string, std::string> pathById_;
};

// The stretch of a file of `size` bytes a Range header asks for. `kWhole` when the header is
// absent or not understood (HTTP then sends the whole file), `kUnsatisfiable` when it starts
// past the end; an end past the file is cut to it.
struct ByteRange {
  enum Kind { kWhole, kPart, kUnsatisfiable } kind = kWhole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};
ByteRange parseByteRange(const std::string& header, std::uint64_t size);

// The exact type sent with a media file, by its extension ("video/mp4" for .mp4 and .m4v).
std::string mediaContentType(const std::string& path);

}  // namespace crovin::window
