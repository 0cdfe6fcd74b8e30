/*
 * Checks serveAsset against small tables built in each test, and embed::contentTypeFor against a
 * list of paths. The good entries are compressed with the real Brotli encoder, so they cover the
 * whole way from encoded bytes to response body.
 */
#include "window/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_types.h"

namespace crovin::window {
namespace {

std::vector<unsigned char> compress(const std::string& text) {
  // Passed in as the capacity of the buffer, this is overwritten with the encoded length, to which
  // the vector is then cut.
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(ServeAsset, AnswersTablePathsDecompressedAndEverythingElse404) {
  const std::string page = "<!doctype html><p>hello</p>";
  const std::string script(200000, 'x');  // larger than one decoder buffer
  // EmbeddedFile stores bare pointers, so these vectors must outlive the table that refers to
  // them.
  const auto pageBytes = compress(page);
  const auto scriptBytes = compress(script);
  const EmbeddedFile files[] = {
      {"/index.html", "text/html; charset=utf-8", pageBytes.data(), pageBytes.size()},
      {"/assets/app.js", "text/javascript; charset=utf-8", scriptBytes.data(), scriptBytes.size()},
  };
  const EmbeddedTable table{files, 2};

  AssetResponse index = serveAsset(table, "/index.html");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(index.body, page);

  // Everything from the "?" on is dropped before the lookup, leaving "/assets/app.js".
  AssetResponse app = serveAsset(table, "/assets/app.js?v=2#top");
  EXPECT_EQ(app.status, 200);
  EXPECT_EQ(app.body, script);

  // Paths match byte for byte: a folder has no default page, ".." is not resolved and case counts.
  for (const char* path : {"/", "/index.htm", "/assets/", "/../index.html", "/INDEX.HTML", ""}) {
    EXPECT_EQ(serveAsset(table, path).status, 404) << path;
  }
}

TEST(ServeAsset, CorruptDataIsAServerErrorNotGarbage) {
  // These bytes are no complete Brotli stream, so decompression fails although the path is found.
  const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7};
  const EmbeddedFile files[] = {{"/index.html", "text/html", junk, sizeof(junk)}};
  EXPECT_EQ(serveAsset({files, 1}, "/index.html").status, 500);
}

TEST(ContentType, ExactTypesForThePagesFiles) {
  // "logo.PNG" shows that the extension's case does not matter, and "/js" that a name without a
  // dot gets the fallback type.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.css", "text/css; charset=utf-8"},
      {"/assets/core-abc.wasm", "application/wasm"},
      {"/assets/font.woff2", "font/woff2"},
      {"/brand/logo.PNG", "image/png"},
      {"/brand/mark.svg", "image/svg+xml"},
      {"/assets/data.bin", "application/octet-stream"},
      {"/js", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(embed::contentTypeFor(path), type) << path;
}

}  // namespace
}  // namespace crovin::window
