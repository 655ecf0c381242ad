// What the edit page derives every frame and the editor keeps: the note counts of one pass agree with the parts'
// notes on real styles, and the kept facts equal those derived anew after edits, undo and redo, another selection,
// another document, another track choice or another file.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/tests/fixtures.h"
#include "style-editor/page_facts.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor {
namespace {

using namespace testing;
using sty_format::edit::Note;

TEST(PageFacts, NoteCountsOfOnePassAreThePartsNotes) {
  KELVANE_REQUIRE_FIXTURES("styles");
  std::size_t compared = 0;
  for (const char* name : {"16beat.S556.prs", "AfroCuban.S730.prs", "Cantabile.prs", "JazzWaltzMed.S351.sst",
                           "LingusFunk.S066.sty"}) {
    SCOPED_TRACE(name);
    const auto style = testing::style(name);
    for (std::size_t s = 0; s < style.sections.size(); ++s) {
      const auto counts = editor::part_note_counts(style, s);
      for (std::uint8_t part = 0; part < 8; ++part) {
        EXPECT_EQ(counts[part], style.notes(s, std::uint8_t(part + 8)).size()) << style.sections[s].name << " part " << int(part);
        compared += counts[part];
      }
    }
  }
  EXPECT_GT(compared, 1000u);
}

// The editor's kept facts against those derived anew from its document and selection.
void expect_fresh(StyleEditor& editor, const std::string& after) {
  SCOPED_TRACE(after);
  const editor::PageFacts& kept = editor.page_facts();
  const auto fresh = editor::page_facts(editor.doc->style, editor.section, editor.part);
  EXPECT_EQ(kept.note_counts, fresh.note_counts);
  EXPECT_EQ(kept.notes, fresh.notes);
  EXPECT_EQ(kept.setups, fresh.setups);
  EXPECT_EQ(kept.voice_rows, fresh.voice_rows);
}

TEST(PageFacts, KeptUntilTheDocumentStateOrTheSelectionMoves) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  rig.open_attached("Main A", 2);
  auto& editor = rig.editor;
  expect_fresh(editor, "opened");
  const std::size_t main_a = editor.section;
  const auto bass = editor.page_facts().notes;
  ASSERT_FALSE(bass.empty());

  auto moved = bass;
  moved.pop_back();
  moved.front().tick += 10;
  editor.set_track("переместить ноты", moved);
  expect_fresh(editor, "notes moved");
  EXPECT_EQ(editor.page_facts().notes.size(), bass.size() - 1);
  editor.turn_knob(7, 33);
  expect_fresh(editor, "a knob turned");
  EXPECT_EQ(editor.page_facts().setups.controller(7), 33);
  editor.undo();
  editor.undo();
  expect_fresh(editor, "both undone");
  EXPECT_EQ(editor.page_facts().notes, bass);
  editor.redo();
  expect_fresh(editor, "one redone");
  editor.part = 0;
  expect_fresh(editor, "another part");
  editor.section = testing::section_named(editor.doc->style, "Fill In AA");
  expect_fresh(editor, "another section");

  // Another document starts at the seq the first one is back at: its facts are its own.
  editor.section = main_a;
  editor.part = 2;
  editor.undo();
  ASSERT_EQ(editor.doc->history.seq(), 0u);
  editor.page_facts();
  auto other = editor.doc->style;
  ASSERT_TRUE(other.set_notes(main_a, 10, {}).ok());
  editor.set_doc(StyleDoc::created(std::move(other)));
  editor.section = main_a;
  expect_fresh(editor, "another document");
  EXPECT_TRUE(editor.page_facts().notes.empty());
}

TEST(PageFacts, ImportFactsFollowTheTrackChoiceAndTheNextFile) {
  KELVANE_REQUIRE_FIXTURES("midi");
  EditorRig rig;
  auto& editor = rig.editor;
  const auto expect_fresh = [&](const std::string& after) {
    SCOPED_TRACE(after);
    const editor::ImportFacts& kept = editor.import_facts();
    const MidiImport& import = *editor.midi_import;
    EXPECT_EQ(kept.file_text, import.file_text());
    EXPECT_EQ(kept.track_labels, import.track_labels());
    EXPECT_EQ(kept.channels, import.channels());
    EXPECT_EQ(kept.bars, import.file.bars());
  };
  editor.load_midi(kelvane::testing::fixture("midi/Congas4-2bar.mid"));
  ASSERT_TRUE(editor.midi_import);
  expect_fresh("loaded");
  editor.midi_import->track = 0;
  expect_fresh("the first track");
  editor.midi_import->track = 1;
  expect_fresh("the second track");
  editor.midi_import->track = 0;
  const auto congas = editor.import_facts().file_text;
  editor.load_midi(kelvane::testing::fixture("midi/WalkingBassMidiDB.mid"));
  ASSERT_TRUE(editor.midi_import);
  editor.midi_import->track = 0;
  expect_fresh("the next file");
  EXPECT_NE(editor.import_facts().file_text, congas);
}

}  // namespace
}  // namespace style_editor
