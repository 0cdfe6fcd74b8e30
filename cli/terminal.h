#pragma once

#include <cstdio>

namespace crovin::cli {

// Whether the stream is an interactive terminal (rather than a pipe or a file).
bool isTerminal(std::FILE* stream);

}  // namespace crovin::cli
