#pragma once

#include <cstddef>
#include <string>

namespace crovin::window {

// One file of the built page, stored Brotli-compressed in the executable.
struct EmbeddedFile {
  const char* path;         // root-relative, e.g. "/assets/index-3f2a.js"
  const char* contentType;  // exact type sent with the file
  const unsigned char* data;
  std::size_t size;
};

struct EmbeddedTable {
  const EmbeddedFile* files;
  std::size_t count;
};

// The table generated at build time by tools/embed.
EmbeddedTable embeddedFiles();

struct AssetResponse {
  int status;  // 200 or 404
  std::string contentType;
  std::string body;
};

// Answers one request of the private scheme: the decompressed file at `path` (query and fragment
// ignored), or 404 for every path the table does not hold.
AssetResponse serveAsset(const EmbeddedTable& table, const std::string& path);

}  // namespace crovin::window
