#pragma once
// The bodies of the Song tab's five collapsing sections, drawn in the current toolkit window once per frame. Drawing
// only: each fills what the rules of song-editor/ need from the toolkit, calls them and paints what they return.

#include <optional>

#include "song-editor/chord_strip.h"
#include "style-editor/style_editor.h"

namespace style_editor::song {

// "Аккордовая дорожка": the style row, the add row, the strip, the selected mark's row and the list of marks.
void song_chords_ui(StyleEditor& editor);
// "Пианоролл": the tool bar, the roll of the edited track and the hint below it.
void song_roll_ui(StyleEditor& editor);
// "Квантизация и velocity".
void song_quantize_ui(StyleEditor& editor);
// "Список событий".
void song_events_ui(StyleEditor& editor);
// "Операции с тактами".
void song_bars_ui(StyleEditor& editor);

// Pieces of the chord track: the chord picker (true when the chord changed), the strip (the action of its frame),
// the selected mark's row and the list of marks.
bool chord_picker(const char* id_salt, song_format::chords::ChordMark& chord);
std::optional<StripAction> chord_strip(StyleEditor& editor, const ChordFrame& frame);
void chord_selected_ui(StyleEditor& editor, const ChordFrame& frame);
void chord_list_ui(StyleEditor& editor, const ChordFrame& frame);

}  // namespace style_editor::song
