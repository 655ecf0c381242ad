/*
 * Guards a project file with a lock file beside it, taken before the project is opened and again
 * when another project replaces it. Success does not prove that a lock is held: the returned lock
 * may own nothing.
 */
#include "host/project_lock.h"

#include <system_error>

namespace kelvane::run {

namespace {

namespace fs = std::filesystem;

}  // namespace

fs::path project_lock_path(const fs::path& project) {
  fs::path lock = project;
  // Appended to the whole name, so "song.toml" gives "song.toml.lock" and keeps its own extension.
  lock += ".lock";
  return lock;
}

common::Result<platform::ProcessLock> lock_project(const fs::path& project) {
  std::error_code ignored;
  // A failure here is left to show when the lock is taken.
  if (project.has_parent_path()) fs::create_directories(project.parent_path(), ignored);
  auto taken = platform::ProcessLock::take(project_lock_path(project));
  if (!taken.ok()) return platform::ProcessLock();
  if (!taken->owned())
    return common::Error::format("Проект {} уже открыт другой копией Kelvane (процесс {})", project.string(),
                                 taken->holder());
  return std::move(*taken);
}

common::Result<std::optional<platform::ProcessLock>> lock_next_project(const platform::ProcessLock& held,
                                                                        const fs::path& project) {
  std::error_code ignored;
  // Compares the files themselves, so another spelling of the same path still counts as the held
  // project. An error, as when the new lock file does not exist yet, counts as a different
  // project.
  if (held.owned() && fs::equivalent(held.path(), project_lock_path(project), ignored))
    return std::optional<platform::ProcessLock>();
  return std::optional<platform::ProcessLock>(KV_TRY(lock_project(project)));
}

}  // namespace kelvane::run
