#pragma once
// Replacing a file so that it holds either its former content or all the new bytes, even after a crash: the one
// writer of project files, plug-in state files, settings, styles and songs.
//
// The bytes go to a temporary file beside the target, are synced to disk, and the temporary file is renamed over
// the target; then the folder is synced. A target that is a symbolic link stays one: the file it points to is
// replaced, through a temporary file beside that file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "common/result.h"

namespace platform {

// How the temporary file beside a target is named.
enum class TempName {
  // "{pid}-{n}.tmp" appended to the whole name (project.json.4242-0.tmp), so that two processes (or two saves in
  // one) never share one. Such files that a killed process left behind are removed by the next write of the
  // same file.
  Unique,
  // ".tmp" appended to the whole name (style.sty.tmp).
  Appended,
};

// New content written and synced beside its target, not yet in place.
class StagedFile {
 public:
  StagedFile(std::filesystem::path target, std::filesystem::path temp)
      : target_(std::move(target)), temp_(std::move(temp)) {}

  // Renames the staged file over the target, then syncs the folder. A failed rename leaves the temporary file
  // where it is and the target as it was.
  common::Status commit() const;

  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

// The temporary name for a target.
std::filesystem::path temp_path_for(const std::filesystem::path& target, TempName naming = TempName::Unique);

// The file a path names once every symbolic link is followed (the last may point nowhere yet). A loop of links
// is an error.
common::Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

// Creates the target's folder, writes the bytes to a fresh temporary file beside it and syncs them. Whatever
// stood at the temporary path is removed first, never written through; so are the target's own unique
// temporary files whose process is gone.
common::Result<StagedFile> stage(const std::filesystem::path& target, std::string_view bytes,
                                 TempName naming = TempName::Unique);

// stage, then commit.
common::Status write_atomic(const std::filesystem::path& target, std::string_view bytes,
                            TempName naming = TempName::Unique);

// The backup beside a file: "<name>.bak".
std::filesystem::path backup_path_for(const std::filesystem::path& target);

// Keeps bytes as a file's backup, written as write_atomic does; a backup already there is replaced.
common::Status write_backup(const std::filesystem::path& target, std::string_view bytes);

// The durable save of a document: the file at the target, when there is one and it has no backup yet, is kept as
// its backup first (so the backup holds the oldest version), then the bytes replace the target through
// "<name>.tmp". A failure leaves the target as it was.
common::Status write_with_backup(const std::filesystem::path& target, std::string_view bytes);
common::Status write_with_backup(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace platform
