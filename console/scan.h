#pragma once
// The plug-in folder scan: the candidates of the walk (host/plugin_folders.h), one probe child each.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "console/scan_entry.h"
#include "host/plugin_folders.h"

namespace kelvane::scan {

// Called before each probe: number from 1, number of candidates, the candidate.
using Progress = std::function<void(std::size_t, std::size_t, const std::filesystem::path&)>;

struct ScanOptions {
  // A probe still running after this is killed with what it started.
  std::chrono::seconds timeout{60};
  // Raised from outside (Ctrl+C): the current probe is killed and the scan ends with an error.
  const std::atomic<bool>* stop = nullptr;
};

// One entry per candidate, in candidate order. Fails only without the program's own path, or when stopped.
common::Result<std::vector<Entry>> scan(const Folders& folders, const Progress& progress, const ScanOptions& options = {});

}  // namespace kelvane::scan
