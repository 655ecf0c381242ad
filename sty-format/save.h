#pragma once
// Saving a style file: validated first, then written by the file layer's durable save with a one-time ".bak".

#include <filesystem>

#include "common/result.h"

namespace sty_format {

struct Style;

// Validates and serializes the style in memory, then saves it with platform::write_with_backup.
common::Status save_style(const std::filesystem::path& path, const Style& style);

}  // namespace sty_format
