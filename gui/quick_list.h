#pragma once
// The quick plug-in list: the plug-in files of the default folders, named and sorted, without probing them.

#include <filesystem>
#include <string>
#include <vector>

#include "host/plugin_folders.h"

namespace kelvane::run::gui {

struct Found {
  // The file name without its extension.
  std::string name;
  std::string path;
  // "{name}  [{kind}]" with "VST3", "VST2" or "VST2 32-бит".
  std::string label;
  bool operator==(const Found&) const = default;
};

// The entries of walked plug-in paths, sorted by lower-case name (walk order kept for equal names). A ".vst3" path is
// a VST3 plug-in; any other file is read for its machine kind, and one that is not 64-bit or 32-bit x86, or cannot be
// read, is left out.
std::vector<Found> quick_plugin_list(const std::vector<std::filesystem::path>& paths);

// The folders walked (VST3 folders, then VST2 folders) into one list.
std::vector<Found> quick_plugins(const scan::Folders& folders);

}  // namespace kelvane::run::gui
