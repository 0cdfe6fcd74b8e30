// Native dialogs on Windows: the common item dialogs and a message box.

// windows.h first: the other Windows headers expect its declarations.
// clang-format off
#include <windows.h>

#include <shobjidl.h>
#include <wrl/client.h>
// clang-format on

#include <thread>

#include "window/dialogs.h"
#include "window/win_text.h"

namespace crovin::window {
namespace {

using Microsoft::WRL::ComPtr;

// COMDLG_FILTERSPEC points into these strings, so they live as long as the dialog.
struct FilterSpecs {
  // The three run in parallel: specs[i] points into names[i] and patterns[i], so neither may
  // change once specs is filled.
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  std::vector<COMDLG_FILTERSPEC> specs;
};

// Joins the extensions of each filter into one pattern, so {"mp4", "mov"} becomes "*.mp4;*.mov".
// With no filters the dialog's file types are left untouched. `storage` must be empty on entry and
// outlive the dialog's use of it.
void applyFilters(IFileDialog* dialog, const std::vector<FileFilter>& filters,
                  FilterSpecs& storage) {
  for (const FileFilter& filter : filters) {
    std::wstring pattern;
    for (const std::string& extension : filter.extensions) {
      if (!pattern.empty()) pattern += L";";
      pattern += extension == "*" ? L"*.*" : L"*." + toWide(extension);
    }
    storage.names.push_back(toWide(filter.name));
    storage.patterns.push_back(pattern);
  }
  // A second pass, because adding to the vectors can move the strings and leave earlier c_str()
  // pointers dangling.
  for (size_t i = 0; i < storage.names.size(); ++i) {
    storage.specs.push_back({storage.names[i].c_str(), storage.patterns[i].c_str()});
  }
  if (!storage.specs.empty()) {
    dialog->SetFileTypes(static_cast<UINT>(storage.specs.size()), storage.specs.data());
  }
}

// Gives the item's file system path as UTF-8, or an empty string if it has none. The shell
// allocates the buffer, so it must go back through CoTaskMemFree.
std::string itemPath(IShellItem* item) {
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::string();
  std::string result = toUtf8(path);
  CoTaskMemFree(path);
  return result;
}

}  // namespace

std::optional<std::vector<std::string>> showOpenDialog(void* parent,
                                                       const OpenDialogOptions& options) {
  ComPtr<IFileOpenDialog> dialog;
  // Needs COM initialised on the calling thread. A failure here looks the same to the caller as a
  // cancelled dialog.
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog)))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS flags = 0;
  // Read first so that the new flags are added to the dialog's defaults instead of replacing them.
  dialog->GetOptions(&flags);
  // FOS_FORCEFILESYSTEM limits the choice to items that have a file system path, which itemPath
  // relies on.
  flags |= FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
  if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
  dialog->SetOptions(flags);
  if (!options.title.empty()) dialog->SetTitle(toWide(options.title).c_str());
  FilterSpecs specs;
  applyFilters(dialog.Get(), options.filters, specs);

  if (FAILED(dialog->Show(static_cast<HWND>(parent)))) return std::nullopt;  // also on cancel
  ComPtr<IShellItemArray> items;
  // GetResults covers single and multiple selection alike, so both take the same loop.
  if (FAILED(dialog->GetResults(&items))) return std::nullopt;
  DWORD count = 0;
  items->GetCount(&count);
  std::vector<std::string> paths;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    if (SUCCEEDED(items->GetItemAt(i, &item))) paths.push_back(itemPath(item.Get()));
  }
  return paths;
}

std::optional<std::string> showSaveDialog(void* parent, const SaveDialogOptions& options) {
  ComPtr<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog)))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  dialog->SetOptions(flags | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT);
  if (!options.title.empty()) dialog->SetTitle(toWide(options.title).c_str());
  FilterSpecs specs;
  applyFilters(dialog.Get(), options.filters, specs);
  // The first extension of the first filter is added when the user types a name without one. It is
  // passed without a dot, as the dialog expects.
  if (!options.filters.empty() && !options.filters[0].extensions.empty()) {
    dialog->SetDefaultExtension(toWide(options.filters[0].extensions[0]).c_str());
  }
  if (!options.defaultPath.empty()) {
    std::wstring path = toWide(options.defaultPath);
    // Either separator counts: "C:\out\clip.mp4" splits into folder "C:\out" and name "clip.mp4".
    // Without a separator the whole text is the name.
    const size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
      ComPtr<IShellItem> folder;
      // Fails for example when the folder does not exist; the dialog then picks its own folder,
      // and the name is still filled in.
      if (SUCCEEDED(SHCreateItemFromParsingName(path.substr(0, slash).c_str(), nullptr,
                                                IID_PPV_ARGS(&folder)))) {
        dialog->SetFolder(folder.Get());
      }
      path = path.substr(slash + 1);
    }
    dialog->SetFileName(path.c_str());
  }

  if (FAILED(dialog->Show(static_cast<HWND>(parent)))) return std::nullopt;
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(&item))) return std::nullopt;
  return itemPath(item.Get());
}

void showMessageDialog(void* parent, const MessageDialogOptions& options) {
  const std::wstring title = toWide(options.title.empty() ? "Crovin" : options.title);
  MessageBoxW(static_cast<HWND>(parent), toWide(options.message).c_str(), title.c_str(),
              MB_OK | MB_ICONINFORMATION);
}

// MessageBoxW blocks until it is closed, so it gets a thread of its own. The options are captured
// by copy because the caller's object may be gone by then, and no owner is passed, so the main
// window is not disabled meanwhile.
void showMessageDialogDetached(void*, const MessageDialogOptions& options) {
  std::thread([options] { showMessageDialog(nullptr, options); }).detach();
}

}  // namespace crovin::window
