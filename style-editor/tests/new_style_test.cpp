// The new-style form's builder: the header, head events, setup sections, marked sections at whole bars, the CASM of
// default rules, the name's Track Name bytes; and the editor creating a document from the form.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "style-editor/new_style.h"
#include "style-editor/style_doc.h"
#include "style-editor/tests/editor_rig.h"
#include "style-engine/style_data.h"
#include "sty-format/tests/builder.h"

namespace style_editor {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;
using sty_format::smf::Meta;
using sty_format::smf::SysEx;

// Returns a pointer into style.head, so the style has to outlive the result. The first event of
// the type wins, and a head without one gives null.
const Meta* head_meta(const sty_format::Style& style, std::uint8_t type) {
  for (const auto& event : style.head)
    if (const auto* m = event.meta(); m != nullptr && m->meta_type == type) return m;
  return nullptr;
}

// The Track Name bytes of the "SFF2" section.
Bytes track_name(const sty_format::Style& style) {
  // The search stops at the first Track Name. A section without one gives an empty vector, which
  // the 32-byte size check in the name test then reports.
  for (const auto& event : style.sections.at(0).events)
    if (const auto* m = event.meta(); m != nullptr && m->meta_type == 0x03) return m->data;
  return {};
}

// The pointers refer to entries inside the style's CASM, so the caller keeps the style in a named
// variable while using them. A style without a CASM gives an empty list, and entries that are not
// a CSEG are skipped.
std::vector<const sty_format::casm::Cseg*> csegs(const sty_format::Style& style) {
  std::vector<const sty_format::casm::Cseg*> out;
  if (const auto* casm = style.casm())
    for (const auto& entry : casm->entries)
      if (const auto* cseg = std::get_if<sty_format::casm::Cseg>(&entry)) out.push_back(cseg);
  return out;
}

TEST(NewStyle, DefaultsLaySectionsAtWholeBars) {
  const NewStyleForm form;
  const sty_format::Style style = build_new_style(form);
  EXPECT_EQ(style.format, 0);
  EXPECT_EQ(style.track_count, 1);
  EXPECT_EQ(style.ppq, 1920);
  ASSERT_TRUE(head_meta(style, 0x58));
  // The denominator is stored as a power of two, so 4/4 is the pair 4 and 2. 24 MIDI clocks per
  // click and 8 thirty-second notes per quarter follow it.
  EXPECT_EQ(head_meta(style, 0x58)->data, (Bytes{4, 2, 24, 8}));
  ASSERT_TRUE(head_meta(style, 0x51));
  EXPECT_EQ(head_meta(style, 0x51)->data, (Bytes{0x07, 0xA1, 0x20})) << "500000 µs per quarter";

  // SFF2 and SInt at 0, then every enabled row one after the other from the second bar on.
  std::vector<std::string> names{"SFF2", "SInt"};
  std::vector<std::uint64_t> starts{0, 0};
  // Counting starts at 1 because bar 0 belongs to the setup; a first row at bar 0 would share its
  // start with SInt.
  std::uint64_t bar = 1;
  for (const auto& row : form.sections) {
    if (!row.enabled) continue;
    names.push_back(row.name);
    // One 4/4 bar is 4 × 1920 = 7680 ticks. Intro A therefore starts at 7680 and, being two bars
    // long, puts Main A at 3 × 7680 = 23040.
    starts.push_back(bar * 7680);
    bar += row.bars;
  }
  ASSERT_EQ(style.sections.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(style.sections[i].name, names[i]);
    EXPECT_EQ(style.sections[i].start, starts[i]) << names[i];
  }
  // The loop above takes its names from the form and would follow a changed default. This literal
  // list pins which rows a fresh form has enabled.
  EXPECT_EQ(names, (std::vector<std::string>{"SFF2", "SInt", "Intro A", "Main A", "Main B", "Main C", "Main D",
                                             "Fill In AA", "Fill In BB", "Ending A"}));
  ASSERT_TRUE(style.end_of_track);
  // One bar of setup plus 22 bars of enabled rows make 23, so the end of track lies exactly where
  // the last section ends.
  EXPECT_EQ(style.end_of_track->tick, 7680u * 23);
  EXPECT_EQ(style.section_bars(2), 2u) << "Intro A";
  // Index 9 is the last section: no later start bounds it, unlike Intro A at index 2.
  EXPECT_EQ(style.section_bars(9), 2u) << "Ending A";

  // Each row's marker and "fn:" text with its zero byte, at its start.
  const auto& main_a = style.sections[3].events;
  ASSERT_GE(main_a.size(), 2u);
  EXPECT_EQ(main_a[0].meta()->meta_type, sty_format::smf::kMarker);
  const std::string fn = "fn:Main A";
  Bytes text(fn.begin(), fn.end());
  // The iterators of a std::string stop before its terminator, so the zero byte has to be added by
  // hand.
  text.push_back(0);
  EXPECT_EQ(main_a[1].meta()->data, text);
  EXPECT_EQ(main_a[1].tick, style.sections[3].start);
}

TEST(NewStyle, TimeSignatureAndTempo) {
  struct Case {
    std::uint8_t numerator, denominator;
    double tempo;
    std::uint32_t bar;
    std::uint32_t micros;
    std::uint8_t exponent;
  };
  // A bar is numerator × 4 × 1920 / denominator: 7/16 gives 7 × 480 = 3360. The tempo becomes
  // 60,000,000 / tempo rounded, so 90 gives 666667, and the limits 400 and 20 give 150000 and
  // 3000000. The last column is the base-two logarithm of the denominator.
  for (const Case& c : std::vector<Case>{{3, 4, 90.0, 5760, 666667, 2},
                                         {6, 8, 120.0, 5760, 500000, 3},
                                         {7, 16, 120.0, 3360, 500000, 4},
                                         {0, 4, 120.0, 1920, 500000, 2},     // numerator 0 counts as 1
                                         {4, 4, 1000.0, 7680, 150000, 2},    // tempo at most 400
                                         {4, 4, 5.0, 7680, 3000000, 2}}) {   // at least 20
    NewStyleForm form;
    form.numerator = c.numerator;
    form.denominator = c.denominator;
    form.tempo = c.tempo;
    const auto style = build_new_style(form);
    SCOPED_TRACE(::testing::Message() << int(c.numerator) << "/" << int(c.denominator) << " at " << c.tempo);
    EXPECT_EQ(style.bar_ticks(), c.bar);
    EXPECT_EQ(head_meta(style, 0x58)->data, (Bytes{std::max<std::uint8_t>(c.numerator, 1), c.exponent, 24, 8}));
    // The tempo is three bytes, highest first: 666667 is 0x0A2C2B and is stored as 0A 2C 2B. The
    // casts keep the low eight bits of each shift.
    EXPECT_EQ(head_meta(style, 0x51)->data,
              (Bytes{std::uint8_t(c.micros >> 16), std::uint8_t(c.micros >> 8), std::uint8_t(c.micros)}));
    EXPECT_EQ(style.sections[2].start, c.bar) << "Intro A starts after one bar of setup";
  }
}

TEST(NewStyle, TypedValuesOutOfRangeAreKeptInRange) {
  NewStyleForm form;
  // NaN compares false with both limits, so a plain clamp would let it through to the conversion
  // into microseconds. The expected bytes are those of 120.
  form.tempo = std::numeric_limits<double>::quiet_NaN();
  for (auto& row : form.sections) row.bars = 100000;
  const auto style = build_new_style(form);
  EXPECT_EQ(head_meta(style, 0x51)->data, (Bytes{0x07, 0xA1, 0x20})) << "a tempo that is no number stays 120";
  // Indexes 0 and 1 are SFF2 and SInt, which no form row describes. From index 2 on, the 100000
  // bars asked for come out as 32.
  for (std::size_t i = 2; i < style.sections.size(); ++i) EXPECT_EQ(style.section_bars(i), 32u) << style.sections[i].name;
  EXPECT_TRUE(style.validate().empty());
}

TEST(NewStyle, SourceChordInEveryRule) {
  NewStyleForm form;
  form.root = 19;  // 7 after modulo 12: G
  form.chord = 10;  // min7
  const auto style = build_new_style(form);
  const auto groups = csegs(style);
  // Eight rows are enabled by default: the ten sections of the default style less SFF2 and SInt.
  ASSERT_EQ(groups.size(), 8u) << "one CSEG per section";
  for (const auto* cseg : groups) {
    std::size_t rules = 0;
    for (const auto& item : cseg->items) {
      const auto* ctb2 = std::get_if<sty_format::casm::Ctb2>(&item);
      if (ctb2 == nullptr) continue;
      // Counted because a CSEG without a Ctb2 would skip the checks in this loop and still pass;
      // the count after it demands eight rules.
      ++rules;
      EXPECT_EQ(ctb2->common.source_root, 7);
      EXPECT_EQ(ctb2->common.source_chord, 10);
      EXPECT_EQ(ctb2->common.source_channel, ctb2->common.dest_channel);
    }
    EXPECT_EQ(rules, 8u);
    EXPECT_EQ(cseg->parts().size(), 1u);
  }
}

TEST(NewStyle, NameFillsThirtyTwoBytesAtWholeCharacters) {
  const std::string cyrillic16 = "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ";  // 32 bytes
  struct Case {
    std::string name;
    std::string stored;
  };
  // In the last case the name has 33 bytes. A cut at 32 would leave half of the sixteenth letter,
  // so the builder steps back to 1 + 15 × 2 = 31 bytes and one zero fills the field.
  for (const Case& c : std::vector<Case>{{std::string(32, 'x'), std::string(32, 'x')},
                                         {std::string(40, 'y'), std::string(32, 'y')},
                                         {"", ""},
                                         {cyrillic16, cyrillic16},
                                         {"A" + cyrillic16, "A" + std::string(cyrillic16, 0, 30)}}) {
    NewStyleForm form;
    form.name = c.name;
    const Bytes name = track_name(build_new_style(form));
    ASSERT_EQ(name.size(), 32u);
    Bytes expected(c.stored.begin(), c.stored.end());
    expected.resize(32, 0);
    EXPECT_EQ(name, expected) << c.name;
    const std::string text(name.begin(), name.end());
    // A name that fills the field has no zero byte; find then returns npos and substr takes the
    // whole text.
    EXPECT_TRUE(common::text::is_valid_utf8(text.substr(0, text.find('\0')))) << c.name;
    EXPECT_EQ(shown_name(build_new_style(form)), c.stored) << "shown without its padding";
  }
}

// The default style byte for byte, as checked by hand once against the layout of an SFF2 file.
TEST(NewStyle, DefaultBytesMatchTheGoldenFile) {
  // The path is relative, so the test has to run from the directory that holds style-editor.
  const std::filesystem::path golden = "style-editor/tests/data/new_style_default.sty";
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  const Bytes expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(build_new_style(NewStyleForm{}).write(), expected);
}

TEST(NewStyle, ValidatesReadsBackAndPlaysEverySection) {
  NewStyleForm all;
  for (auto& row : all.sections) row.enabled = true;
  for (const NewStyleForm& form : {NewStyleForm{}, all}) {
    const auto style = build_new_style(form);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(style.validate().empty()) << style.validate().front();
    const auto reread = sty_format::Style::parse(style.write());
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread.value(), style);

    const auto data = style_engine::StyleData::from_style_with(style, {});
    // SFF2 and SInt hold setup and give no pattern, hence two fewer patterns than sections.
    ASSERT_EQ(data.patterns.size(), style.sections.size() - 2);
    for (const auto& pattern : data.patterns) {
      for (std::uint8_t channel = 8; channel < 16; ++channel) EXPECT_TRUE(pattern.rules[channel]) << pattern.name << " " << int(channel);
      EXPECT_EQ(pattern.length % style.bar_ticks(), 0u) << pattern.name;
    }
  }
}

TEST(NewStyle, SetupHoldsTheDefaultVoices) {
  const auto style = build_new_style(NewStyleForm{});
  const auto& sint = style.sections.at(1);
  ASSERT_EQ(sint.name, "SInt");
  // Programs are listed counting from 1 while the stored value counts from 0, which is why the
  // comparison below adds one. The eight entries belong to channels 8 to 15 in order.
  const std::uint8_t programs[8] = {1, 1, 34, 28, 1, 49, 62, 57};
  for (std::uint8_t part = 0; part < 8; ++part) {
    const auto setup = sty_format::Style::setup_of(sint.events, std::uint8_t(part + 8), std::nullopt);
    ASSERT_TRUE(setup.voice) << int(part);
    EXPECT_EQ(setup.voice->msb, part < 2 ? 127 : 0);
    EXPECT_EQ(setup.voice->program + 1, programs[part]);
    EXPECT_EQ(setup.cc7, 100);
    EXPECT_EQ(setup.cc10, 64);
    EXPECT_EQ(setup.cc91, 40);
    EXPECT_EQ(setup.cc93, 0);
    EXPECT_FALSE(setup.cc94);
  }
}

TEST(NewStyleForm, CreateNeedsMainAAndInstallsTheStyle) {
  EditorRig rig;
  auto& editor = rig.editor;
  editor.open_new_form();
  ASSERT_TRUE(editor.new_form);
  for (auto& row : editor.new_form->sections)
    if (row.name == "Main A") row.enabled = false;
  EXPECT_FALSE(editor.new_form->can_create());
  editor.create_from_form();
  EXPECT_FALSE(editor.doc) << "no style without Main A";
  EXPECT_TRUE(editor.new_form) << "the form stays open";

  editor.open_new_form();
  EXPECT_TRUE(editor.new_form->can_create()) << "a fresh form has its defaults again";
  editor.new_form->name = "Проба";
  for (auto& row : editor.new_form->sections) row.enabled = true;
  // A leftover index from before the creation. With every row enabled it would point at a valid
  // but different section, so the editor has to look up Main A again.
  editor.section = 2;
  rig.attach();
  editor.overwrite_path = rig.folder() / "other.sty";
  editor.create_from_form();
  ASSERT_TRUE(editor.doc);
  EXPECT_FALSE(editor.new_form);
  EXPECT_FALSE(editor.doc->path);
  EXPECT_TRUE(editor.doc->modified());
  EXPECT_FALSE(editor.overwrite_path) << "a question asked for the old document goes with it";
  EXPECT_EQ(editor.doc->style.sections.at(editor.section).name, "Main A") << "not the Intro A now at index 2";
  EXPECT_EQ(editor.messages.back(), "Новый стиль «Проба» создан (SFF2). Сохраните его кнопкой «Сохранить как…».");
  EXPECT_EQ(count_of<style_engine::to_player::SetData>(rig.drain().style), 1u) << "the player gets the new style";
}

}  // namespace
}  // namespace style_editor
