#pragma once
// The paths of the editors' documents as their messages and dialogs show them: a path's text, its folder, whether
// a file is there, and the question before one is replaced.

#include <filesystem>
#include <optional>
#include <string>

namespace style_editor {

// A path's text for messages.
std::string shown(const std::filesystem::path& path);
// The folder of a path, when it has one.
std::optional<std::filesystem::path> folder_of(const std::optional<std::filesystem::path>& path);
// Whether the file system reports on the path (through a link, on what it points to).
bool reported_on(const std::filesystem::path& path);

// "Файл {} уже есть. Заменить? Прежний сохранится как .bak."
std::string overwrite_text(const std::filesystem::path& path);

}  // namespace style_editor
