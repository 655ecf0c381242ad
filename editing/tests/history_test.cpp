// The undo history: its rules on a small document, then whole styles and songs written back byte for byte.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/history.h"
#include "editing/tests/fixtures.h"
#include "tests/support/shared_files.h"

namespace style_editor::history {
namespace {

using Doc = std::string;

// One operation on the history; the document becomes `text` (an edit that leaves it equal changes nothing).
struct Op {
  // The kind decides which fields count: Edit uses label and text, Merge the key as well, and Undo
  // and Redo none of them.
  enum Kind { Edit, Merge, Undo, Redo } kind;
  std::string label;
  std::string key;
  std::string text;
};
Op edit(std::string label, std::string text) { return {Op::Edit, std::move(label), "", std::move(text)}; }
Op merge(std::string label, std::string key, std::string text) {
  return {Op::Merge, std::move(label), std::move(key), std::move(text)};
}
const Op undo_op{Op::Undo, "", "", ""};
const Op redo_op{Op::Redo, "", "", ""};

struct Case {
  std::string name;
  std::vector<Op> ops;
  Doc doc;
  std::vector<std::string> undo;  // labels, oldest first
  std::vector<std::string> redo;
  std::optional<std::string> merge_key;
  // seq names the state the document is in and goes back with an undo. next_seq is the number the
  // next change will get and never goes back. change_count grows with each change, undo and redo.
  std::uint64_t seq;
  std::uint64_t next_seq;
  std::uint64_t change_count;
};

std::vector<std::string> labels(const std::deque<History<Doc>::Step>& steps) {
  std::vector<std::string> out;
  for (const auto& step : steps) out.push_back(step.label);
  return out;
}

void run(History<Doc>& history, Doc& doc, const Op& op) {
  // The edit always assigns, even when the text is the same, so the history itself has to compare
  // the document before and after to see that nothing changed.
  const auto set = [&](Doc& d) { d = op.text; };
  switch (op.kind) {
    case Op::Edit: history.edit(doc, op.label, set); break;
    case Op::Merge: history.edit_merge(doc, op.label, op.key, set); break;
    case Op::Undo: history.undo(doc); break;
    case Op::Redo: history.redo(doc); break;
  }
}

TEST(History, Rules) {
  // In the undone run, the edit gets seq 1 and the three merges 2, 3 and 4. One undo goes back to
  // seq 1 with 5 still next, and the count is 4 changes + 1 undo = 5. An edit after two undos gets
  // 3 and not 1, so a number never stands for two different states.
  const std::vector<Case> cases = {
      {"an empty history", {}, "", {}, {}, std::nullopt, 0, 1, 0},
      {"an edit is one step", {edit("a", "1")}, "1", {"a"}, {}, std::nullopt, 1, 2, 1},
      {"an edit that changes nothing records nothing", {edit("a", "1"), edit("b", "1")}, "1", {"a"}, {}, std::nullopt,
       1, 2, 1},
      {"an unchanged edit keeps the merge key, so the run goes on",
       {merge("drag", "k", "1"), edit("b", "1"), merge("drag", "k", "2")}, "2", {"drag"}, {}, "k", 2, 3, 2},
      {"an unchanged edit keeps redo", {edit("a", "1"), undo_op, edit("b", "")}, "", {}, {"a"}, std::nullopt, 0, 2, 2},
      {"three merges with one key and label are one step",
       {merge("drag", "k", "1"), merge("drag", "k", "2"), merge("drag", "k", "3")}, "3", {"drag"}, {}, "k", 3, 4, 3},
      {"one undo takes back the whole run, seq as before it",
       {edit("a", "x"), merge("drag", "k", "1"), merge("drag", "k", "2"), merge("drag", "k", "3"), undo_op}, "x",
       {"a"}, {"drag"}, std::nullopt, 1, 5, 5},
      {"the same key with another label is a new step", {merge("drag", "k", "1"), merge("knob", "k", "2")}, "2",
       {"drag", "knob"}, {}, "k", 2, 3, 2},
      {"an ordinary edit ends the run", {merge("drag", "k", "1"), edit("a", "2"), merge("drag", "k", "3")}, "3",
       {"drag", "a", "drag"}, {}, "k", 3, 4, 3},
      {"after an undo the same key starts a new step",
       {merge("drag", "k", "1"), merge("drag", "k", "2"), edit("a", "3"), undo_op, merge("drag", "k", "4")}, "4",
       {"drag", "drag"}, {}, "k", 4, 5, 5},
      {"a merge that changes nothing neither records nor sets the key", {merge("drag", "k", "")}, "", {}, {},
       std::nullopt, 0, 1, 0},
      {"undo then redo: the document and its seq come back",
       {edit("a", "1"), edit("b", "2"), undo_op, redo_op}, "2", {"a", "b"}, {}, std::nullopt, 2, 3, 4},
      {"two undos, one redo", {edit("a", "1"), edit("b", "2"), undo_op, undo_op, redo_op}, "1", {"a"}, {"b"},
       std::nullopt, 1, 3, 5},
      {"a change after an undo empties redo", {edit("a", "1"), edit("b", "2"), undo_op, undo_op, edit("c", "9")}, "9",
       {"c"}, {}, std::nullopt, 3, 4, 5},
      {"undo and redo without steps do nothing", {undo_op, redo_op}, "", {}, {}, std::nullopt, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    History<Doc> history;
    Doc doc;
    // The document starts empty in each case, which is why an edit to "" counts as no change
    // there.
    for (const auto& op : c.ops) run(history, doc, op);
    EXPECT_EQ(doc, c.doc);
    EXPECT_EQ(labels(history.undo_steps()), c.undo);
    EXPECT_EQ(labels(history.redo_steps()), c.redo);
    EXPECT_EQ(history.merge_key(), c.merge_key);
    EXPECT_EQ(history.seq(), c.seq);
    EXPECT_EQ(history.next_seq(), c.next_seq);
    EXPECT_EQ(history.change_count(), c.change_count);
  }
}

TEST(History, UndoAndRedoReportLabelsAndRestoreSeq) {
  History<Doc> history;
  Doc doc;
  history.edit(doc, "first", [](Doc& d) { d = "1"; });
  // A saved document is recognised by its seq alone: after another edit the number differs, and
  // after the undo it is equal again, so no copy of the saved text is needed.
  const std::uint64_t saved = history.seq();  // the document is saved here
  history.edit(doc, "second", [](Doc& d) { d = "2"; });
  EXPECT_NE(history.seq(), saved);
  EXPECT_EQ(history.undo_label(), "second");
  EXPECT_EQ(history.undo(doc), "second");
  EXPECT_EQ(history.seq(), saved);  // shows as not modified again
  EXPECT_EQ(history.redo_label(), "second");
  EXPECT_EQ(history.redo(doc), "second");
  EXPECT_EQ(doc, "2");
  EXPECT_EQ(history.undo(doc), "second");
  EXPECT_EQ(history.undo(doc), "first");
  // With no step left, undo answers nullopt and leaves the document as it is. The loops in the
  // next test end on that answer.
  EXPECT_EQ(history.undo(doc), std::nullopt);
  EXPECT_FALSE(history.can_undo());
  EXPECT_TRUE(history.can_redo());
  // 0 is the seq of a document that was never changed.
  EXPECT_EQ(history.seq(), 0u);
  EXPECT_EQ(doc, "");
}

TEST(History, KeepsTheNewestHundredSteps) {
  History<Doc> history;
  Doc doc;
  // The history holds 100 steps, so edit 101 pushes out the oldest one. `i` is captured by value,
  // as each edit needs its own number.
  for (int i = 1; i <= 101; ++i) history.edit(doc, "step " + std::to_string(i), [i](Doc& d) { d = std::to_string(i); });
  ASSERT_EQ(history.undo_steps().size(), 100u);
  EXPECT_EQ(history.undo_steps().front().label, "step 2");
  int undone = 0;
  while (history.undo(doc)) ++undone;
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(doc, "1");  // the state before the first step is gone
  // Step 1 can no longer be undone, so the oldest state that can be reached is the text "1", which
  // has seq 1 and not 0.
  EXPECT_EQ(history.seq(), 1u);
  // Redoing everything brings all 100 steps back, so a full history loses none on the way.
  while (history.redo(doc)) {}
  EXPECT_EQ(doc, "101");
  EXPECT_EQ(history.undo_steps().size(), 100u);
}

TEST(History, StyleEditThatAddsACasmChannelUndoesToTheOriginalBytes) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto original = testing::style_bytes("LingusFunk.S066.sty");
  auto style = testing::style("LingusFunk.S066.sty");
  const std::size_t main_a = testing::section_named(style, "Main A");
  ASSERT_LT(main_a, style.sections.size());
  // The test needs a part without a source channel, because only then do the new notes force a
  // change of the CASM as well as of the notes.
  ASSERT_TRUE(style.sources_for("Main A", 12).empty());  // Chord 2 has no channel in Main A
  const auto casm_before = *style.casm();

  History<sty_format::Style> history;
  history.edit(style, "вставить ноты", [&](sty_format::Style& s) {
    // An ASSERT inside the lambda leaves only the lambda and not the test; the ASSERT after the
    // edit stops the test if no step was recorded.
    ASSERT_TRUE(s.set_notes(main_a, 12, {{0, 96, 60, 100, 12}, {192, 96, 64, 90, 12}}).ok());
  });
  ASSERT_TRUE(history.can_undo());
  EXPECT_NE(*style.casm(), casm_before);
  EXPECT_EQ(style.notes(main_a, 12).size(), 2u);
  const auto edited = style.write();

  EXPECT_EQ(history.undo(style), "вставить ноты");
  // The bytes are compared and not only the document, so the undo must also restore whatever else
  // the file holds besides notes and CASM.
  EXPECT_EQ(style.write(), original);
  history.redo(style);
  EXPECT_EQ(style.write(), edited);
}

TEST(History, SongEditThatMadeAnMtrkUndoesToTheOriginalBytes) {
  KELVANE_REQUIRE_FIXTURES("midi");
  const auto original = testing::song_bytes("CabasaEighths.mid");
  auto song = testing::song("CabasaEighths.mid");
  // Track 0 has no MTrk of its own in this file, so the first notes on it must create one. `tails`
  // then has one entry more, and the undo must take that away too.
  ASSERT_FALSE(song.tracks[0].home.has_value());
  const std::size_t mtrks = song.tails.size();

  History<song_format::Song> history;
  history.edit(song, "вставить ноты", [](song_format::Song& s) { s.set_notes(0, {{0, 240, 48, 100, 0}}); });
  EXPECT_EQ(song.tails.size(), mtrks + 1);
  EXPECT_EQ(history.undo(song), "вставить ноты");
  EXPECT_EQ(song.write(), original);
}

}  // namespace
}  // namespace style_editor::history
