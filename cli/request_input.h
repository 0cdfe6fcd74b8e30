#pragma once

#include <string>

#include "crovin/json.h"
#include "crovin/result.h"

namespace crovin::cli {

// How a request source is named in messages: its path, or "standard input" for "-".
std::string sourceName(const std::string& source);

// The whole text of a file, or of standard input for "-". The error is a complete message:
// "cannot read <name>: <reason>".
Result<std::string> readSourceText(const std::string& source);

// The source's text read as JSON. The error is a complete message naming the source.
Result<Json> readSourceJson(const std::string& source);

// Whether the file can be opened for reading; the error is "cannot read <path>: <reason>".
// Tools started on a file they cannot read say no more than their exit status, so the commands
// look first.
Result<Unit> checkReadable(const std::string& path);

}  // namespace crovin::cli
