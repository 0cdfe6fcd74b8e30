#pragma once

#include <optional>
#include <string>
#include <vector>

namespace crovin::window {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "mp4"
};

struct OpenDialogOptions {
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::string title;
};

struct SaveDialogOptions {
  std::string defaultPath;  // a file name, or a path whose folder is opened
  std::vector<FileFilter> filters;
  std::string title;
};

struct MessageDialogOptions {
  std::string message;
  std::string title;
};

// Native dialogs, modal to `parent` (the platform's window handle). They return once the user
// has answered; nullopt means the user cancelled.
std::optional<std::vector<std::string>> showOpenDialog(void* parent,
                                                       const OpenDialogOptions& options);
std::optional<std::string> showSaveDialog(void* parent, const SaveDialogOptions& options);
void showMessageDialog(void* parent, const MessageDialogOptions& options);

// The same message box without waiting for it to be closed: used when a test drives the app and
// nobody is there to press the button.
void showMessageDialogDetached(void* parent, const MessageDialogOptions& options);

}  // namespace crovin::window
