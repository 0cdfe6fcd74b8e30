/*
 * Compares with 1, the value isatty returns for a terminal.
 */
#include <unistd.h>

#include "terminal.h"

namespace crovin::cli {

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

}  // namespace crovin::cli
