#include "platform/font_files.h"

#include <shlobj.h>

#include "platform/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The system's font folder (%WINDIR%\Fonts).
fs::path fonts_folder() {
  PWSTR folder = nullptr;
  fs::path path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder))) path = folder;
  CoTaskMemFree(folder);
  return path;
}

}  // namespace

FontFiles find_font_files() {
  FontFiles files;
  const fs::path folder = fonts_folder();
  if (folder.empty()) return files;
  // Regular and bold files of faces with Cyrillic, in order of preference.
  const std::pair<const char*, const char*> faces[] = {
      {"segoeui.ttf", "segoeuib.ttf"}, {"tahoma.ttf", "tahomabd.ttf"}, {"arial.ttf", "arialbd.ttf"}};
  for (const auto& [regular, bold] : faces) {
    if (auto found = existing_file(folder / regular); !found.empty()) {
      files.regular = found;
      files.bold = existing_file(folder / bold);
      break;
    }
  }
  // Then the free faces a user may have installed, which the Linux build draws with.
  for (const char* mono : {"consola.ttf", "cour.ttf", "lucon.ttf", "DejaVuSansMono.ttf"}) {
    if (files.mono = existing_file(folder / mono); !files.mono.empty()) break;
  }
  for (const char* symbols : {"seguisym.ttf", "Symbola_hint.ttf", "Symbola.ttf"}) {
    if (auto found = existing_file(folder / symbols); !found.empty()) {
      files.fallbacks.push_back(found);
      break;
    }
  }
  return files;
}

}  // namespace platform
