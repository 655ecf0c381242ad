#pragma once
// The rules of the edit page's file bar and recording bar that need no editor: the texts they show, and the line
// about the style's structure under them. The editor's operations are StyleEditor's (edit_bars.cpp); the drawing is
// in style-editor/view/edit_bars.cpp.

#include <optional>
#include <string>
#include <string_view>

#include "sty-format/style.h"

namespace style_editor {

// What the file bar says of the open style: the file's name ("новый стиль" without one), then
// "{SFF kind} · «{name}» · {n}/{d} · {tempo} BPM", and whether it changed since it was saved.
struct FileBarInfo {
  std::string file;
  std::string details;
  bool modified = false;
};

// The line under the file bar about the style's structure: its text, and whether it tells of a save refused (else
// of problems the saved file came with).
struct ProblemLine {
  std::string text;
  bool refused = false;
  bool operator==(const ProblemLine&) const = default;
};

// "Ctrl+Z" or "Ctrl+Y" with ": {label}" of the newest step, when there is one.
std::string history_hover(std::string_view shortcut, std::optional<std::string_view> label);

// The name of the style's first section named exactly "SFF1" or "SFF2"; empty without one.
std::string sff_kind(const sty_format::Style& style);

// Shown under the recording bar while a recording runs with the accompaniment's chord zone on.
inline constexpr const char* ACMP_RECORDING_HINT =
    "ACMP включён: ноты ниже точки разделения — аккорды. Для записи в исходном аккорде (обычно CMaj7) выключите ACMP "
    "или держите C.";

}  // namespace style_editor
