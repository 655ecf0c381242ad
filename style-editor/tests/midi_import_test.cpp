// Importing bars of MIDI files into a section: loading with its refusals, the panel's labels, the notes of the chosen
// range rescaled and cut, replace and add, the channel they land on, and the count reported.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "editing/tests/fixtures.h"
#include "style-editor/midi_import.h"
#include "style-editor/new_style.h"
#include "style-editor/tests/editor_rig.h"
#include "sty-format/tests/builder.h"
#ifndef _WIN32
#include "tests/support/fifo.h"
#endif
#include "tests/support/midicsv.h"

namespace style_editor {
namespace {

using namespace testing;
using sty_format::edit::Note;
namespace build = sty_format::testing;


// A one-track MIDI file of the division with the note events.
build::Bytes midi_file(std::uint16_t division, std::vector<sty_format::smf::TrackEvent> events) {
  // The division goes into the header as given, so a test can also write one the importer refuses.
  // Event ticks are absolute, counted from the start of the track.
  return build::concat({build::header(1, 1, division), build::track_chunk(build::track_of(std::move(events), 0))});
}

// Gives each test a fresh editor with no style open, a folder to write MIDI files in and a quick
// way to open a style at a chosen section and part. The rig removes the folder when the test ends,
// so no path may outlive it.
class MidiImportTest : public ::testing::Test {
 protected:
  // The stream is a temporary, destroyed at the end of its statement. The bytes are therefore
  // flushed and the file closed before the path is returned, and the editor can read it at once.
  std::filesystem::path write(const std::string& name, const build::Bytes& bytes) {
    const auto path = rig.folder() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  // The defaults point at Main A of one_main() and at the part whose notes are read on channel 10.
  // In these tests part n answers to channel 8 + n, counted from zero: part 1 to 9, part 3 to 11.
  void open(sty_format::Style style, std::size_t section = 2, std::uint8_t part = 2) {
    editor.set_doc(StyleDoc::created(std::move(style)));
    editor.section = section;
    editor.part = part;
  }

  EditorRig rig;
  // Bound to the rig's member, so it has to stay declared after the rig, which is constructed
  // first.
  StyleEditor& editor = rig.editor;
};

TEST_F(MidiImportTest, CongasLabelsAndItsSecondBarAtFourTimesTheTicks) {
  KELVANE_REQUIRE_FIXTURES("midi");
  const auto path = kelvane::testing::fixture("midi/Congas4-2bar.mid");
  // Loading needs no open style: the import exists before the document does and is still there
  // after open().
  editor.load_midi(path);
  ASSERT_TRUE(editor.midi_import) << (editor.messages.empty() ? "" : editor.messages.back());
  auto& import = *editor.midi_import;
  EXPECT_EQ(import.track_labels(), (std::vector<std::string>{"1: Congas4-2bar", "2: Conga4"}));
  // Channels count from zero, so 9 is the one MIDI users call 10.
  EXPECT_EQ(import.channels(), std::vector<std::uint8_t>{9});
  EXPECT_EQ(import.file.bars(), 2u);
  EXPECT_EQ(import.bar_count, 2u) << "min(bars, 4)";
  EXPECT_EQ(import.from_bar, 1u);
  EXPECT_EQ(import.to_bar, 1u);
  EXPECT_TRUE(import.replace);
  EXPECT_EQ(import.file_text(), "Congas4-2bar.mid · дорожек 2 · PPQ 480 · 4/4 · тактов 2");

  open(one_main(), 2, 1);
  import.from_bar = 2;
  import.bar_count = 1;
  editor.import_midi();
  // The expected notes are worked out from the file's own. Bar 2 is ticks 1920 to 3840 at PPQ 480,
  // and the style's PPQ of 1920 makes each tick four. A note at 3800 lasting 100 would start at
  // (3800 - 1920) * 4 = 7520 and be cut to 40 ticks, which gives a length of 160.
  const auto file_notes = import.file.notes();
  std::vector<Note> expected;
  for (const auto& n : file_notes)
    if (n.tick >= 1920 && n.tick < 3840)
      expected.push_back({(n.tick - 1920) * 4, std::min(n.tick + n.len, std::uint64_t{3840}) * 4 - n.tick * 4, n.key, n.vel, 9, 0});
  // Without this, a range with no notes would let the comparison below pass on two empty lists.
  ASSERT_FALSE(expected.empty());
  const auto imported = editor.doc->style.notes(2, 9);
  ASSERT_EQ(imported.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(imported[i].tick, expected[i].tick) << i;
    EXPECT_EQ(imported[i].len, expected[i].len) << i;
    EXPECT_EQ(imported[i].key, expected[i].key) << i;
    // Bar 2 of the file goes to bar 1 of the section, whose bars are 4 * 1920 = 7680 ticks long.
    EXPECT_LT(imported[i].tick, 7680u);
  }
  EXPECT_EQ(editor.doc->history.undo_label(), "импорт MIDI");
  EXPECT_EQ(editor.messages.back(), fmt::format("Импортировано нот: {}", expected.size()));
}

// Bars 1-2 of the walking bass against Debian's midicsv: every note-on of those bars, in the style's PPQ.
TEST_F(MidiImportTest, WalkingBassAgainstMidicsv) {
  KELVANE_REQUIRE_FIXTURES("midi");
  KELVANE_REQUIRE(kelvane::testing::midicsv::available(), "midicsv is not installed (Debian package midicsv)");
  const auto path = kelvane::testing::fixture("midi/WalkingBassMidiDB.mid");
  const auto csv_text = kelvane::testing::midicsv::run(path);
  ASSERT_TRUE(csv_text);
  const auto csv = kelvane::testing::midicsv::parse(*csv_text);
  // The bar length of 1920 ticks and the factor of four below hold for this division only.
  ASSERT_EQ(csv.division, 480);
  std::vector<std::pair<std::uint64_t, std::uint8_t>> starts;  // tick and key of the note-ons in bars 1-2
  // A note-on with velocity 0 is a note-off in MIDI, hence the check on the second data byte.
  for (const auto& event : kelvane::testing::midicsv::events(csv))
    if ((event.status & 0xF0) == 0x90 && event.data2 > 0 && event.tick < 2 * 1920)
      starts.emplace_back(event.tick * 4, event.data1);
  // Pairs sort by tick, then by key. The imported list is compared as it comes, so the style has
  // to return its notes in that same order.
  std::sort(starts.begin(), starts.end());
  ASSERT_FALSE(starts.empty());

  editor.load_midi(path);
  ASSERT_TRUE(editor.midi_import);
  open(one_main());
  editor.midi_import->bar_count = 2;
  editor.import_midi();
  std::vector<std::pair<std::uint64_t, std::uint8_t>> imported;
  for (const auto& note : editor.doc->style.notes(2, 10)) {
    imported.emplace_back(note.tick, note.key);
    EXPECT_EQ(note.channel, 10);
    // Two bars of the style are 15360 ticks; a note still sounding at the end of the range has to
    // be cut there.
    EXPECT_LE(note.tick + note.len, 2u * 7680);
  }
  EXPECT_EQ(imported, starts);
}

TEST_F(MidiImportTest, RangeCutsAndReplace) {
  using build::channel;
  // PPQ 480 in 4/4 (bars of 1920): two notes of bar 1, the second sounding into bar 2; one crossing bar 2's end; one
  // in bar 3.
  const auto path = write("range.mid", midi_file(480, {channel(1800, 0x92, 40, 90), channel(1900, 0x92, 41, 91),
                                                       channel(2000, 0x82, 40, 0), channel(2400, 0x82, 41, 0),
                                                       channel(3700, 0x92, 42, 92), channel(4000, 0x92, 43, 93),
                                                       channel(4100, 0x82, 43, 0), channel(4500, 0x82, 42, 0)}));
  editor.load_midi(path);
  ASSERT_TRUE(editor.midi_import);
  auto& import = *editor.midi_import;
  open(one_main());
  const std::vector<Note> kept{{0, 100, 30, 50, 10, 0}};
  // Written straight into the style, past the history, so the undo steps counted below are those
  // of the imports alone.
  ASSERT_TRUE(editor.doc->style.set_notes(2, 10, kept).ok());

  // Bar 2 added at the section's bar 2: the note sounding in from bar 1 stays out, the crossing one ends at the range.
  import.from_bar = 2;
  import.bar_count = 0;  // counts as one
  import.to_bar = 2;
  import.replace = false;
  editor.import_midi();
  // Key 42 starts at 3700, which is 1780 ticks into bar 2, so it lands at 7680 + 7120 = 14800. Its
  // key is lifted at 4500, but the range ends at 3840, leaving 140 file ticks, or 560 in the
  // style. Key 43 starts at 4000, in bar 3, and is left out.
  EXPECT_EQ(editor.doc->style.notes(2, 10), (std::vector<Note>{kept[0], {7680 + 1780 * 4, 140 * 4, 42, 92, 10, 0}}));
  EXPECT_EQ(editor.messages.back(), "Импортировано нот: 1");

  // Bar 1 replacing the track at its start.
  import.from_bar = 1;
  import.to_bar = 1;
  import.replace = true;
  editor.import_midi();
  // Both notes outlast bar 1 and are cut at tick 1920: key 40 keeps 120 of its 200 ticks, key 41
  // keeps 20 of its 500. The note kept from before and the one added by the first import are gone.
  EXPECT_EQ(editor.doc->style.notes(2, 10),
            (std::vector<Note>{{1800 * 4, 120 * 4, 40, 90, 10, 0}, {1900 * 4, 20 * 4, 41, 91, 10, 0}}));
  EXPECT_EQ(editor.doc->history.undo_steps().size(), 2u);

  // Nothing in the range (no note on channel 6): with replace the track empties, without it nothing is recorded.
  import.channel = 5;
  import.replace = false;
  editor.import_midi();
  // An import that changes nothing adds no undo step, though its count of zero is still reported.
  EXPECT_EQ(editor.doc->history.undo_steps().size(), 2u);
  EXPECT_EQ(editor.messages.back(), "Импортировано нот: 0");
  import.replace = true;
  editor.import_midi();
  EXPECT_TRUE(editor.doc->style.notes(2, 10).empty());
}

TEST_F(MidiImportTest, AShortNoteIntoACoarseResolutionKeepsOneTick) {
  // The note lasts 12 ticks at PPQ 1920, which is 12 * 96 / 1920 = 0.6 of a tick at PPQ 96. The
  // length must come out as 1, as cutting off the fraction would leave a note of no length.
  editor.load_midi(write("fine.mid", midi_file(1920, {build::channel(0, 0x90, 60, 100), build::channel(12, 0x80, 60, 0)})));
  ASSERT_TRUE(editor.midi_import);
  auto style = one_main();
  style.ppq = 96;
  // Asks the import for its converted notes directly, so no document has to be opened.
  EXPECT_EQ(editor.midi_import->notes_for(style, 10), (std::vector<Note>{{0, 1, 60, 100, 10, 0}}));
}

TEST_F(MidiImportTest, NotesPastTheSectionEndAreCountedApart) {
  std::vector<sty_format::smf::TrackEvent> events;
  // Sixteen notes, one on each beat of four 4/4 bars, each half a beat long.
  for (std::uint64_t beat = 0; beat < 16; ++beat) {
    events.push_back(build::channel(beat * 480, 0x90, 60, 100));
    events.push_back(build::channel(beat * 480 + 240, 0x80, 60, 0));
  }
  editor.load_midi(write("four.mid", midi_file(480, events)));
  ASSERT_TRUE(editor.midi_import);
  EXPECT_EQ(editor.midi_import->bar_count, 4u);
  NewStyleForm form;
  for (auto& row : form.sections) row.enabled = row.name == "Main A" || row.name == "Fill In AA";
  // With both rows enabled, Main A stays at index 2 and the fill follows at 3. Only the first
  // bar's four notes fit into the fill; the other twelve start past its end and are counted in the
  // message.
  open(build_new_style(form), 3);  // the one-bar fill
  editor.import_midi();
  EXPECT_EQ(editor.doc->style.notes(3, 10).size(), 4u);
  EXPECT_EQ(editor.messages.back(), "Импортировано нот: 4 (не поместилось за концом секции: 12)");

  editor.section = 2;
  // Bar 5 would start at 4 * 7680 = 30720, exactly where Main A ends, so even the first note has
  // no room.
  editor.midi_import->to_bar = 5;  // past the end of the four bars of Main A
  editor.import_midi();
  EXPECT_EQ(editor.messages.back(), "Импортировано нот: 0 (не поместилось за концом секции: 16)");
  EXPECT_TRUE(editor.doc->style.notes(2, 10).empty());
}

TEST_F(MidiImportTest, NotesLandOnThePartsSourceChannel) {
  KELVANE_REQUIRE_FIXTURES("styles");
  KELVANE_REQUIRE_FIXTURES("midi");
  rig.open_fixture_style();
  const std::size_t main_a = testing::section_named(editor.doc->style, "Main A");
  editor.section = main_a;
  editor.part = 3;  // Chord 1
  // In a style file the channel a part plays on and the channel its notes are stored on can
  // differ. The notes are asked for by the playing channel, 11, but carry the source channel, 1,
  // whatever channel the MIDI file had them on.
  const std::uint8_t source = source_channel(editor.doc->style, main_a, 11);
  EXPECT_EQ(source, 1) << "16beat feeds Chord 1 in Main A from channel 1";
  editor.load_midi(kelvane::testing::fixture("midi/Congas4-2bar.mid"));
  ASSERT_TRUE(editor.midi_import);
  editor.import_midi();
  const auto notes = editor.doc->style.notes(main_a, 11);
  ASSERT_FALSE(notes.empty());
  for (const auto& note : notes) EXPECT_EQ(note.channel, source);
}

TEST_F(MidiImportTest, RefusalsKeepTheLoadedFile) {
  KELVANE_REQUIRE_FIXTURES("midi");
  editor.load_midi(kelvane::testing::fixture("midi/Congas4-2bar.mid"));
  ASSERT_TRUE(editor.midi_import);
  // These differ from what a fresh load sets, so a refusal that reset the panel would show in the
  // checks below.
  editor.midi_import->track = 1;
  editor.midi_import->from_bar = 2;
  editor.midi_import->channel = 9;
  const auto loaded = editor.midi_import->path;

#ifndef _WIN32  // FIFOs in the file system are POSIX
  // Opening a FIFO for reading blocks while nobody writes to it, so a loader that simply opened it
  // would hang here. The object stays in scope so that the pipe exists until the cases have run.
  const kelvane::testing::Fifo fifo(rig.folder() / "pipe.mid");
#endif
  const auto huge = rig.folder() / "huge.mid";
  // One byte stretched to 65 MiB, just over the limit. The contents are no MIDI file either, so
  // the expected reason also shows that the size is judged first.
  std::ofstream(huge).put('M');
  std::filesystem::resize_file(huge, 65ull << 20);
  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  // A division with its top bit set means SMPTE time: 0xE7 is -25, for 25 frames a second, and
  // 0x28 is 40 ticks a frame. Zero is refused with the same words. The file of four bytes has the
  // right opening but ends before the header's length and fields.
  std::vector<Case> cases{
      {write("smpte.mid", midi_file(0xE728, {})), "SMPTE-время не поддерживается"},
      {write("zero.mid", midi_file(0, {})), "SMPTE-время не поддерживается"},
      {write("wave.mid", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), "это не MIDI-файл"},
      {write("short.mid", {'M', 'T', 'h', 'd'}), "нет заголовка MThd"},
      {huge, "файл больше 64 МБ"},
      {rig.folder() / "missing.mid", ""}};
#ifndef _WIN32
  cases.push_back({rig.folder() / "pipe.mid", "не обычный файл"});
#endif
  for (const Case& c : cases) {
    // Cleared for each case, so that exactly one message can be expected from each refusal.
    editor.messages.clear();
    editor.load_midi(c.path);
    ASSERT_EQ(editor.messages.size(), 1u) << c.path;
    EXPECT_TRUE(editor.messages[0].starts_with("MIDI-файл не открылся: ")) << editor.messages[0];
    EXPECT_NE(editor.messages[0].find(c.reason), std::string::npos) << editor.messages[0];
    ASSERT_TRUE(editor.midi_import);
    EXPECT_EQ(editor.midi_import->path, loaded);
    EXPECT_EQ(editor.midi_import->track, 1u);
    EXPECT_EQ(editor.midi_import->from_bar, 2u);
    EXPECT_EQ(editor.midi_import->channel, 9);
  }
}

TEST_F(MidiImportTest, ImportNeedsAStyleAndASection) {
  KELVANE_REQUIRE_FIXTURES("midi");
  editor.load_midi(kelvane::testing::fixture("midi/Congas4-2bar.mid"));
  editor.import_midi();
  EXPECT_TRUE(editor.messages.empty()) << "no style: nothing, no message";
  // Index 40 is past the style's last section. The import may then say something else, but must
  // not report imported notes.
  open(one_main(), 40);
  editor.import_midi();
  EXPECT_TRUE(editor.messages.empty() || editor.messages.back().find("Импортировано") == std::string::npos);
}

}  // namespace
}  // namespace style_editor
