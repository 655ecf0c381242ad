#pragma once
// The plug-in folders of this system and the walk that finds plug-in files in them: the `scan` command probes what
// the walk finds, the main window's quick plug-in list offers it unprobed.

#include <filesystem>
#include <vector>

namespace kelvane::scan {

struct Folders {
  std::vector<std::filesystem::path> vst3;
  std::vector<std::filesystem::path> vst2;
};

// VST3: ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3; VST2: ~/.vst, /usr/lib/vst, /usr/local/lib/vst, whether they
// exist or not. The home folders come from HOME and are left out without it. On Windows the usual install folders
// under "C:\Program Files" and "C:\Program Files (x86)".
Folders default_dirs();

// Appends to `found` the candidates under `folder`, in sorted path order: ".vst3" files and bundle folders (VST3
// pass, not looked into) or ".so" files (".dll" on Windows; VST2 pass, which does not enter ".vst3" bundles
// either), extensions compared without regard to ASCII case; other folders are searched down to 8 levels below the
// top one (`depth` 0). A folder that cannot be read adds nothing.
void walk(const std::filesystem::path& folder, unsigned depth, bool vst3, std::vector<std::filesystem::path>& found);

}  // namespace kelvane::scan
