#pragma once
#include <optional>
#include <string>
#include <vector>

namespace crovin::server {

// What a typed command asks for, as far as its English and Arabic keywords tell.
struct CommandIntent {
  std::optional<std::string> templateId;  // one of the four built-in styles
  bool removeSilences = false;
  bool jumpCuts = false;
  bool highlights = false;  // keep only the liveliest shots (trailer, highlights)
  bool zoom = false;
  bool noZoom = false;
  bool captions = false;
  std::optional<std::string> captionStyle;  // none, clean, kinetic, glass_liquid
  std::optional<std::string> look;          // a grade preset name
  std::optional<std::string> renderPreset;
  bool transitions = false;
  std::optional<std::string> transitionKind;  // crossfade, wipe, slide
  std::vector<std::string> understood;        // short labels of what was recognised, in order
};

CommandIntent readCommand(const std::string& command);

}  // namespace crovin::server
