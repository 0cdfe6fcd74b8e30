/*
 * Compares with 0 because _isatty may return any nonzero value for a character device.
 */
#include <io.h>

#include "terminal.h"

namespace crovin::cli {

bool isTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

}  // namespace crovin::cli
