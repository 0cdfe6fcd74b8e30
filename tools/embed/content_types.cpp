/*
 * Picks a Content-Type by comparing the lower-cased end of a path with a fixed table, where the
 * first match wins.
 */
#include "content_types.h"

#include <algorithm>
#include <cctype>

namespace crovin::embed {

std::string contentTypeFor(const std::string& path) {
  struct Entry {
    const char* extension;
    const char* type;
  };
  static const Entry kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
  };
  std::string lower = path;
  // tolower() is undefined for negative values, which a plain char can hold in non-ASCII names,
  // hence the unsigned char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Entry& entry : kTypes) {
    std::string extension = entry.extension;
    // The path must be longer than the extension, so a path that is just ".png" does not match.
    // The dot is compared too: "a.mjs" fails ".js" because its last three characters are "mjs".
    if (lower.size() > extension.size() &&
        lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0) {
      return entry.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace crovin::embed
