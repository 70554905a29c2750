/*
 * Shows the system folder picker through COM and turns the chosen item into UTF-8 text; a failed
 * required step gives none, just like a cancel.
 */
#include "shell/win/folder_dialog.h"

#include <windows.h>
// after windows.h
#include <shobjidl.h>

#include "base/windows_text_win.h"

namespace {

// Owns one COM reference and gives it back at scope end, so the early returns below need no
// cleanup. Don't copy it: both copies would release the same reference.
template <typename T>
struct Released {
  T* pointer = nullptr;
  ~Released() {
    if (pointer) pointer->Release();
  }
};

}  // namespace

std::optional<std::string> choose_folder(void* owner, const std::string& title,
                                         const std::optional<std::filesystem::path>& start) {
  Released<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog.pointer)))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.pointer->GetOptions(&options);
  // Folders only, and only real file-system folders (no libraries or virtual places).
  dialog.pointer->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  const std::wstring wide_title = wide_text(title);
  if (!wide_title.empty()) dialog.pointer->SetTitle(wide_title.c_str());
  // A start folder that cannot be resolved is skipped, and the dialog still opens.
  if (start) {
    Released<IShellItem> folder;
    if (SUCCEEDED(::SHCreateItemFromParsingName(start->c_str(), nullptr,
                                                IID_PPV_ARGS(&folder.pointer)))) {
      dialog.pointer->SetFolder(folder.pointer);
    }
  }
  if (FAILED(dialog.pointer->Show(static_cast<HWND>(owner)))) return std::nullopt;  // cancelled

  Released<IShellItem> item;
  if (FAILED(dialog.pointer->GetResult(&item.pointer))) return std::nullopt;
  wchar_t* path = nullptr;
  if (FAILED(item.pointer->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
  // The path is memory the caller must free, so its text is copied out first.
  std::string text = utf8_text(path);
  ::CoTaskMemFree(path);
  return text;
}
