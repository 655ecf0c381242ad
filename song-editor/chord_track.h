#pragma once
// The Song tab's chord track without a window: the section and chord marks of a frame, the snapping of marks to bars
// and beats, the mark operations (each one undo step, the accompaniment on tracks 9-16 rendered again from the style
// when "пересчитывать сразу" is on) and their report, the chord picker's rules, the list of marks and the editor row
// of the selected mark. GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "song-engine/arrange.h"
#include "song-format/song.h"
#include "style-editor/style_editor.h"

namespace style_editor::chordtrack {

// What a frame of the chord track reads of the song, as it stands at the frame's start: the marks, the song's facts
// (its bars and beats, its end) and the player's position. Drawing, hit tests, texts and counts of the frame use it;
// the operations change the song and are seen from the next frame on.
class ChordFrame {
 public:
  using Marks = song_format::chords::StyleMarks;
  ChordFrame(std::shared_ptr<const song::SongFacts> facts, std::shared_ptr<const Marks> marks, std::uint64_t position);
  // Over a song alone: its facts and marks are derived here.
  ChordFrame(const song_format::Song& song, const song_format::SectionTest& is_section, std::uint64_t position);

  const Marks& marks() const { return *marks_; }
  std::uint64_t position = 0;

  song_format::BarBeat bar_beat(std::uint64_t tick) const { return facts_->bars.bar_beat(tick); }
  std::uint64_t bar_tick(std::uint64_t bar) const { return facts_->bars.bar_tick(bar); }
  // The first tick of the bar a tick lies in.
  std::uint64_t bar_start(std::uint64_t tick) const { return bar_tick(bar_beat(tick).bar); }
  // The beat in ticks at a tick: 4 × PPQ / the denominator in force there, at least 1.
  std::uint64_t beat_at(std::uint64_t tick) const { return facts_->bars.beat_length(tick); }
  // The song's length in bars: the bar of its end, plus one when the end lies past that bar's start; at least 1.
  std::uint64_t song_bars() const { return facts_->bar_count; }

 private:
  std::shared_ptr<const song::SongFacts> facts_;
  std::shared_ptr<const Marks> marks_;
};

// The tick snapped to a bar line (mode 1: the nearer one, the earlier when halfway) or to a beat of its bar (any
// other mode: the nearest, halves upwards, never past the next bar line).
std::uint64_t snap(const ChordFrame& frame, std::uint64_t tick, int mode);

}  // namespace style_editor::chordtrack

namespace style_editor::song {

using chordtrack::ChordFrame;
using chordtrack::Sel;
using song_format::chords::ChordMark;

// A section name of the loaded style's data, or one of the 17 built-in names.
song_format::SectionTest section_test(const StyleEditor& editor);
// The names "+ Секция" offers: the loaded style's sections in order, else the 17 built-in names.
std::vector<std::string> chord_section_names(const StyleEditor& editor);
// The frame of the open song; none without one. Its marks are read again only when the song or the loaded style's
// sections changed.
std::optional<ChordFrame> chord_frame(StyleEditor& editor);

// "{bar}:{beat}" from 1, with ":{ticks:03}" when the tick lies past the beat.
std::string mark_position_text(const ChordFrame& frame, std::uint64_t tick);
// The chord's name ("C", "Ebm7", "C7/E"), "N.C." for no chord.
std::string chord_text(const ChordMark& mark);

// The mark operations. Each is one undo step when the song changed (never merged); while a take records the song is
// left alone and only the selection follows. Afterwards the selection is the added or moved mark, or cleared when
// the deleted mark was selected.
void add_chord(StyleEditor& editor, std::uint64_t tick);  // new_chord
void add_section(StyleEditor& editor, std::uint64_t tick);  // new_section
void change_chord(StyleEditor& editor, std::uint64_t tick, const ChordMark& chord);
void rename_section(StyleEditor& editor, std::uint64_t tick, const std::string& name);
void move_chord(StyleEditor& editor, std::uint64_t from, std::uint64_t to);
void move_section(StyleEditor& editor, std::uint64_t from, std::uint64_t to);
void chord_delete(StyleEditor& editor, Sel mark);
// "+ Аккорд" at the position's nearest beat; "+ Секция" at the start of the position's bar.
void add_chord_at_position(StyleEditor& editor, const ChordFrame& frame);
void add_section_at_position(StyleEditor& editor, const ChordFrame& frame);

// "Пересчитать аккомпанемент": tracks 9-16 rendered anew from the first mark's bar to the end, one undo step.
bool can_rerender(const StyleEditor& editor);
void rerender_accompaniment(StyleEditor& editor);
// The message of a render ("Аккомпанемент (дорожки 9–16) пересчитан: такты {}–{}", or that nothing was to render or
// nothing changed, with the sections the style lacks); a changed range switches "Стиль вместе с песней" off.
void report_rearranged(StyleEditor& editor, const song_engine::arrange::Result& result, bool whole);

// The style row's texts: the style's name ("Стиль: {}"), or none without a style; "секций {}, аккордов {}".
std::optional<std::string> style_label(const StyleEditor& editor);
std::string marks_count_text(const ChordFrame& frame);
// "пересчитывать сразу": stored and saved.
void set_chord_auto(StyleEditor& editor, bool on);

// The chord picker's rules: the root's, type's and bass's captions and what picking an entry makes of the chord.
std::string root_caption(const ChordMark& chord);
std::string type_caption(const ChordMark& chord);
std::string bass_caption(const ChordMark& chord);  // "—" while the bass is the root
// A new root: the bass follows it when it was the root.
ChordMark picked_root(ChordMark chord, std::uint8_t root);
// A new bass, or none: the root ("— (корень)").
ChordMark picked_bass(ChordMark chord, std::optional<std::uint8_t> bass);
// The bass entries after "— (корень)": the eleven pitch classes other than the root.
std::vector<std::uint8_t> bass_choices(const ChordMark& chord);

// The list of marks: one row per mark, at one tick the section first.
struct MarkRow {
  Sel mark;
  std::string text;  // "секция  {}" or "аккорд  {}"
};
std::vector<MarkRow> mark_rows(const ChordFrame& frame);
// A click on a row's position: the mark selected, the player sent to the start of its bar. A click on "×": the mark
// deleted. The selection first.
void list_clicks(StyleEditor& editor, const ChordFrame& frame, std::optional<Sel> selected, std::optional<Sel> removed);

// The editor row of the selected mark.
struct SelectedMark {
  Sel mark;
  std::optional<ChordMark> chord;      // a chord mark
  std::optional<std::string> section;  // a section mark's name
  std::string label;                   // "Аккорд {} на {}", "Секция с такта {}"
};
// The selected mark as the frame has it; a selection that names no mark is cleared.
std::optional<SelectedMark> selected_mark(SongState& state, const ChordFrame& frame);
// The song's edit count: a frame read before an edit of the rows above the strip's editor row is read again when it
// moved, so that a mark just added or moved is found there (and stays selected).
std::uint64_t marks_seq(const SongState& state);
void reread_after_edit(StyleEditor& editor, std::optional<ChordFrame>& frame, std::uint64_t seq);
// Where "◀" and "▶" send the mark (both clicked: "▶"): a chord by a beat, not below 0; a section to the start of
// the bar before (not from the first bar) or after. None when it stays.
std::optional<std::uint64_t> stepped_mark(const ChordFrame& frame, const Sel& mark, bool back, bool forward);
// The row's clicks applied: the picked chord or chosen name (when it differs), the step, the deletion.
struct MarkEdits {
  std::optional<ChordMark> chord;
  std::optional<std::string> section;
  bool back = false;
  bool forward = false;
  bool remove = false;
};
void apply_mark_edits(StyleEditor& editor, const ChordFrame& frame, const SelectedMark& selected, const MarkEdits& edits);

}  // namespace style_editor::song
