#pragma once
// Replacing a file so that it holds either its former content or all the new bytes, even after a crash.

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace kelvane::config {

// New content written and flushed beside its target, not yet in place.
class StagedFile {
 public:
  StagedFile(std::filesystem::path target, std::filesystem::path temp)
      : target_(std::move(target)), temp_(std::move(temp)) {}

  // Renames the staged file over the target, then flushes the folder. A failed rename leaves the
  // temporary file where it is and the target as it was.
  common::Status commit() const;

  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

// The temporary name for a target: its extension replaced by "{pid}-{n}.tmp", so that two processes
// (or two saves in one process) never share one.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Creates the target's folder, writes the bytes to a temporary file beside it and flushes them to disk.
common::Result<StagedFile> stage(const std::filesystem::path& target, std::string_view bytes);

// stage, then commit.
common::Status write_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace kelvane::config
