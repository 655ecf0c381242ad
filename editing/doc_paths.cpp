/*
 * Small helpers over std::filesystem paths, with shown preparing the text for the overwrite
 * question.
 */
#include "editing/doc_paths.h"

#include <system_error>

#include <fmt/format.h>

#include "common/text.h"

namespace style_editor {

namespace fs = std::filesystem;

std::string shown(const fs::path& path) { return common::text::from_utf8_lossy(path.string()); }

std::optional<fs::path> folder_of(const std::optional<fs::path>& path) {
  // A bare file name has an empty parent and so counts as having no folder.
  if (!path || path->parent_path().empty()) return std::nullopt;
  return path->parent_path();
}

bool reported_on(const fs::path& path) {
  // Taking an error_code keeps a failed lookup from throwing.
  std::error_code error;
  return fs::exists(fs::status(path, error));
}

std::string overwrite_text(const fs::path& path) {
  return fmt::format("Файл {} уже есть. Заменить? Прежний сохранится как .bak.", shown(path));
}

}  // namespace style_editor
