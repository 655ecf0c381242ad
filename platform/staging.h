#pragma once
// What atomic_file.cpp needs of each system (internal to platform/).

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace platform::staging {

// This process's id, for unique temporary names.
unsigned long process_id();
// Whether the system says no process of that id runs: another's, or one that cannot be asked about, is taken for
// running.
bool process_gone(unsigned long pid);
// Removes a file; no error when there is none.
common::Status remove_file(const std::filesystem::path& path);
// Writes and syncs a new file; anything already at the path (a link included) makes it fail rather than be
// written through.
common::Status write_new_file(const std::filesystem::path& path, std::string_view bytes);
// The system's error for a loop of symbolic links.
common::Error link_loop();

}  // namespace platform::staging
