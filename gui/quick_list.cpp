/*
 * Turns plug-in folders into labelled entries for a list. quick_plugins walks the folders into one
 * vector of paths and passes it to quick_plugin_list, which asks kind_of about each path, drops
 * those without a kind and sorts the rest. Nothing is kept between calls.
 */
#include "gui/quick_list.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "common/text.h"
#include "vst2host/arch.h"

namespace kelvane::run::gui {
namespace {

namespace fs = std::filesystem;

// The kind shown in the label, or none for a file the list leaves out.
std::optional<std::string> kind_of(const fs::path& path, const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  // Needs four characters after the last dot and something before it: "Synth.VST3" passes, while a
  // name that is just ".vst3" goes on to the machine check.
  if (dot != std::string::npos && dot != 0 && file_name.size() - dot - 1 == 4 &&
      common::text::to_lower(file_name.substr(dot + 1)) == "vst3") {
    return "VST3";
  }
  auto arch = vst2host::plugin::pe_arch(path);
  if (!arch.ok()) return std::nullopt;
  switch (arch->kind) {
    case vst2host::plugin::Arch::X64:
      return "VST2";
    case vst2host::plugin::Arch::X86:
      return "VST2 32-бит";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<Found> quick_plugin_list(const std::vector<fs::path>& paths) {
  std::vector<Found> list;
  for (const auto& path : paths) {
    const std::string file_name = path.filename().string();
    if (file_name.empty()) continue;
    const auto kind = kind_of(path, file_name);
    if (!kind) continue;
    const auto dot = file_name.rfind('.');
    // Only the last extension goes, so "My.Synth.dll" gives "My.Synth"; a name whose only dot
    // comes first stays whole.
    const std::string stem = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
    Found found;
    found.name = common::text::from_utf8_lossy(stem);
    found.path = common::text::from_utf8_lossy(path.string());
    found.label = fmt::format("{}  [{}]", found.name, *kind);
    list.push_back(std::move(found));
  }
  std::stable_sort(list.begin(), list.end(), [](const Found& a, const Found& b) {
    return common::text::to_lower(a.name) < common::text::to_lower(b.name);
  });
  return list;
}

std::vector<Found> quick_plugins(const scan::Folders& folders) {
  std::vector<fs::path> paths;
  // As the sort is stable, walking these first puts a VST3 entry above a VST2 one of the same
  // name.
  for (const auto& folder : folders.vst3) scan::walk(folder, 0, true, paths);
  for (const auto& folder : folders.vst2) scan::walk(folder, 0, false, paths);
  return quick_plugin_list(paths);
}

}  // namespace kelvane::run::gui
