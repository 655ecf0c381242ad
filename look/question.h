#pragma once
// The question the editors ask before they replace a file or drop unsaved work: its text in amber, the button that
// goes ahead, the one that declines where there is one, and "Отмена". The keyboard answers it as the systems' own
// dialogs are answered: Escape is its "Отмена", Enter its first button. GUI thread, inside a frame.

#include <string_view>

namespace platform {
struct FrameInput;
}

namespace look {

enum class Answer { None, GoAhead, Decline, Cancel };

// The question under the identity `id`: the text wrapped at `width` (the available width when 0), then the button
// `go_ahead` (disabled while `enabled` is false) and "Отмена", on the text's line while both fit beside it.
Answer question(const char* id, std::string_view text, const char* go_ahead, bool enabled = true, float width = 0.0f);
// The same with the button `decline` between the two ("Сохранить", "Не сохранять", "Отмена").
Answer question(const char* id, std::string_view text, const char* go_ahead, const char* decline, float width = 0.0f);

// Begins a pop-up in the middle of the window that holds the rest of it still until it is closed; while it shows
// (true), ImGui::EndPopup() ends it.
bool begin_modal_box(const char* id);

// The questions' keys, taken by the window's frame before anything else reads its key presses (outside the
// toolkit's frame). While a question stood in the last frame, the first press of Escape or Enter (either) with no
// modifier answers it in this frame, and nothing behind it sees the press: the question shown last gets it, one in
// a modal window before all. A text field that has the keyboard keeps those keys, unless the question stands in a
// modal window: that one holds the window still and takes every press.
void take_question_keys(platform::FrameInput& input);

}  // namespace look
