#pragma once
// The Song tab's piano roll without a window: what the roll is given each frame, its shortcuts and tool bar, the
// edits it returns made undo steps, and the notes it sounds through the song player. GUI thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/song_state.h"
#include "platform/key_input.h"

namespace style_editor::song {

// The roll's bar lines: the bar starts up to the last change of bar length, then bars every `ticks_per_bar`; no
// starts at all when every bar has that length from tick 0. Never a list of every bar of a long song.
struct RollBars {
  std::vector<std::uint64_t> starts;
  std::uint64_t ticks_per_bar = 1;
  bool operator==(const RollBars&) const = default;
};
RollBars roll_bars(const SongFacts& facts);

// What the roll section works with in a frame.
struct RollFrame {
  std::vector<sty_format::edit::Note> notes;  // of the edited track, open ones ending at the song's end
  std::uint64_t bars = 1;                     // the song's bars
  RollBars bar_lines;
  std::uint64_t length = 0;  // the start of the fourth bar after the song: the roll reaches past its end
  std::uint64_t snap = 1;    // the quantize grid's step
  bool playing = false;
  std::uint64_t position = 0;  // the player's; 0 without one
};
RollFrame roll_frame(SongState& state);

// The roll section's shortcuts, taken before the widgets: Ctrl+A, Ctrl+C, Delete and Ctrl+V, each consumed; none while
// a take records or a text field has the keyboard.
void song_roll_keys(SongState& state, platform::FrameInput& input, std::vector<std::string>& messages);

// The tool bar's buttons and what enables them.
struct RollButtons {
  bool select_all = false;  // no take
  bool remove = false;      // a selection, no take
  bool copy = false;        // a selection
  bool paste = false;       // a clipboard, no take
  bool level = false;       // the track has notes, no take
};
RollButtons roll_buttons(const SongState& state, const RollFrame& frame);
void select_all_notes(SongState& state);
// The clipboard becomes the selected notes of the track, in track order (empty when nothing is selected).
void copy_selected_notes(SongState& state);
// Removes the selected notes as "удалить ноты"; nothing without a selection.
void song_delete_selected(SongState& state);
// Pastes the clipboard into the track from the bar where the song stands, as "вставить ноты", the pasted notes
// selected, and says "Вставлено нот: {} — с такта {}". Nothing with an empty clipboard.
void song_paste_notes(SongState& state, std::vector<std::string>& messages);
// "Выровнять velocity": the selected notes when there are any, else all.
void level_from_roll(SongState& state, std::vector<std::string>& messages);
// Its hover text: "{Выделенных|Всех} нот: velocity {к среднему|к N}, сила {} % (настройки — в «Квантизация и velocity»)".
std::string level_tooltip(const SongState& state);

// "вся песня": the zoom at which the whole roll fits the width now shown, within 4..480; none while either is 0.
std::optional<float> whole_song_zoom(const piano::PianoRoll& roll, std::uint64_t length, std::uint32_t ppq);
// "к позиции": the tick the roll scrolls to, a quarter before the position.
double position_scroll(std::uint64_t position, std::uint32_t ppq);
// "развернуть" below 80 % of the screen's height (less a point), else "свернуть"; and the height each one sets.
struct HeightToggle {
  const char* label;
  float height;
};
HeightToggle height_toggle(float height, float screen_height);

// An edit the roll returned: one undo step with its label; refused while a take records with "Во время записи ноты
// не правятся".
void apply_roll_edit(SongState& state, std::string_view label, std::vector<sty_format::edit::Note> notes,
                     std::vector<std::string>& messages);

// A note the roll asks to sound: the pending note-off goes first (the note waits while the player's ring refuses
// it), then the note-on on the edited track; its note-off falls due 350 ms later.
void song_audition(SongState& state, std::chrono::steady_clock::time_point now);
inline constexpr std::chrono::milliseconds kAuditionLength{350};

}  // namespace style_editor::song
