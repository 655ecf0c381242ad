#pragma once
// The plug-in folder scan: default folders, the walk for candidates, and one probe child per candidate.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "console/scan_entry.h"

namespace kelvane::scan {

using Folders = std::vector<std::filesystem::path>;

// (VST3 folders, VST2 folders): the system's and, with HOME set, the user's.
std::pair<Folders, Folders> default_dirs();

// Appends the candidates under folder: VST3 files and bundles (vst3 set), else VST2 ".so" files. depth is 0 for a
// top folder; nothing deeper than 8 levels below it is read, and unreadable folders add nothing.
void walk(const std::filesystem::path& folder, int depth, bool vst3, std::vector<std::filesystem::path>& found);

// Called before each probe: number from 1, number of candidates, the candidate.
using Progress = std::function<void(std::size_t, std::size_t, const std::filesystem::path&)>;

struct ScanOptions {
  // A probe still running after this is killed with what it started.
  std::chrono::seconds timeout{60};
  // Raised from outside (Ctrl+C): the current probe is killed and the scan ends with an error.
  const std::atomic<bool>* stop = nullptr;
};

// One entry per candidate, in candidate order. Fails only without the program's own path, or when stopped.
common::Result<std::vector<Entry>> scan(const Folders& vst3, const Folders& vst2, const Progress& progress,
                                        const ScanOptions& options = {});

}  // namespace kelvane::scan
