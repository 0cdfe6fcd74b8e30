#pragma once

#include <cstdio>

namespace crovin::cli {

// Whether the stream is an interactive terminal (rather than a pipe or a file).
bool is_terminal(std::FILE* stream);

}  // namespace crovin::cli
