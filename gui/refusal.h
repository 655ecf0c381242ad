#pragma once
// The window of a copy that does not open its project because another copy has it open: the reason in a box in the
// middle of the otherwise empty window. GUI thread, inside a frame.

#include <string_view>

namespace kelvane::run::gui {

// The box of one frame: the text and the button "Закрыть"; true when it was clicked.
bool refusal_box(std::string_view text);

}  // namespace kelvane::run::gui
