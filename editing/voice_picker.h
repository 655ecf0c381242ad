#pragma once
// The voice picker's rules: the button's caption, the rows and the search over a voice list, and the arrow keys that
// step through the found rows. The drawing is in view/voice_picker.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/voices.h"
#include "sty-format/edit.h"

namespace style_editor::widgets {

using sty_format::edit::Voice;

inline constexpr const char* VOICE_SEARCH_HINT = "поиск: piano, strings, kit…  (↑ ↓ — перебор, Enter — закрыть)";
inline constexpr const char* VOICE_NOTHING_FOUND = "ничего не найдено";
// The popup's least content width, the search field's width and the list's greatest height.
inline constexpr float PICKER_MIN_WIDTH = 340.0f;
inline constexpr float PICKER_SEARCH_WIDTH = 320.0f;
inline constexpr float PICKER_LIST_HEIGHT = 380.0f;

// "{name}  ▼" with the first entry of the voice's numbers, "{msb}/{lsb}/{program 1-128}  ▼" without one, and
// "— не задан —  ▼" when no voice is set.
std::string voice_caption(const voices::VoiceList& voices, const Voice& voice, bool set);

// "{name} · {category} ({msb}/{lsb}/{program 1-128})".
std::string voice_row(const voices::VoiceEntry& entry);

// The positions in the list of the entries whose name or category holds the search text in any case, in order.
void filter_voices(const voices::VoiceList& voices, std::string_view search, std::vector<std::uint32_t>& rows);

// Where Up or Down moves in the found rows from the current voice: from the highlighted row when it still shows the
// voice, else from the voice's first row; Down to the next, Up to the previous, staying at the ends. A voice not in
// the rows goes to the first row (Down) or the last (Up). Down wins over Up. None without rows or keys.
std::optional<std::size_t> arrow_target(const voices::VoiceList& voices, const std::vector<std::uint32_t>& rows,
                                        const Voice& voice, std::optional<std::size_t> highlighted, bool up,
                                        bool down);

// The voice of an entry.
inline Voice voice_of(const voices::VoiceEntry& entry) { return {entry.msb, entry.lsb, entry.program}; }

}  // namespace style_editor::widgets
