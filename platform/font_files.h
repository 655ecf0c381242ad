#pragma once
// The system's font files that the window's look is drawn with.

#include <filesystem>
#include <vector>

namespace platform {

struct FontFiles {
  // Empty where no file was found.
  std::filesystem::path regular;
  std::filesystem::path bold;
  std::filesystem::path mono;
  // Merged, in order, for the code points a face lacks.
  std::vector<std::filesystem::path> fallbacks;
};

// Linux: Segoe UI when a file of it was put in a font folder, else DejaVu Sans; DejaVu Sans Mono; Symbola
// (fonts-symbola) as the fallback, behind DejaVu Sans when Segoe UI leads. Windows: from the system's font folder
// (%WINDIR%\Fonts), Segoe UI where present, else the first of Tahoma and Arial (faces with Cyrillic); Consolas, else
// Courier New or Lucida Console; Segoe UI Symbol as the fallback.
FontFiles find_font_files();

}  // namespace platform
