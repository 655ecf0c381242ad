// File dialogs: the system's common item dialogs (open, save, pick a folder), modal to the calling thread's active
// window.

#include "platform/file_dialog.h"

#include <shobjidl.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <utility>

#include "platform/win32/com.h"

namespace platform {
namespace {

using win32::Com;
using win32::wide;

// The filter rows as the dialog takes them; the texts live as long as the rows.
struct FilterRows {
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  std::vector<COMDLG_FILTERSPEC> specs;
};

FilterRows filter_rows(const std::vector<FileFilter>& filters) {
  FilterRows rows;
  for (const auto& filter : filters) {
    const auto patterns = file_dialog_patterns(filter);
    rows.names.push_back(wide(filter.name));
    rows.patterns.push_back(wide(patterns));
  }
  for (std::size_t i = 0; i < rows.names.size(); ++i) {
    rows.specs.push_back(COMDLG_FILTERSPEC{rows.names[i].c_str(), rows.patterns[i].c_str()});
  }
  return rows;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A name stays a name: a separator in it would make the proposal a path.
std::wstring bare_name(const std::string& name) {
  std::wstring bare = wide(name);
  std::replace_if(bare.begin(), bare.end(), [](wchar_t c) { return c == L'/' || c == L'\\' || c == L'\0'; }, L'_');
  return bare;
}

std::function<bool()>& dialog_interrupt() {
  static std::function<bool()> interrupt;
  return interrupt;
}

// The dialog this thread shows, for the timer that asks the interrupt inside the dialog's own message loop.
thread_local IFileDialog* shown_dialog = nullptr;

void CALLBACK ask_interrupt(HWND, UINT, UINT_PTR, DWORD) {
  if (shown_dialog != nullptr && dialog_interrupt() && dialog_interrupt()()) {
    std::exchange(shown_dialog, nullptr)->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
  }
}

common::Result<std::optional<std::filesystem::path>> show(IFileDialog* dialog, const FileDialog& request) {
  DWORD options = 0;
  if (FAILED(dialog->GetOptions(&options))) options = 0;
  // Paths of the file system only; a save asks before it replaces a file, an open takes only files that exist.
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
  if (request.kind == FileDialog::Kind::Save) {
    options = request.confirm_overwrite ? options | FOS_OVERWRITEPROMPT : options & ~DWORD{FOS_OVERWRITEPROMPT};
  }
  if (request.kind == FileDialog::Kind::Open) options |= FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
  if (request.kind == FileDialog::Kind::Folder) options |= FOS_PICKFOLDERS;
  dialog->SetOptions(options);
  if (!request.title.empty()) dialog->SetTitle(wide(request.title).c_str());
  const FilterRows rows = filter_rows(request.filters);
  if (request.kind != FileDialog::Kind::Folder && !rows.specs.empty()) {
    dialog->SetFileTypes(static_cast<UINT>(rows.specs.size()), rows.specs.data());
    dialog->SetFileTypeIndex(1);
    // A name typed without an extension gets the filter's.
    if (!request.filters[0].extensions.empty()) {
      dialog->SetDefaultExtension(wide(lower(request.filters[0].extensions[0])).c_str());
    }
  }
  if (request.folder) {
    Com<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(request.folder->wstring().c_str(), nullptr, IID_PPV_ARGS(folder.out())))) {
      dialog->SetFolder(folder.get());
    }
  }
  if (request.kind == FileDialog::Kind::Save && !request.file_name.empty()) {
    dialog->SetFileName(bare_name(request.file_name).c_str());
  }
  shown_dialog = dialog;
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, ask_interrupt);
  const HRESULT shown = dialog->Show(GetActiveWindow());
  if (timer != 0) KillTimer(nullptr, timer);
  shown_dialog = nullptr;
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>();
  if (FAILED(shown)) return win32::com_error("окно выбора файла", shown);
  Com<IShellItem> item;
  HRESULT result = dialog->GetResult(item.out());
  if (FAILED(result)) return win32::com_error("окно выбора файла", result);
  PWSTR chosen = nullptr;
  result = item->GetDisplayName(SIGDN_FILESYSPATH, &chosen);
  if (FAILED(result)) return win32::com_error("окно выбора файла", result);
  std::filesystem::path path(chosen);
  CoTaskMemFree(chosen);
  return std::optional<std::filesystem::path>(std::move(path));
}

}  // namespace

void set_dialog_interrupt(std::function<bool()> interrupt) { dialog_interrupt() = std::move(interrupt); }

std::string file_dialog_patterns(const FileFilter& filter) {
  std::vector<std::string> seen;
  std::string patterns;
  for (const auto& extension : filter.extensions) {
    const std::string form = lower(extension);
    if (std::find(seen.begin(), seen.end(), form) != seen.end()) continue;
    seen.push_back(form);
    if (!patterns.empty()) patterns += ';';
    patterns += "*." + form;
  }
  return patterns;
}

common::Result<std::optional<std::filesystem::path>> file_dialog(const FileDialog& request) {
  const win32::ComScope apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const CLSID kind = request.kind == FileDialog::Kind::Save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
  Com<IFileDialog> dialog;
  const HRESULT created = CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out()));
  if (FAILED(created)) return win32::com_error("окно выбора файла не создано", created);
  return show(dialog.get(), request);
}

}  // namespace platform
