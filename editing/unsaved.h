#pragma once
// Work no file keeps: whether a document holds some, and the document that waits to take its place until the user
// answers the question before it is dropped. Both editors ask it before a new or opened document replaces an edited
// one, as they ask before a file is overwritten.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace style_editor {

// The saved state of a document that no file has held yet.
inline constexpr std::uint64_t kNeverSaved = std::numeric_limits<std::uint64_t>::max();

// Whether a document in state `seq` holds work that replacing it would lose: its state is not the one last opened or
// saved, nor the first state of a new document that was never saved.
constexpr bool holds_unsaved_work(std::uint64_t seq, std::uint64_t saved_seq) {
  return seq != saved_seq && !(saved_seq == kNeverSaved && seq == 0);
}

// What takes the document's place once the user agrees: a file to open, or a new document.
struct Replacement {
  std::optional<std::filesystem::path> file;  // none: a new document
  bool operator==(const Replacement&) const = default;
};

// "Изменения {whose} не сохранены. Отбросить их?", whose being "стиля" or "песни".
std::string discard_text(std::string_view whose);

}  // namespace style_editor
