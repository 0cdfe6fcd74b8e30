#pragma once

#include <string>

namespace crovin::embed {

// The Content-Type served for a file, chosen by its extension (case-insensitive). Module scripts
// need an exact JavaScript type and WebAssembly streaming needs application/wasm, so every type
// the built page uses is listed; anything else is served as opaque bytes.
std::string contentTypeFor(const std::string& path);

}  // namespace crovin::embed
