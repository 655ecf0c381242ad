// The edit page's file bar and recording bar on the editor's state: what they say of the open style and of its
// structure after a save, and the messages that playing, recording and the metronome send to an attached style
// player.

#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "style-editor/edit_bars.h"
#include "style-editor/player_messages.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor {

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// `ProblemLine`; in the unnamed namespace below it would not be found and a failure would not use
// this text.
void PrintTo(const ProblemLine& line, std::ostream* out) {
  *out << (line.refused ? "refused: " : "kept: ") << line.text;
}

namespace {

using namespace testing;
namespace st = style_engine::to_player;

// Tags of the messages sent: the variant index of each.
std::vector<std::size_t> tags(const EditorRig::Sent& sent) {
  std::vector<std::size_t> out;
  for (const auto& message : sent.style) out.push_back(message.index());
  return out;
}

// Positions of the alternatives in the message variant, compared with `index()`. If alternatives
// are added before these or reordered, the numbers have to follow.
constexpr std::size_t kStart = 1, kStop = 2, kSelect = 3, kRecord = 11, kMetronome = 12;

// The document section named like `name`, and its index in the player's data.
std::pair<std::size_t, std::size_t> section_named(const StyleEditor& editor, const std::string& name) {
  const auto& sections = editor.doc->style.sections;
  const auto& patterns = editor.style_data->patterns;
  // The two lists are searched separately, since a section's index in the document need not be its
  // index in the player's data. A name that isn't found gives the list's size, which is no valid
  // index, so callers must pass a name that exists.
  std::size_t in_doc = 0, in_player = 0;
  while (in_doc < sections.size() && sections[in_doc].name != name) ++in_doc;
  while (in_player < patterns.size() && patterns[in_player].name != name) ++in_player;
  return {in_doc, in_player};
}

// A style whose file came with problems (notes left open in its fills) saves, and the line under the file bar then
// names them as the file's own, never as a save refused: after "Сохранить как…" of the style as opened, after a take,
// and after "Сохранить" with "Заменить". Only a save refused for a problem of the style's own says it was not saved,
// and names that problem alone.
TEST(ProblemLine, ASavedStyleIsNotCalledUnsaved) {
  KELVANE_REQUIRE_FIXTURES("styles");
  namespace fs = std::filesystem;
  enum class Path { SaveAs, TakeThenSaveAs, SaveReplacing };
  for (const Path path : {Path::SaveAs, Path::TakeThenSaveAs, Path::SaveReplacing}) {
    SCOPED_TRACE(path == Path::SaveAs ? "«Сохранить как…»" : path == Path::TakeThenSaveAs ? "a take, «Сохранить как…»"
                                                                                        : "«Сохранить», «Заменить»");
    EditorRig rig;
    StyleEditor& editor = rig.editor;
    const fs::path file = rig.folder() / "AfroCuban.S730.prs";
    const fs::path other = rig.folder() / "other.sty";
    kelvane::testing::copy_fixture("styles/AfroCuban.S730.prs", file);
    // Answers the dialog at once with `other`, so no window is needed. It captures a local of this
    // loop pass by reference and must not be called after the pass ends.
    editor.file_dialog = [&](const platform::FileDialog&) -> common::Result<std::optional<fs::path>> {
      return std::optional(other);
    };
    editor.open(file);
    ASSERT_TRUE(editor.doc);
    // Kept before anything is edited, as the later message must list exactly these problems. The
    // next check makes sure there are some; a file without problems would prove nothing here.
    const auto opened_with = editor.doc->style.validate();
    ASSERT_FALSE(opened_with.empty());
    // Problems found on opening are not announced by themselves; the line appears after a save.
    EXPECT_FALSE(editor.problem_line()) << "just opened";

    if (path == Path::TakeThenSaveAs) {
      rig.attach();
      editor.section = section_named(editor, "Main A").first;
      editor.part = 2;
      editor.record_button();
      ASSERT_TRUE(editor.pattern_rec);
      // Tick, pass, key and velocity. Velocity 0 is the release, so the pair makes one note on key
      // 40 from 0 to 480.
      editor.rec_notes = {{0, 0, 40, 100}, {480, 0, 40, 0}};
      // The second press ends the recording and writes the take into the style, which the undo
      // label below confirms.
      editor.record_button();
      ASSERT_EQ(editor.doc->history.undo_label(), "запись");
    }
    // Emptied so that the last message can only come from the save that follows.
    editor.messages.clear();
    if (path == Path::SaveReplacing) {
      // Replacing takes two steps: the question first, then the answer that writes over the opened
      // file.
      editor.ask_overwrite();
      editor.overwrite_replace();
    } else {
      editor.save_as_dialog();
    }
    const fs::path saved = path == Path::SaveReplacing ? file : other;
    ASSERT_FALSE(editor.messages.empty());
    EXPECT_TRUE(editor.messages.back().starts_with("Стиль сохранён: " + saved.string())) << editor.messages.back();
    EXPECT_FALSE(editor.doc->modified());
    // The same list is expected on all three paths, so the take must not have added a problem of
    // its own. The flag is false because the file was written.
    EXPECT_EQ(editor.problem_line(),
              (ProblemLine{fmt::format("В файле стиля есть нарушения структуры (были при открытии): {}",
                                       fmt::join(opened_with, "; ")),
                           false}));

    // A problem it did not come with refuses the next save.
    editor.doc->history.edit(editor.doc->style, "формат", [](sty_format::Style& style) { style.format = 1; });
    editor.save_to(saved);
    // The file's old problems are still in the style, but the text leaves them out: they didn't
    // stop the save before, so they are not the reason for this refusal.
    EXPECT_EQ(editor.problem_line(),
              (ProblemLine{"Стиль не сохранён, проверка структуры: MIDI-файл должен быть типа 0 с одной дорожкой "
                           "(сейчас тип 1, дорожек 1)",
                           true}));
  }
}

TEST(FileBar, SaysWhatIsOpen) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  EXPECT_FALSE(rig.editor.file_bar_info()) << "no document";
  rig.open_fixture_style();
  const auto opened = rig.editor.file_bar_info();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->file, "16beat.S556.prs");
  const auto& style = rig.editor.doc->style;
  // Signature, kind and tempo are read back from the style, so the check covers how the line is
  // put together; the tempo is rounded to the nearest whole BPM.
  const auto [numerator, denominator] = style.time_signature();
  // The Track Name without its zero padding.
  EXPECT_EQ(opened->details, fmt::format("{} · «16Beat.S556.prs» · {}/{} · {} BPM", sff_kind(style), numerator,
                                         denominator, int(std::lround(style.tempo_bpm()))));
  EXPECT_TRUE(opened->details.starts_with("SFF")) << opened->details;
  EXPECT_FALSE(opened->modified);

  rig.editor.ask_overwrite();
  EXPECT_EQ(rig.editor.overwrite_path, rig.editor.doc->path) << "Сохранить asks before writing";

  auto created = StyleDoc::created(rig.editor.doc->style);
  // Cleared because the question above left a path here; otherwise the last check could not tell
  // an old path from a new one.
  rig.editor.overwrite_path.reset();
  rig.editor.set_doc(std::move(created));
  const auto fresh = rig.editor.file_bar_info();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->file, "новый стиль");
  // A created style counts as modified before any edit, as it has never been saved.
  EXPECT_TRUE(fresh->modified);
  rig.editor.ask_overwrite();
  EXPECT_FALSE(rig.editor.overwrite_path) << "a new style has no file of its own";
}

TEST(FileBar, HistoryHoverNamesTheNewestStep) {
  // With no step to name, the hover is the shortcut alone, without a colon.
  EXPECT_EQ(history_hover("Ctrl+Z", std::nullopt), "Ctrl+Z");
  EXPECT_EQ(history_hover("Ctrl+Z", "вставить ноты"), "Ctrl+Z: вставить ноты");
  EXPECT_EQ(history_hover("Ctrl+Y", "удалить"), "Ctrl+Y: удалить");
}

TEST(RecordingBar, StartingSelectsRecordsAndStartsTheSection) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    doc::RecMode mode;
    bool metronome;
    bool playing;
    std::vector<std::size_t> sent;
  };
  // The order matters to the player: the pattern is selected and the recording armed before the
  // start, and the metronome, when on, goes in between. A player that is already running gets no
  // second start.
  const std::vector<Case> cases = {
      {doc::RecMode::Replace, false, false, {kSelect, kRecord, kStart}},
      {doc::RecMode::Overdub, true, false, {kSelect, kRecord, kMetronome, kStart}},
      {doc::RecMode::Replace, false, true, {kSelect, kRecord}},
  };
  for (const auto& c : cases) {
    EditorRig rig;
    rig.open_fixture_style();
    rig.attach();
    const auto [section, player_section] = section_named(rig.editor, "Main B");
    rig.editor.section = section;
    rig.editor.part = 3;
    rig.editor.rec_mode = c.mode;
    rig.editor.settings.metronome.on = c.metronome;
    // No player runs in the test, so what it would report is stored by hand, before the button
    // reads it.
    rig.style_rings.status->playing.store(c.playing);
    // A leftover from an earlier take, which the press must throw away.
    rig.editor.rec_notes.push_back({1, 0, 60, 90});
    ASSERT_EQ(rig.editor.record_target(), player_section);
    rig.editor.record_button();
    const auto sent = rig.drain();
    EXPECT_EQ(tags(sent), c.sent);
    // The message carries the player's index, while the recording below keeps the document's one.
    // Swapping the two would record into another section.
    EXPECT_EQ(std::get<st::SelectSection>(sent.style[0]).pattern, player_section);
    const auto& record = std::get<st::Record>(sent.style[1]);
    // Replacing silences the part so the old notes aren't heard under the new ones; overdubbing
    // keeps it sounding.
    EXPECT_EQ(record.mode, c.mode == doc::RecMode::Replace ? st::Record::SILENCE : st::Record::KEEP);
    EXPECT_EQ(record.part_channel, 11);
    ASSERT_TRUE(rig.editor.pattern_rec);
    const auto& rec = *rig.editor.pattern_rec;
    const auto& style = rig.editor.doc->style;
    EXPECT_EQ(rec.section_index, section);
    // The loop is the distance to the next section's start, so the section recorded here needs one
    // after it.
    EXPECT_EQ(rec.loop_ticks, style.sections[section + 1].start - style.sections[section].start);
    EXPECT_EQ(rec.part_channel, 11);
    const auto sources = style.sources_for("Main B", 11);
    // The channel that holds the notes in the style may differ from the one the part plays on. The
    // first source is used, and channel 11 itself if there is none.
    EXPECT_EQ(rec.source_channel, sources.empty() ? 11 : sources.front());
    EXPECT_EQ(rec.merge_mode, c.mode);
    EXPECT_TRUE(rig.editor.rec_notes.empty()) << "a new recording starts empty";
  }
}

TEST(RecordingBar, TheLastSectionLoopsUpToTheEndOfTrack) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  rig.open_fixture_style();
  auto& style = rig.editor.doc->style;
  const std::size_t last = style.sections.size() - 1;
  ASSERT_TRUE(style.end_of_track);
  const std::uint64_t last_event = style.sections[last].events.back().tick;
  // No section follows, so the end of the track closes the loop. Placing it 1000 ticks past the
  // last event tells it apart from a loop that stops at that event.
  style.end_of_track->tick = last_event + 1000;
  rig.editor.section = last;
  rig.attach();
  if (!rig.editor.record_target()) GTEST_SKIP() << "the fixture's last section does not play";
  rig.editor.record_button();
  ASSERT_TRUE(rig.editor.pattern_rec);
  EXPECT_EQ(rig.editor.pattern_rec->loop_ticks, last_event + 1000 - style.sections[last].start);
}

TEST(RecordingBar, NothingStartsWithoutAPlayerOrANamesake) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  rig.open_fixture_style();
  rig.editor.section = section_named(rig.editor, "Main A").first;
  rig.editor.record_button();
  EXPECT_FALSE(rig.editor.pattern_rec) << "no style player";
  rig.attach();
  // Renamed past the editor's own functions, so the player's data still has the old name and a
  // lookup by name finds no pattern.
  rig.editor.doc->style.sections[rig.editor.section].name = "Main Z";
  EXPECT_FALSE(rig.editor.record_target()) << "renamed, and the player data not yet rebuilt";
  rig.editor.record_button();
  rig.editor.section_play_button();
  EXPECT_FALSE(rig.editor.pattern_rec);
  // Neither button may send a part of its sequence: a start without its select would play whatever
  // pattern was chosen before.
  EXPECT_TRUE(rig.drain().style.empty());
}

TEST(RecordingBar, PlayAndStopTheSection) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  rig.open_fixture_style();
  rig.attach();
  const auto [section, player_section] = section_named(rig.editor, "Fill In BB");
  rig.editor.section = section;
  rig.editor.section_play_button();
  auto sent = rig.drain();
  EXPECT_EQ(tags(sent), (std::vector<std::size_t>{kSelect, kStart}));
  EXPECT_EQ(std::get<st::SelectSection>(sent.style[0]).pattern, player_section);

  // Playing and recording: stop ends the recording first, then the player stops.
  rig.editor.record_button();
  // Drops the messages of starting the recording, so the next drain holds those of the stop.
  rig.drain();
  rig.style_rings.status->playing.store(true);
  rig.editor.section_play_button();
  EXPECT_FALSE(rig.editor.pattern_rec);
  sent = rig.drain();
  ASSERT_FALSE(sent.style.empty());
  // Checks the last message alone, as ending the recording may send others ahead of the stop.
  EXPECT_EQ(sent.style.back().index(), kStop);
}

TEST(RecordingBar, MetronomeChangesAreSavedAndSent) {
  EditorRig rig;
  rig.attach();
  // On, channel, accent key, key and velocity. The channel is counted from 1 here and from 0 in
  // the message, so 12 goes out as 11.
  rig.editor.settings.metronome = {false, 12, 80, 81, 0};
  rig.editor.set_metronome_on(true);
  auto sent = rig.drain();
  ASSERT_EQ(tags(sent), (std::vector<std::size_t>{kMetronome}));
  const auto on = std::get<st::Metronome>(sent.style[0]);
  EXPECT_EQ(on.on, 1);
  EXPECT_EQ(on.part_channel, 11);
  // In MIDI a note-on with velocity 0 is a release, so it would not sound.
  EXPECT_EQ(on.velocity, 1) << "a velocity of 0 goes out as 1";

  rig.editor.set_metronome_channel(20);
  sent = rig.drain();
  ASSERT_EQ(tags(sent), (std::vector<std::size_t>{kMetronome}));
  EXPECT_EQ(std::get<st::Metronome>(sent.style[0]).part_channel, 15) << "clamped into 8..15";

  rig.editor.set_metronome_on(false);
  sent = rig.drain();
  ASSERT_EQ(tags(sent), (std::vector<std::size_t>{kMetronome}));
  const auto off = std::get<st::Metronome>(sent.style[0]);
  EXPECT_EQ(off.on, 0);
  EXPECT_EQ(off.part_channel, 15);
  EXPECT_EQ(off.accent_key, 80);
  EXPECT_EQ(off.key, 81);

  // Within the range, so nothing but the metronome being off can keep this change from being sent.
  rig.editor.set_metronome_channel(9);
  EXPECT_TRUE(rig.drain().style.empty()) << "the channel of a silent metronome is only saved";
  // Read from the file again, not from memory, to show that the change was written. The velocity
  // is still 0 there: raising it to 1 applies to the message and not to the setting.
  const auto stored = SettingsFile(rig.editor.settings_path).load().metronome;
  EXPECT_EQ(stored, (MetronomeConfig{false, 9, 80, 81, 0}));
}

TEST(RecordingBar, AutoQuantizeIsSavedOnlyWhenItChanged) {
  EditorRig rig;
  AutoQuantConfig next = rig.editor.settings.auto_quant;
  // The same value again must not create the settings file. The check relies on the rig starting
  // without one.
  rig.editor.set_auto_quant(next);
  EXPECT_FALSE(std::filesystem::exists(rig.editor.settings_path));
  next.grid = quantize::Grid::EighthTriplet;
  next.ends = false;
  // Two fields differ now, so the file is written, and loading it has to give both back.
  rig.editor.set_auto_quant(next);
  EXPECT_EQ(SettingsFile(rig.editor.settings_path).load().auto_quant, next);
}

}  // namespace
}  // namespace style_editor
