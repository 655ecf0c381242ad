/*
 * Supplies the folders to search and searches one of them depth first, for one plug-in format per
 * call. walk() lists a folder, sorts the entries, then decides by extension whether each is a
 * candidate, is skipped or is entered by a further call. Results gather in the caller's vector, so
 * several folders can be walked into one list.
 */
#include "host/plugin_folders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kelvane::scan {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kDeepest = 8;
#ifdef _WIN32
constexpr std::string_view kVst2Extension = "dll";
#else
constexpr std::string_view kVst2Extension = "so";
#endif

// The text after the last "." of the file name, in ASCII lower case; none for a name that starts with its only ".".
std::string extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // "Synth.VST3" gives "vst3", while a folder named just ".vst3" gives nothing and is therefore
  // searched like an ordinary folder.
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

#ifdef _WIN32
// The usual install folders, whether they exist or not.
Folders default_dirs() {
  Folders folders;
  folders.vst3 = {"C:\\Program Files\\Common Files\\VST3"};
  folders.vst2 = {"C:\\Program Files\\VSTPlugins",
                  "C:\\Program Files\\Steinberg\\VSTPlugins",
                  "C:\\Program Files\\Common Files\\VST2",
                  "C:\\Program Files\\Common Files\\Steinberg\\VST2",
                  "C:\\Program Files (x86)\\VSTPlugins",
                  "C:\\Program Files (x86)\\Steinberg\\VSTPlugins",
                  "C:\\Program Files (x86)\\Common Files\\VST2"};
  return folders;
}
#else
Folders default_dirs() {
  Folders folders;
  // An empty HOME counts as unset, since joining it would give a path relative to the working
  // folder.
  if (const char* home = std::getenv("HOME"); home && *home) {
    folders.vst3.push_back(fs::path(home) / ".vst3");
    folders.vst2.push_back(fs::path(home) / ".vst");
  }
  folders.vst3.insert(folders.vst3.end(), {"/usr/lib/vst3", "/usr/local/lib/vst3"});
  folders.vst2.insert(folders.vst2.end(), {"/usr/lib/vst", "/usr/local/lib/vst"});
  return folders;
}
#endif

void walk(const fs::path& folder, unsigned depth, bool vst3, std::vector<fs::path>& found) {
  // Depth 8 is still listed and depth 9 is not. The limit also ends the descent when a linked
  // folder leads back to one above it.
  if (depth > kDeepest) return;
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  if (error) return;
  std::vector<fs::path> paths;
  for (; entry != fs::directory_iterator(); entry.increment(error)) {
    if (error) break;
    paths.push_back(entry->path());
  }
  // A directory iterator promises no order, so sorting keeps the result the same from run to run.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    const std::string extension = extension_of(path);
    if (extension == "vst3") {
      if (vst3) found.push_back(path);
      // Skipped in both passes, so that the VST2 pass does not pick up the library files inside a
      // VST3 bundle.
      continue;
    }
    // A folder whose name ends in this extension fails the file test and is searched below.
    if (!vst3 && extension == kVst2Extension && fs::is_regular_file(path, error)) {
      found.push_back(path);
      continue;
    }
    if (fs::is_directory(path, error)) walk(path, depth + 1, vst3, found);
  }
}

}  // namespace kelvane::scan
