#pragma once
// The lock a running copy of the program holds on the project it has open, so that a second copy started on it ends
// before it touches the project: the file "<project file name>.lock" beside the project, holding the process id.

#include <filesystem>
#include <optional>

#include "common/result.h"
#include "platform/process_lock.h"

namespace kelvane::run {

// The lock file of a project: its file name with ".lock" added.
std::filesystem::path project_lock_path(const std::filesystem::path& project);

// Takes the project's lock for this copy, making the project's folder when it is missing. Fails with "Проект {} уже
// открыт другой копией Kelvane (процесс {})" when another copy holds it. Where the lock file cannot be made (a folder
// without write access, where the project cannot be saved either) the lock holds nothing and the project opens as
// without one.
common::Result<platform::ProcessLock> lock_project(const std::filesystem::path& project);

// The lock a copy holding `held` needs to open the project at `project` instead: none when `held` is that project's
// already, else that project's (lock_project). The caller lets `held` go once it has closed its project.
common::Result<std::optional<platform::ProcessLock>> lock_next_project(const platform::ProcessLock& held,
                                                                        const std::filesystem::path& project);

}  // namespace kelvane::run
