#pragma once
// Safe saving of style and song files: a one-time ".bak" of the old file, then ".tmp" and a rename (the atomic
// file writer of platform/).

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace sty_format {

struct Style;

// Copies an existing file to "<path>.bak" when no such backup exists, writes "<path>.tmp", syncs it
// and renames it over the path. A failure leaves the file at the path as it was.
common::Status save_with_backup(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Validates and serializes the style in memory, then saves it with save_with_backup.
common::Status save_style(const std::filesystem::path& path, const Style& style);

}  // namespace sty_format
