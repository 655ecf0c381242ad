#pragma once
// The question the editors ask before they replace a file or drop unsaved work: its text in amber, the button that
// goes ahead, the one that declines where there is one, and "Отмена". GUI thread, inside a frame.

#include <string_view>

namespace look {

enum class Answer { None, GoAhead, Decline, Cancel };

// The question under the identity `id`: the text wrapped at `width` (the available width when 0), then the button
// `go_ahead` (disabled while `enabled` is false) and "Отмена", on the text's line while both fit beside it.
Answer question(const char* id, std::string_view text, const char* go_ahead, bool enabled = true, float width = 0.0f);
// The same with the button `decline` between the two ("Сохранить", "Не сохранять", "Отмена").
Answer question(const char* id, std::string_view text, const char* go_ahead, const char* decline, float width = 0.0f);

}  // namespace look
