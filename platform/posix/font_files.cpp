/*
 * Picks the interface fonts from fixed system folders and the user's own font folders. Segoe UI is
 * preferred, with DejaVu standing in for what is absent, and an empty path marks a font not found.
 */
#include "platform/font_files.h"

#include <cstdlib>

#include "platform/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// Folders where a Segoe UI file may have been put.
std::vector<fs::path> segoe_folders() {
  std::vector<fs::path> folders{"/usr/share/fonts/truetype/segoe-ui", "/usr/share/fonts/truetype/msttcorefonts",
                                "/usr/share/fonts/TTF", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(fs::path(home) / ".local/share/fonts");
    folders.push_back(fs::path(home) / ".fonts");
  }
  return folders;
}

}  // namespace

FontFiles find_font_files() {
  FontFiles files;
  const fs::path dejavu(kDejaVu);
  for (const auto& folder : segoe_folders()) {
    if (auto regular = existing_file(folder / "segoeui.ttf"); !regular.empty()) {
      files.regular = regular;
      // Bold is taken from the folder of the regular file, not searched for further. With
      // segoeui.ttf alone there, bold becomes DejaVuSans-Bold.ttf below, and DejaVuSans.ttf is a
      // fallback.
      files.bold = existing_file(folder / "segoeuib.ttf");
      break;
    }
  }
  if (files.regular.empty()) {
    files.regular = existing_file(dejavu / "DejaVuSans.ttf");
  } else if (auto sans = existing_file(dejavu / "DejaVuSans.ttf"); !sans.empty()) {
    files.fallbacks.push_back(sans);
  }
  if (files.bold.empty()) files.bold = existing_file(dejavu / "DejaVuSans-Bold.ttf");
  files.mono = existing_file(dejavu / "DejaVuSansMono.ttf");
  // Symbola is added last, after DejaVu Sans when that is a fallback too.
  if (auto symbols = existing_file(kSymbola); !symbols.empty()) files.fallbacks.push_back(symbols);
  return files;
}

}  // namespace platform
