// The CASM panel's rules on real and generated styles: its texts, what it edits for a section and part, the commit
// (a shared CSEG split on the first edit, runs merged, the copy to every section), a new CASM and an added channel.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/tests/fixtures.h"
#include "style-editor/casm_panel.h"
#include "sty-format/casm_rules.h"
#include "style-editor/new_style.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor {
namespace {

using namespace editor;
using testing::EditorRig;
using sty_format::casm::Ctab;
using sty_format::casm::Ctb2;
using sty_format::casm::Cseg;

// Owns the style and its undo history together. open() hands both to commit_rule, which changes
// them in place, so the tests inspect the result through this object.
struct Doc {
  sty_format::Style style;
  StyleHistory history;
  OpenStyle open() { return {style, history}; }
};

// The rule the style holds for the part in the section, as the panel finds it.
CasmTarget target_of(const sty_format::Style& style, const std::string& section, std::uint8_t part) {
  // casm_target takes a section index, so the name is looked up first. If no target is found, the
  // failure is recorded and a default one is returned, which lets the test go on without reading
  // an empty optional.
  const auto found = casm_target(style, testing::section_named(style, section), part);
  EXPECT_TRUE(found);
  return found.value_or(CasmTarget{});
}

// The first channel item of the section's CSEG fed by the source.
sty_format::casm::CsegItem item_fed_by(const sty_format::Style& style, const std::string& section, std::uint8_t source) {
  const auto* cseg = style.casm()->group_of(section);
  EXPECT_TRUE(cseg) << section;
  // EXPECT_TRUE does not stop the function, so a missing CSEG still has to be guarded here. Items
  // for which common_of returns null, having no channel fields, are passed over.
  if (cseg != nullptr)
    for (const auto& item : cseg->items)
      if (const auto* common = sty_format::casm::common_of(item); common != nullptr && common->source_channel == source)
        return item;
  ADD_FAILURE() << section << " has no item fed by " << int(source);
  return {};
}

// A value beyond its table is shown as "?" and two hex digits, so an unknown byte stays readable:
// 28 gives ?1C, 34 gives ?22.
TEST(CasmTexts, PicksAndNotes) {
  EXPECT_EQ(pick_text(1, NTR_NAMES), "Root Fixed");
  EXPECT_EQ(pick_text(2, ntr_labels(false)), "?02") << "Guitar is no SFF1 choice";
  EXPECT_EQ(pick_text(28, NTT_SFF2_NAMES), "?1C");
  EXPECT_EQ(pick_text(255, RTR_NAMES), "?FF");
  EXPECT_EQ(pick_text(33, CHORD_NAMES), "1+2+5");
  EXPECT_EQ(CHORD_NAMES.size(), 34u);
  EXPECT_EQ(pick_text(34, CHORD_NAMES), "?22") << "cancel is no chord type of a rule";
  // The octave is the note divided by 12, minus 2: 60 / 12 - 2 = 3 gives C3. For 54 it is 4 - 2 =
  // 2 with remainder 6, which is F#2.
  EXPECT_EQ(note_text(60), "C3 (60)");
  EXPECT_EQ(note_text(0), "C-2 (0)");
  EXPECT_EQ(note_text(127), "G8 (127)");
  EXPECT_EQ(note_text(54), "F#2 (54)");
  // Parts count from 0 and their channels start at 9, so part 5 is named as channel 14.
  EXPECT_EQ(not_in_section_text(5, "Main A"), "Канал 14 не участвует в секции Main A (в её CSEG его нет — канал молчит).");
}

// The arguments are whether the style is SFF2, the NTR value, and whether the NTT comes from a
// Cntt item. The guitar NTR (2) narrows the list to three names unless a Cntt supplies the value.
TEST(CasmTexts, NttTables) {
  EXPECT_EQ(ntt_labels(true, 2, false).size(), 3u) << "a guitar row";
  EXPECT_EQ(ntt_labels(true, 2, true).size(), 11u) << "a Cntt value keeps the SFF2 table";
  EXPECT_EQ(ntt_labels(true, 0, false).size(), 11u);
  EXPECT_EQ(ntt_labels(false, 1, false).size(), 6u);
  EXPECT_EQ(ntt_labels(false, 1, false)[3], "Bass");
}

// Masks are stored with the high byte first, so bit 0 is the lowest bit of the last byte. In the
// two-byte note mask bit 9 is bit 1 of the first byte: 0x0F becomes 0x0D. In the five-byte chord
// mask bit 34 is bit 2 of the first byte, and bit 10 is bit 2 of the fourth.
TEST(CasmBits, EachCheckBoxFlipsItsOwnBit) {
  std::array<std::uint8_t, 2> notes{0x0F, 0xFF};
  EXPECT_TRUE(mask_bit(notes, 0));
  EXPECT_TRUE(mask_bit(notes, 11));
  EXPECT_FALSE(mask_bit(notes, 12));
  flip_mask_bit(notes, 9);  // A
  EXPECT_EQ(notes, (std::array<std::uint8_t, 2>{0x0D, 0xFF}));
  std::array<std::uint8_t, 5> chords{0x03, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(mask_bit(chords, 34)) << "Autostart";
  flip_mask_bit(chords, 34);
  EXPECT_EQ(chords, (std::array<std::uint8_t, 5>{0x07, 0xFF, 0xFF, 0xFF, 0xFF}));
  flip_mask_bit(chords, 10);
  EXPECT_EQ(chords, (std::array<std::uint8_t, 5>{0x07, 0xFF, 0xFF, 0xFB, 0xFF}));
  flip_mask_bit(chords, 40);  // beyond the mask: nothing
  EXPECT_EQ(chords[0], 0x07);
  EXPECT_EQ(with_ntt_value(0x81, 2), 0x82) << "the bass flag stays";
  // The new value is cut to its low seven bits, so 0xFF cannot set the bass flag: 0x01 becomes
  // 0x7F.
  EXPECT_EQ(with_ntt_value(0x01, 0xFF), 0x7F);
}

TEST(CasmCommit, FirstEditSplitsASharedCsegAndRunsMerge) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Doc doc{testing::style("16beat.S556.prs"), {}};
  // The untouched copy serves twice: to check that the other CSEGs kept their contents, and to
  // compare with the style after undoing everything.
  const auto before = doc.style;
  const CasmTarget bass = target_of(doc.style, "Main A", 2);
  ASSERT_EQ(bass.state, CasmTarget::State::Rule);
  EXPECT_EQ(bass.shared, (std::vector<std::string>{"Main A", "Main B", "Fill In AA", "Fill In BB", "Intro A"}));
  EXPECT_EQ(bass.shared_note(),
            "CSEG общий для: Main A, Main B, Fill In AA, Fill In BB, Intro A. Правка выделит для «Main A» свой CSEG.");
  // Taken before the edit, because Main B shares this CSEG and must come out of the split with the
  // same rule.
  const auto main_b_rule = target_of(doc.style, "Main B", 2).rule;

  // NTR, then the high key: one step.
  auto edited = bass.rule;
  auto* rule = std::get_if<Ctb2>(&edited);
  auto* old = std::get_if<Ctab>(&edited);
  ASSERT_TRUE(rule != nullptr || old != nullptr);
  // A Ctb2 has separate low, middle and high groups and the test edits the middle one; a Ctab has
  // a single rule. The style may hold either kind.
  auto& group = rule != nullptr ? rule->middle : old->rule;
  // Switching between 0 and 1 makes sure the value really differs, as a commit without a change
  // records nothing.
  group.ntr = group.ntr == 1 ? 0 : 1;
  commit_rule(doc.open(), bass, edited, bass.cntt, false);
  // The commit moved Main A into another CSEG, so the target is looked up again; the old one still
  // describes the shared state.
  const CasmTarget own = target_of(doc.style, "Main A", 2);
  EXPECT_EQ(own.shared, std::vector<std::string>{"Main A"}) << "Main A has a CSEG of its own";
  EXPECT_TRUE(own.shared_note().empty());
  EXPECT_EQ(own.rule, edited);
  EXPECT_EQ(target_of(doc.style, "Main B", 2).rule, main_b_rule) << "Main B keeps its rule";
  // Five sections shared the CSEG, and four remain once Main A has left.
  EXPECT_EQ(target_of(doc.style, "Main B", 2).shared.size(), 4u);

  auto second = own.rule;
  (std::get_if<Ctb2>(&second) ? std::get_if<Ctb2>(&second)->middle : std::get_if<Ctab>(&second)->rule).high_key = 3;
  commit_rule(doc.open(), own, second, own.cntt, false);
  ASSERT_EQ(doc.history.undo_steps().size(), 1u) << "two edits of one channel are one step";
  EXPECT_EQ(doc.history.undo_label(), "CASM");

  // Another part's channel starts a new step; an unchanged copy records nothing.
  const CasmTarget chord = target_of(doc.style, "Main A", 3);
  // Commits the rule exactly as it was found, so the step count must stay at one.
  commit_rule(doc.open(), chord, chord.rule, chord.cntt, false);
  EXPECT_EQ(doc.history.undo_steps().size(), 1u);
  auto chord_edit = chord.rule;
  // XOR flips the lowest bit whatever its value was, so this edit is a real change in any style.
  sty_format::casm::edited_common(chord_edit)->note_mute[1] ^= 1;
  commit_rule(doc.open(), chord, chord_edit, chord.cntt, false);
  EXPECT_EQ(doc.history.undo_steps().size(), 2u);

  // Saved, validated and read back; the CSEGs it did not touch keep their bytes.
  EXPECT_EQ(doc.style.validate(), before.validate());
  const auto reread = sty_format::Style::parse(doc.style.write());
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread.value(), doc.style);
  const auto& entries = doc.style.casm()->entries;
  for (const auto& entry : before.casm()->entries) {
    const auto* cseg = std::get_if<Cseg>(&entry);
    // A CSEG that covered Main A is skipped: the split took that section out of it, so it cannot
    // equal its old self.
    if (cseg == nullptr || cseg->applies_to("Main A")) continue;
    // Searches by value rather than by index, because the CSEG added by the split may shift the
    // entries that follow.
    EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << cseg->parts().front();
  }
  // Two undos match the two recorded steps: the merged bass edits and the chord edit.
  doc.history.undo(doc.style);
  doc.history.undo(doc.style);
  EXPECT_EQ(doc.style, before);
}

// The copy to every section has to match on both source and destination. Matching on the source
// alone would overwrite the bass rule in Main C and Main D with the Phrase 2 rule.
TEST(CasmCommit, CopyToAllLeavesOtherPartsFedByTheSameSource) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Doc doc{testing::style("JazzWaltzMed.S351.sst"), {}};
  const CasmTarget phrase = target_of(doc.style, "Intro B", 7);
  ASSERT_EQ(phrase.state, CasmTarget::State::Rule);
  ASSERT_EQ(phrase.source, 11) << "source 11 feeds Phrase 2 in Intro B";
  // In Main C and Main D the same source is one of the bass's.
  const auto bass_c = item_fed_by(doc.style, "Main C", phrase.source);
  const auto bass_d = item_fed_by(doc.style, "Main D", phrase.source);
  // Destination 10 is 8 + 2, the bass part. This confirms that the style really has the conflict
  // the test is about.
  ASSERT_EQ(sty_format::casm::common_of(bass_c)->dest_channel, 10);

  auto edited = phrase.rule;
  // Flips one bit of the chord mask, which gives the copied rule a recognisable difference.
  sty_format::casm::edited_common(edited)->chord_mute[4] ^= 0x10;
  commit_rule(doc.open(), phrase, edited, phrase.cntt, true);
  EXPECT_EQ(doc.history.undo_label(), "CASM во все секции");
  EXPECT_EQ(target_of(doc.style, "Intro B", 7).rule, edited);
  EXPECT_EQ(item_fed_by(doc.style, "Main C", phrase.source), bass_c) << "the bass rule stays";
  EXPECT_EQ(item_fed_by(doc.style, "Main D", phrase.source), bass_d);

  // Every other CSEG's Phrase 2 item fed by the source took the rule with its own channels.
  for (const auto& entry : doc.style.casm()->entries) {
    const auto* cseg = std::get_if<Cseg>(&entry);
    if (cseg == nullptr) continue;
    for (const auto& item : cseg->items) {
      const auto* common = sty_format::casm::common_of(item);
      if (common == nullptr || common->source_channel != phrase.source) continue;
      // Destination 15 is 8 + 7, Phrase 2. Items of the other rule kind, Ctab against Ctb2, are
      // left out of the comparison.
      if (common->dest_channel == 15 && item.index() == edited.index()) {
        EXPECT_EQ(common->chord_mute, sty_format::casm::common_of(edited)->chord_mute) << cseg->parts().front();
      }
      // Looks no further than the first item fed by the source in each CSEG, whether or not its
      // destination matched.
      break;
    }
  }
  const std::size_t steps = doc.history.undo_steps().size();
  // Commits the same rule again on a newly found target. Since the CSEGs already hold it, no undo
  // step may appear.
  commit_rule(doc.open(), target_of(doc.style, "Intro B", 7), edited, phrase.cntt, true);
  EXPECT_EQ(doc.history.undo_steps().size(), steps) << "copying rules every CSEG holds records nothing";
}

// A generated SFF2 style with one section whose rules the test shapes.
sty_format::Style generated_sff2() {
  NewStyleForm form;
  // Leaves Main A as the only enabled section, so its CSEG is not shared and the tests can shape
  // it freely.
  for (auto& row : form.sections) row.enabled = row.name == "Main A";
  return build_new_style(form);
}

TEST(CasmCommit, RangesAndCnttOfSff2Items) {
  Doc doc{generated_sff2(), {}};
  CasmTarget bass = target_of(doc.style, "Main A", 2);
  auto item = std::get<Ctb2>(bass.rule);
  EXPECT_FALSE(low_group_shown(item));
  EXPECT_FALSE(high_group_shown(item));
  // The middle group now starts at note 48, which leaves notes 0 to 47 to the low group; that is
  // why its controls appear.
  item.middle_low = 48;
  commit_rule(doc.open(), bass, item, std::nullopt, false);
  bass = target_of(doc.style, "Main A", 2);
  EXPECT_TRUE(low_group_shown(std::get<Ctb2>(bass.rule))) << "the low group shows from the next frame on";

  // A Cntt item for the source channel: its value is what the NTT edits, for every such item of the CSEG.
  auto& items = doc.style.casm()->isolate("Main A");
  items.push_back(sty_format::casm::Cntt{10, 0x81});
  items.push_back(sty_format::casm::Cntt{10, 0x81});
  bass = target_of(doc.style, "Main A", 2);
  ASSERT_EQ(bass.cntt, 0x81);
  // The rule goes in unchanged and only the NTT differs: 0x81 with value 5 becomes 0x85, the bass
  // flag kept. Both Cntt items for the source must take it.
  commit_rule(doc.open(), bass, bass.rule, with_ntt_value(*bass.cntt, 5), false);
  std::size_t cntts = 0;
  for (const auto& it : doc.style.casm()->isolate("Main A"))
    if (const auto* cntt = std::get_if<sty_format::casm::Cntt>(&it)) {
      EXPECT_EQ(cntt->ntt, 0x85);
      ++cntts;
    }
  EXPECT_EQ(cntts, 2u);
}

// Runs the same creation for both formats, where the marker decides the item kind: Ctab with 27
// data bytes for SFF1, Ctb2 with 47 for SFF2.
TEST(CreateCasm, DefaultRulesPerPlayableSectionAsOneStep) {
  struct Case {
    const char* marker;
    std::size_t item_bytes;
  };
  for (const Case& c : {Case{"SFF1", 27}, Case{"SFF2", 47}}) {
    EditorRig rig;
    NewStyleForm form;
    for (auto& row : form.sections) row.enabled = row.name == "Main A" || row.name == "Fill In AA";
    auto style = build_new_style(form);
    // Drops the blocks the generator made, so that create_casm starts from a style without a CASM.
    style.blocks.clear();
    style.sections[0].name = c.marker;
    // The marker is held both in the section's name and in its first meta event, so both are set
    // to keep them in agreement.
    std::get<sty_format::smf::Meta>(style.sections[0].events[0].kind).data.assign(c.marker, c.marker + 4);
    // An unrelated chunk has to be present to prove that the new CASM goes in front of it.
    style.blocks.emplace_back(sty_format::chunk::Chunk{sty_format::chunk::make_tag("OTS "), {1, 2, 3}});
    const auto before = style;
    rig.editor.set_doc(StyleDoc::created(style));
    rig.editor.create_casm();
    const auto& made = rig.editor.doc->style;
    ASSERT_EQ(made.blocks.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<sty_format::casm::Casm>(made.blocks.front())) << "before every other chunk";
    const auto& entries = std::get<sty_format::casm::Casm>(made.blocks.front()).entries;
    ASSERT_EQ(entries.size(), 2u) << c.marker;
    std::vector<std::string> named;
    for (const auto& entry : entries) {
      const auto& cseg = std::get<Cseg>(entry);
      named.push_back(cseg.parts().at(0));
      ASSERT_EQ(cseg.items.size(), 9u);
      // Item 0 is the Sdec, so channel items start at 1, and item i feeds destination 7 + i: 8 for
      // the first, 15 for the last.
      for (std::size_t i = 1; i < 9; ++i) {
        const auto* common = sty_format::casm::common_of(cseg.items[i]);
        ASSERT_TRUE(common);
        EXPECT_EQ(common->dest_channel, 7 + i);
        EXPECT_EQ(std::holds_alternative<Ctab>(cseg.items[i]), c.item_bytes == 27);
      }
    }
    EXPECT_EQ(named, (std::vector<std::string>{"Main A", "Fill In AA"}));
    // The written CASM: "CASM", then per CSEG its header, the Sdec and eight items of the right size.
    const auto bytes = std::get<sty_format::casm::Casm>(made.blocks.front()).write();
    // With SFF1 items the Sdec takes 8 + 6 = 14 bytes and the CSEG 8 + 14 + 8 x 35 = 302. "Fill In
    // AA" is four letters longer than "Main A", so the total is 302 + 306 = 608. With SFF2 items
    // it is 462 + 466 = 928.
    const std::size_t sdec = 8 + 6, cseg = 8 + sdec + 8 * (8 + c.item_bytes);
    EXPECT_EQ(bytes.size(), cseg + (cseg + 4)) << "\"Main A\" and \"Fill In AA\"";
    EXPECT_EQ(rig.editor.doc->history.undo_label(), "создать CASM");
    EXPECT_TRUE(made.validate().empty());
    rig.editor.undo();
    EXPECT_EQ(rig.editor.doc->style, before) << "one undo takes the whole CASM";
  }
}

// Covers both outcomes: a channel added from a free source, and a refusal that leaves the history
// alone and tells the user why.
TEST(AddPartChannel, FreeSourceOrRefusal) {
  KELVANE_REQUIRE_FIXTURES("styles");
  {
    EditorRig rig;
    rig.open_fixture_style("AfroCuban.S730.prs");
    auto& editor = rig.editor;
    editor.section = testing::section_named(editor.doc->style, "Main A");
    editor.part = 5;
    const auto pad = casm_target(editor.doc->style, editor.section, 5);
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->state, CasmTarget::State::NotInSection);
    editor.add_part_channel();
    const auto added = casm_target(editor.doc->style, editor.section, 5);
    ASSERT_EQ(added->state, CasmTarget::State::Rule);
    // Part 5's own channel is 8 + 5 = 13, and that is the source the new item gets here.
    EXPECT_EQ(added->source, 13);
    EXPECT_EQ(editor.doc->history.undo_label(), "канал в CASM");
  }
  {
    // A CSEG whose sixteen sources all feed other parts has no room for the Pad.
    EditorRig rig;
    auto style = generated_sff2();
    auto& items = style.casm()->isolate("Main A");
    // Removes the items that feed destination 13, so part 5 has no rule in this section and adding
    // one is a valid request.
    std::erase_if(items, [](const auto& item) {
      const auto* common = sty_format::casm::common_of(item);
      return common != nullptr && common->dest_channel == 13;
    });
    for (std::uint8_t source = 0; source < 16; ++source) {
      const bool used = std::any_of(items.begin(), items.end(), [&](const auto& item) {
        const auto* common = sty_format::casm::common_of(item);
        return common != nullptr && common->source_channel == source;
      });
      // Sources still unused are pointed at destination 8, part 0. After the loop all sixteen are
      // taken and none of them feeds part 5.
      if (!used) items.push_back(sty_format::casm::default_channel_item(source, 8, false));
    }
    rig.editor.set_doc(StyleDoc::created(style));
    rig.editor.section = 2;
    rig.editor.part = 5;
    rig.editor.add_part_channel();
    EXPECT_FALSE(rig.editor.doc->history.can_undo());
    // Must be an ASSERT, because calling back() on an empty list is undefined behaviour.
    ASSERT_FALSE(rig.editor.messages.empty());
    EXPECT_TRUE(rig.editor.messages.back().starts_with("Канал не добавлен: ")) << rig.editor.messages.back();
  }
}

TEST(CasmTarget, NoCasmAndNoSections) {
  // A style without sections gives no target at all, so callers have to check the optional before
  // using it.
  EXPECT_FALSE(casm_target(sty_format::Style{}, 0, 2)) << "nothing indexes a missing section";
  auto style = generated_sff2();
  style.blocks.clear();
  // Index 99 is clamped to the last section, and a style without a CASM still gives a target, one
  // whose state says so.
  const auto target = casm_target(style, 99, 2);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->state, CasmTarget::State::NoCasm);
  EXPECT_EQ(target->section, style.sections.size() - 1);
}

}  // namespace
}  // namespace style_editor
