/*
 * Reads the song's section and chord marks into a ChordFrame, edits them, and prepares texts and
 * choices for the chord track's controls. Mark changes go through mark_edit, which rewrites the
 * marks and may render the accompaniment again within the same undo step. A ChordFrame is a
 * snapshot, so after an edit the caller takes a new one, for which marks_seq before the edit and
 * reread_after_edit after it are meant to be paired. The selection is held in SongState as a kind
 * and a tick, not as a pointer, and has to follow a mark that moves.
 */
#include "song-editor/chord_track.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "song-editor/document.h"
#include "song-editor/song_position.h"
#include "song-format/event_kinds.h"
#include "style-engine/chord.h"

namespace style_editor::chordtrack {

// Shares the facts and marks instead of copying them, so building a frame from cached parts is
// cheap.
ChordFrame::ChordFrame(std::shared_ptr<const song::SongFacts> facts, std::shared_ptr<const Marks> marks, std::uint64_t at)
    : position(at), facts_(std::move(facts)), marks_(std::move(marks)) {}

ChordFrame::ChordFrame(const song_format::Song& song, const song_format::SectionTest& is_section, std::uint64_t at)
    : ChordFrame(std::make_shared<const song::SongFacts>(song), std::make_shared<const Marks>(song.style_marks(is_section)), at) {}

// Mode 1 gives the nearer bar line, the bar's start on a tie; other modes give the nearest beat
// counted from the bar's start. With beats of 480 in a bar starting at 0, tick 719 goes to 480 and
// tick 720 to 960.
std::uint64_t snap(const ChordFrame& frame, std::uint64_t tick, int mode) {
  const std::uint64_t bar = frame.bar_beat(tick).bar;
  const std::uint64_t start = frame.bar_tick(bar), end = frame.bar_tick(bar + 1);
  if (mode == 1) return end - tick < tick - start ? end : start;
  const std::uint64_t beat = frame.beat_at(tick);
  const std::uint64_t half_up = tick - start + beat / 2;
  // A bar need not be a whole number of beats long, so rounding up could pass its end; the result
  // is held at the next bar's start.
  return std::min(start + (half_up - half_up % beat), end);
}

}  // namespace style_editor::chordtrack

namespace style_editor::song {

namespace {

namespace arrange = song_engine::arrange;
namespace chord = style_engine::chord;
namespace sp = song_engine::to_player;
using song_format::chords::StyleMarks;

// The built-in section names in the order "+ Секция" offers them.
const std::vector<std::string> kSectionNames = {
    "Intro A",  "Intro B",  "Intro C",  "Intro D",    "Main A",     "Main B",     "Main C",     "Main D",    "Ending A",
    "Ending B", "Ending C", "Ending D", "Fill In AA", "Fill In BB", "Fill In CC", "Fill In DD", "Fill In BA"};

// Rendering needs both an open style document and its parsed data.
bool style_loaded(const StyleEditor& editor) { return editor.doc && editor.style_data; }

// One mark operation: the song's marks changed and written back (the accompaniment rendered again when
// "пересчитывать сразу" is on and a style is loaded) as one undo step, then reported. Nothing while a take records.
void mark_edit(StyleEditor& editor, std::string_view label, const std::function<void(StyleMarks&)>& change) {
  SongState& state = editor.song;
  // Refused without a message. Callers may still set the selection afterwards; selected_mark drops
  // it if no mark stands there.
  if (state.take || !state.song) return;
  const auto is_section = section_test(editor);
  const bool render = style_loaded(editor) && editor.settings.song.chord_auto;
  std::optional<arrange::Result> rendered;
  // The marks are read inside the edit, so the change applies to the song as it is at that moment.
  // They are normalized before either branch uses them.
  edit(state, label, [&](song_format::Song& song) {
    StyleMarks marks = song.style_marks(is_section);
    change(marks);
    marks.normalize();
    if (render) rendered = arrange::rearrange(song, *editor.style_data, marks, is_section, false, 0);
    else song.set_style_marks(marks, is_section);
  });
  // Reported after the edit, because the report reads the song as changed. The message below
  // appears when automatic rendering is on but no style could be used.
  if (rendered) report_rearranged(editor, *rendered, false);
  else if (editor.settings.song.chord_auto)
    editor.messages.push_back("Аккордовая дорожка изменена; стиль не загружен — аккомпанемент не пересчитан");
}

template <typename T>
void erase_at(std::vector<std::pair<std::uint64_t, T>>& list, std::uint64_t tick) {
  // Removes whatever entries stand at the tick; a tick without a mark leaves the list as it was.
  std::erase_if(list, [&](const auto& entry) { return entry.first == tick; });
}

}  // namespace

// The loaded style's section names; none without a style.
std::vector<std::string> style_sections(const StyleEditor& editor) {
  std::vector<std::string> names;
  if (style_loaded(editor))
    for (const auto& pattern : editor.style_data->patterns) names.push_back(pattern.name);
  return names;
}

song_format::SectionTest section_test(const StyleEditor& editor) {
  // Holds its own copy of the names, so the test stays usable if the editor's style changes.
  // Built-in names count as sections with or without a style.
  return [names = style_sections(editor)](std::string_view text) {
    return song_format::chords::is_section_name(text) || std::find(names.begin(), names.end(), text) != names.end();
  };
}

std::vector<std::string> chord_section_names(const StyleEditor& editor) {
  // Unlike style_sections, this falls back to the built-in names, so there is something to choose
  // without a style or with an empty one.
  if (!style_loaded(editor) || editor.style_data->patterns.empty()) return kSectionNames;
  std::vector<std::string> names;
  for (const auto& pattern : editor.style_data->patterns) names.push_back(pattern.name);
  return names;
}

std::optional<ChordFrame> chord_frame(StyleEditor& editor) {
  SongState& state = editor.song;
  if (!state.song) return std::nullopt;
  // The key includes the style's section names because they decide which texts in the song count
  // as section marks: loading another style can change the marks without any edit. The position is
  // not cached and is read for each frame.
  const auto& marks = state.chord_marks.get({song_revision(state), style_sections(editor)}, [&] {
    return std::make_shared<const ChordFrame::Marks>(state.song->style_marks(section_test(editor)));
  });
  return ChordFrame(shared_song_facts(state), marks, song_position(state));
}

std::string mark_position_text(const ChordFrame& frame, std::uint64_t tick) {
  const auto at = frame.bar_beat(tick);
  // Bars and beats are shown from 1, and the tick only when it is not 0: bar 2, beat 0, tick 5
  // becomes "3:1:005", and tick 0 gives "3:1".
  if (at.tick == 0) return fmt::format("{}:{}", at.bar + 1, at.beat + 1);
  return fmt::format("{}:{}:{:03}", at.bar + 1, at.beat + 1, at.tick);
}

std::string chord_text(const ChordMark& mark) {
  // Types from CANCEL upwards have no chord name. Root and bass are reduced to a pitch class
  // before naming.
  if (mark.type >= chord::CANCEL) return "N.C.";
  return chord::Chord{std::uint8_t(mark.root % 12), mark.type, std::uint8_t(mark.bass % 12)}.name();
}

void add_chord(StyleEditor& editor, std::uint64_t tick) {
  // Copied first, so the edit works on the value chosen at the time of the call. The new mark
  // becomes the selection.
  const ChordMark chord = editor.song.new_chord;
  mark_edit(editor, "аккорд", [&](StyleMarks& marks) { marks.set_chord(tick, chord); });
  editor.song.chord_sel = Sel::chord(tick);
}

void add_section(StyleEditor& editor, std::uint64_t tick) {
  const std::string name = editor.song.new_section;
  mark_edit(editor, "секция", [&](StyleMarks& marks) { marks.set_section(tick, name); });
  editor.song.chord_sel = Sel::section(tick);
}

void change_chord(StyleEditor& editor, std::uint64_t tick, const ChordMark& chord) {
  // Uses the same set_chord as adding does, at the tick of the existing mark, and leaves the
  // selection alone.
  mark_edit(editor, "аккорд", [&](StyleMarks& marks) { marks.set_chord(tick, chord); });
}

void rename_section(StyleEditor& editor, std::uint64_t tick, const std::string& name) {
  mark_edit(editor, "секция", [&](StyleMarks& marks) { marks.set_section(tick, name); });
}

void move_chord(StyleEditor& editor, std::uint64_t from, std::uint64_t to) {
  mark_edit(editor, "сдвинуть аккорд", [&](StyleMarks& marks) { marks.move_chord(from, to); });
  // The selection identifies a mark by its tick, so it must be set to the new one or it would
  // point at the place left behind.
  editor.song.chord_sel = Sel::chord(to);
}

void move_section(StyleEditor& editor, std::uint64_t from, std::uint64_t to) {
  mark_edit(editor, "сдвинуть секцию", [&](StyleMarks& marks) { marks.move_section(from, to); });
  editor.song.chord_sel = Sel::section(to);
}

void chord_delete(StyleEditor& editor, Sel mark) {
  const bool chord = mark.kind == Sel::Kind::Chord;
  mark_edit(editor, chord ? "удалить аккорд" : "удалить секцию", [&](StyleMarks& marks) {
    if (chord) erase_at(marks.chords, mark.tick);
    else erase_at(marks.sections, mark.tick);
  });
  // Deleting some other mark, for example from the list, keeps the current selection.
  if (editor.song.chord_sel == mark) editor.song.chord_sel.reset();
}

// A chord goes to the nearest beat, which may lie after the position, whereas a section goes back
// to the start of its bar.
void add_chord_at_position(StyleEditor& editor, const ChordFrame& frame) { add_chord(editor, snap(frame, frame.position, 0)); }

void add_section_at_position(StyleEditor& editor, const ChordFrame& frame) {
  add_section(editor, frame.bar_start(frame.position));
}

bool can_rerender(const StyleEditor& editor) { return style_loaded(editor) && !editor.song.take; }

void rerender_accompaniment(StyleEditor& editor) {
  // Checked before the edit, so that a refused call leaves no undo step.
  if (!can_rerender(editor) || !editor.song.song) return;
  const auto is_section = section_test(editor);
  arrange::Result result;
  // Does not use mark_edit: the marks stay as they are and serve only as input, and rendering
  // happens whatever the chord_auto setting says.
  edit(editor.song, "пересчитать аккомпанемент", [&](song_format::Song& song) {
    result = arrange::rearrange(song, *editor.style_data, song.style_marks(is_section), is_section, true, 0);
  });
  report_rearranged(editor, result, true);
}

void report_rearranged(StyleEditor& editor, const arrange::Result& result, bool whole) {
  if (!editor.song.song) return;
  std::string text;
  if (result.changed) {
    text = arrange::report(*editor.song.song, result);
  } else {
    // An unchanged song is explained by what was asked for: a full run found nothing to render,
    // while a mark edit simply made no difference. Section names missing from the style are added
    // in both cases.
    text = whole ? "Аккомпанемент: нет секций и аккордов — пересчитывать нечего" : "Аккомпанемент не изменился";
    if (!result.missing.empty()) text += fmt::format("; в стиле нет секций: {}", fmt::join(result.missing, ", "));
  }
  editor.messages.push_back(std::move(text));
  // Only an accompaniment that really changed switches the link off. The player is told and the
  // settings are saved just when the flag flips, so repeated edits do not write them again.
  if (result.changed && editor.settings.song.link_style) {
    editor.settings.song.link_style = false;
    if (editor.song.control) editor.song.control->send(sp::StyleWithSong{0});
    editor.save_settings();
  }
}

std::optional<std::string> style_label(const StyleEditor& editor) {
  if (!editor.doc) return std::nullopt;
  // A document that has no path yet gets a fixed label; otherwise the file name without its
  // extension is shown.
  return editor.doc->path ? fmt::format("Стиль: {}", editor.doc->path->stem().string()) : std::string("Стиль: (стиль)");
}

std::string marks_count_text(const ChordFrame& frame) {
  return fmt::format("секций {}, аккордов {}", frame.marks().sections.size(), frame.marks().chords.size());
}

void set_chord_auto(StyleEditor& editor, bool on) {
  // Affects later mark edits only; the present accompaniment is not rendered here.
  editor.settings.song.chord_auto = on;
  editor.save_settings();
}

std::string root_caption(const ChordMark& chord) { return std::string(chord::ROOT_NAMES[chord.root % 12]); }

std::string type_caption(const ChordMark& chord) {
  // CANCEL itself still has an entry in the name table, so only larger values are unknown.
  // chord_text differs and treats CANCEL and above alike.
  if (chord.type > chord::CANCEL) return "?";
  return std::string(chord::TYPE_NAMES[chord.type]);
}

std::string bass_caption(const ChordMark& chord) {
  // Compared as pitch classes, so a bass an octave from the root still shows the dash.
  return chord.bass % 12 != chord.root % 12 ? std::string(chord::ROOT_NAMES[chord.bass % 12]) : std::string("—");
}

ChordMark picked_root(ChordMark chord, std::uint8_t root) {
  // A bass equal to the root follows it, while a separate bass stays. Picking 7 turns root 0, bass
  // 0 into 7 and 7, but root 0, bass 4 into 7 and 4.
  const bool bass_was_root = chord.bass % 12 == chord.root % 12;
  chord.root = root;
  if (bass_was_root) chord.bass = root;
  return chord;
}

ChordMark picked_bass(ChordMark chord, std::optional<std::uint8_t> bass) {
  // No choice means the bass is the root, which is why bass_choices leaves the root out.
  chord.bass = bass.value_or(chord.root);
  return chord;
}

std::vector<std::uint8_t> bass_choices(const ChordMark& chord) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t pitch = 0; pitch < 12; ++pitch)
    if (pitch != chord.root % 12) out.push_back(pitch);
  return out;
}

std::vector<MarkRow> mark_rows(const ChordFrame& frame) {
  std::vector<MarkRow> rows;
  for (const auto& [tick, name] : frame.marks().sections) rows.push_back({Sel::section(tick), fmt::format("секция  {}", name)});
  for (const auto& [tick, mark] : frame.marks().chords) rows.push_back({Sel::chord(tick), fmt::format("аккорд  {}", chord_text(mark))});
  // Sections were added first, so the rows must be merged by tick. At the same tick false sorts
  // before true, which puts the section above the chord.
  std::stable_sort(rows.begin(), rows.end(), [](const MarkRow& a, const MarkRow& b) {
    return std::pair(a.mark.tick, a.mark.kind == Sel::Kind::Chord) < std::pair(b.mark.tick, b.mark.kind == Sel::Kind::Chord);
  });
  return rows;
}

void list_clicks(StyleEditor& editor, const ChordFrame& frame, std::optional<Sel> selected, std::optional<Sel> removed) {
  // Selection comes before removal: if both name the same mark, chord_delete clears the selection
  // just made.
  if (selected) {
    editor.song.chord_sel = *selected;
    if (editor.song.control) editor.song.control->send(sp::Locate{frame.bar_start(selected->tick)});
  }
  if (removed) chord_delete(editor, *removed);
}

std::uint64_t marks_seq(const SongState& state) { return state.history ? state.history->seq() : 0; }

void reread_after_edit(StyleEditor& editor, std::optional<ChordFrame>& frame, std::uint64_t seq) {
  // An unchanged sequence number means no new undo step, and the old frame is kept. The frame
  // becomes empty if there is no song any more.
  if (marks_seq(editor.song) != seq) frame = chord_frame(editor);
}

std::optional<SelectedMark> selected_mark(SongState& state, const ChordFrame& frame) {
  if (!state.chord_sel) return std::nullopt;
  const Sel mark = *state.chord_sel;
  // Returns a pointer into the frame's own list, or null when no mark stands at the tick. The
  // result copies the value, so it does not depend on the frame's lifetime.
  const auto find = [&](const auto& list) {
    const auto at = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == mark.tick; });
    return at == list.end() ? nullptr : &at->second;
  };
  SelectedMark out{mark, std::nullopt, std::nullopt, {}};
  if (mark.kind == Sel::Kind::Chord) {
    if (const ChordMark* chord = find(frame.marks().chords)) {
      out.chord = *chord;
      out.label = fmt::format("Аккорд {} на {}", chord_text(*chord), mark_position_text(frame, mark.tick));
      return out;
    }
  } else if (const std::string* name = find(frame.marks().sections)) {
    out.section = *name;
    out.label = fmt::format("Секция с такта {}", frame.bar_beat(mark.tick).bar + 1);
    return out;
  }
  // Reached when the selected mark is gone, for instance after an undo; the stale selection is
  // cleared here so that later code does not act on it.
  state.chord_sel.reset();
  return std::nullopt;
}

std::optional<std::uint64_t> stepped_mark(const ChordFrame& frame, const Sel& mark, bool back, bool forward) {
  const std::uint64_t t = mark.tick;
  std::optional<std::uint64_t> aim;
  if (mark.kind == Sel::Kind::Chord) {
    const std::uint64_t beat = frame.beat_at(t);
    // Unsigned ticks would wrap below 0, so a chord less than a beat from the start goes to 0:
    // with a beat of 480, tick 300 becomes 0. If both directions are set, forward wins.
    if (back) aim = t < beat ? 0 : t - beat;
    if (forward) aim = t + beat;
  } else {
    const std::uint64_t bar = frame.bar_beat(t).bar;
    // Sections land on bar lines, so one standing inside a bar goes back to the start of the bar
    // before. In the first bar there is no step back.
    if (back && bar > 0) aim = frame.bar_tick(bar - 1);
    if (forward) aim = frame.bar_tick(bar + 1);
  }
  // A chord already at 0 cannot step back; returning nothing avoids an edit that moves a mark onto
  // itself.
  if (aim == t) return std::nullopt;
  return aim;
}

void apply_mark_edits(StyleEditor& editor, const ChordFrame& frame, const SelectedMark& selected, const MarkEdits& edits) {
  const std::uint64_t t = selected.mark.tick;
  const bool chord = selected.mark.kind == Sel::Kind::Chord;
  // Value changes come before the move because they address the mark by its old tick t.
  if (chord && edits.chord) change_chord(editor, t, *edits.chord);
  // An unchanged name is skipped, so merely confirming the choice makes no undo step.
  if (!chord && edits.section && edits.section != selected.section) rename_section(editor, t, *edits.section);
  if (const auto aim = stepped_mark(frame, selected.mark, edits.back, edits.forward)) {
    if (chord) move_chord(editor, t, *aim);
    else move_section(editor, t, *aim);
  }
  // Last, and by the current selection: a move in the same call has already changed the mark's
  // tick and selected it there. The original mark is used only when nothing is selected.
  if (edits.remove) chord_delete(editor, editor.song.chord_sel.value_or(selected.mark));
}

}  // namespace style_editor::song
