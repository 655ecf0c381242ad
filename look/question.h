#pragma once
// The question the editors ask before they replace a file or drop unsaved work: its text in amber, the button that
// goes ahead and "Отмена". GUI thread, inside a frame.

#include <string_view>

namespace look {

enum class Answer { None, GoAhead, Cancel };

// The question under the identity `id`: the text wrapped at `width` (the available width when 0), then the button
// `go_ahead` (disabled while `enabled` is false) and "Отмена", on the text's line while they fit beside it.
Answer question(const char* id, std::string_view text, const char* go_ahead, bool enabled = true, float width = 0.0f);

}  // namespace look
