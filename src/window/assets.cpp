/*
 * Answers a request for a file of the page from a table of Brotli-compressed entries. serveAsset
 * strips the path, scans the table for an exact match and decompresses the entry anew for each
 * request, giving 404 without a match and 500 when decompression fails.
 */
#include "window/assets.h"

#include <brotli/decode.h>

#include <cstring>

namespace crovin::window {
namespace {

AssetResponse notFound() { return {404, "text/plain; charset=utf-8", "not found"}; }

bool brotliDecompress(const unsigned char* data, std::size_t size, std::string& out) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return false;
  size_t availableIn = size;
  const uint8_t* nextIn = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buffer[64 * 1024];
  // Each pass yields at most 64 KiB, so a 200000-byte file takes at least four. All input is
  // supplied up front, so a stream that asks for more is truncated: the loop ends and the function
  // returns false.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t availableOut = sizeof(buffer);
    uint8_t* nextOut = reinterpret_cast<uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut,
                                           nullptr);
    out.append(buffer, sizeof(buffer) - availableOut);
  }
  BrotliDecoderDestroyInstance(state);
  return result == BROTLI_DECODER_RESULT_SUCCESS;
}

}  // namespace

AssetResponse serveAsset(const EmbeddedTable& table, const std::string& path) {
  // Without "?" or "#" the search gives npos, and substr then keeps the whole path.
  const std::string clean = path.substr(0, path.find_first_of("?#"));
  for (std::size_t i = 0; i < table.count; ++i) {
    const EmbeddedFile& file = table.files[i];
    if (file.path == nullptr || clean != file.path) continue;
    AssetResponse response{200, file.contentType, std::string()};
    if (!brotliDecompress(file.data, file.size, response.body)) {
      return {500, "text/plain; charset=utf-8", "corrupt embedded file"};
    }
    return response;
  }
  return notFound();
}

}  // namespace crovin::window
