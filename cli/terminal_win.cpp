#include <io.h>

#include "terminal.h"

namespace crovin::cli {

bool is_terminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

}  // namespace crovin::cli
