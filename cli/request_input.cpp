/*
 * Reads request sources and tests input files, turning failures into complete messages. Files go
 * through openForReading, so a request file and a media file that cannot be opened are reported in
 * the same words. The JSON reader builds on the text reader and adds only the parse step.
 */
#include "request_input.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace crovin::cli {
namespace {

std::string reasonOf(int code) {
  return code != 0 ? std::generic_category().message(code) : "the file cannot be opened";
}

Result<std::ifstream> openForReading(const std::string& path) {
  std::error_code statusError;
  const std::filesystem::path file = std::filesystem::u8path(path);
  // Tested first because on some systems a folder opens like a file and fails only when read. A
  // missing path is no folder and gets its reason from the open below.
  if (std::filesystem::is_directory(file, statusError)) {
    return Result<std::ifstream>::fail("cannot read " + path + ": it is a folder");
  }
  // Cleared so that a code left by an earlier call is not reported as the reason; if the open sets
  // none, reasonOf falls back to a general text.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Result<std::ifstream>::fail("cannot read " + path + ": " + reasonOf(errno));
  return Result<std::ifstream>::ok(std::move(in));
}

}  // namespace

std::string sourceName(const std::string& source) {
  return source == "-" ? "standard input" : source;
}

Result<std::string> readSourceText(const std::string& source) {
  std::istream* in = &std::cin;
  // Declared outside the branch because `in` points to it until the text is read.
  std::ifstream file;
  if (source != "-") {
    auto opened = openForReading(source);
    if (!opened.ok()) return Result<std::string>::fail(opened.error());
    file = std::move(opened.value());
    in = &file;
  }
  std::ostringstream text;
  // An empty source sets the fail bit on `text` only, so it comes back as empty text, not as an
  // error.
  text << in->rdbuf();
  if (in->bad()) {
    return Result<std::string>::fail("cannot read " + sourceName(source) + ": read error");
  }
  return Result<std::string>::ok(text.str());
}

Result<Json> readSourceJson(const std::string& source) {
  auto text = readSourceText(source);
  if (!text.ok()) return Result<Json>::fail(text.error());
  auto parsed = parseJsonText(text.value());
  if (!parsed.ok()) {
    return Result<Json>::fail(sourceName(source) + " is not valid JSON: " + parsed.error());
  }
  return Result<Json>::ok(std::move(parsed.value()));
}

Result<Unit> checkReadable(const std::string& path) {
  auto opened = openForReading(path);
  if (!opened.ok()) return Result<Unit>::fail(opened.error());
  return Result<Unit>::ok(Unit{});
}

}  // namespace crovin::cli
