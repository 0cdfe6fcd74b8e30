#pragma once

// How FFmpeg reads the text of one filter in a graph, after "name=": the graph parser takes one
// token up to an unquoted "[", "]", "," or ";" (libavutil's av_get_token), then the filter's
// option parser splits it into key=value pairs at ":" and unescapes each value the same way.
// The fuzz targets check the texts the core builds against this model.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace crovin::fuzz {

constexpr const char* kWhiteSpace = " \n\t\r";

// av_get_token: reads from `text` at `pos` up to an unescaped, unquoted character of `stop`.
inline std::string getToken(std::string_view text, std::size_t& pos, const char* stop) {
  while (pos < text.size() && std::strchr(kWhiteSpace, text[pos]) && text[pos] != '\0') ++pos;
  std::string out;
  std::size_t kept = 0;  // characters that trailing white space trimming may not remove
  while (pos < text.size() && !std::strchr(stop, text[pos])) {
    const char c = text[pos++];
    if (c == '\\' && pos < text.size()) {
      out += text[pos++];
      kept = out.size();
    } else if (c == '\'') {
      while (pos < text.size() && text[pos] != '\'') out += text[pos++];
      if (pos < text.size()) {
        ++pos;
        kept = out.size();
      }
    } else {
      out += c;
    }
  }
  while (out.size() > kept && std::strchr(kWhiteSpace, out.back())) out.pop_back();
  return out;
}

// The value the filter's option `key` gets from the graph text `filterText` (what follows
// "name="), or none when the text does not consist of exactly that one named option.
inline std::optional<std::string> filterOption(std::string_view filterText,
                                               const std::string& key) {
  std::size_t pos = 0;
  const std::string options = getToken(filterText, pos, "[],;");
  if (pos != filterText.size()) return std::nullopt;
  const std::string named = key + "=";
  if (options.compare(0, named.size(), named) != 0) return std::nullopt;
  std::size_t valuePos = named.size();
  std::string value = getToken(options, valuePos, ":");
  if (valuePos != options.size()) return std::nullopt;
  return value;
}

}  // namespace crovin::fuzz
