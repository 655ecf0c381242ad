// Writing back the same setups and notes on the real styles, as the editor does on every edit.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "sty-format/style.h"
#include "sty-format/tests/builder.h"
#include "tests/support/shared_files.h"

namespace sty_format {
namespace {

using edit::Note;

std::vector<u8> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains_all(const std::vector<std::string>& outer, const std::vector<std::string>& inner) {
  return std::all_of(inner.begin(), inner.end(),
                     [&](const std::string& s) { return std::find(outer.begin(), outer.end(), s) != outer.end(); });
}

// True when after differs from before only by notes cut where the next note of their channel and key starts:
// overlapping notes of one key cannot be stored apart.
bool only_overlaps_cut(const std::vector<Note>& before, const std::vector<Note>& after, int& cut) {
  if (before.size() != after.size()) return false;
  for (std::size_t k = 0; k < before.size(); ++k) {
    if (after[k] == before[k]) continue;
    Note shortened = before[k];
    shortened.len = after[k].len;
    const bool next_starts_there = std::any_of(before.begin(), before.end(), [&](const Note& n) {
      return n.channel == shortened.channel && n.key == shortened.key && n.tick == shortened.tick + shortened.len;
    });
    if (!(after[k] == shortened) || after[k].len >= before[k].len || !next_starts_there) return false;
    ++cut;
  }
  return true;
}

struct Counts {
  int parts = 0;
  std::size_t notes = 0;
  int cut = 0;
};

// Writes every setup and every part's notes back as they read.
void rewrite_everything(Style& style, Counts& counts) {
  const auto sint = std::find_if(style.sections.begin(), style.sections.end(),
                                 [](const Section& s) { return s.name == "SInt"; });
  ASSERT_NE(sint, style.sections.end());
  for (u8 channel = 8; channel < 16; ++channel) {
    const auto setup = Style::setup_of(sint->events, channel, std::nullopt);
    style.set_sint_setup(channel, setup);
    EXPECT_EQ(Style::setup_of(sint->events, channel, std::nullopt), setup);
  }
  for (std::size_t i = 0; i < style.sections.size(); ++i) {
    if (is_setup_section(style.sections[i].name)) continue;
    for (u8 part = 8; part < 16; ++part) {
      if (style.sources_for(style.sections[i].name, part).empty()) continue;
      const auto notes = style.notes(i, part);
      ASSERT_TRUE(style.set_notes(i, part, notes).ok());
      EXPECT_TRUE(only_overlaps_cut(notes, style.notes(i, part), counts.cut))
          << style.sections[i].name << " part " << int(part);
      ++counts.parts;
      counts.notes += notes.size();
    }
    for (u8 channel = 0; channel < 16; ++channel) {
      const Section& section = style.sections[i];
      const auto voice = Style::setup_of(section.events, channel, section.start).voice;
      if (!voice) continue;
      style.set_section_voice(i, channel, voice);
      EXPECT_EQ(Style::setup_of(style.sections[i].events, channel, style.sections[i].start).voice, voice);
    }
  }
}

TEST(EditCycle, SameSetupsAndNotesReadBackEqual) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Counts counts;
  for (const char* name : {"16beat.S556.prs", "AfroCuban.S730.prs", "Cantabile.prs", "JazzWaltzMed.S351.sst",
                           "LingusFunk.S066.sty"}) {
    SCOPED_TRACE(name);
    auto parsed = Style::parse(read_file(kelvane::testing::fixture(std::string("styles/") + name)));
    ASSERT_TRUE(parsed.ok());
    const Style original = *parsed;
    Style style = original;
    rewrite_everything(style, counts);
    EXPECT_EQ(*style.casm(), *original.casm());
    EXPECT_EQ(style.sections.size(), original.sections.size());

    // A second cycle changes nothing at all.
    Style again = style;
    Counts ignored;
    rewrite_everything(again, ignored);
    EXPECT_EQ(again, style);
    EXPECT_EQ(ignored.cut, 0);

    // Still fit to save where it was; notes left open in the file are now closed at the section end.
    EXPECT_TRUE(contains_all(original.validate(), style.validate()));
    const auto bytes = style.write();
    auto reread = Style::parse(bytes);
    ASSERT_TRUE(reread.ok()) << reread.error().display();
    EXPECT_EQ(*reread, style);
    EXPECT_EQ(reread->write(), bytes);
  }
  std::cout << "edit cycle: " << counts.parts << " parts, " << counts.notes << " notes rewritten, " << counts.cut
            << " overlapping notes cut\n";
  EXPECT_GT(counts.parts, 50);
}

// The section's events without the note events of the channels.
std::vector<smf::TrackEvent> without_notes(const std::vector<smf::TrackEvent>& events, const std::vector<u8>& channels) {
  std::vector<smf::TrackEvent> out;
  for (const auto& event : events) {
    const auto* c = event.channel();
    const bool note = c != nullptr && c->status >= 0x80 && c->status <= 0x9F &&
                      std::find(channels.begin(), channels.end(), c->status & 0x0F) != channels.end();
    if (!note) out.push_back(event);
  }
  return out;
}

// Once an edit has put a section's events in their order at each tick, moving one part's notes a tick later touches
// nothing else: every other event keeps its place among the others, and the part reads back moved.
TEST(EditCycle, OnePartsEditLeavesTheOtherEventsInTheirOrder) {
  KELVANE_REQUIRE_FIXTURES("styles");
  int edited = 0;
  for (const char* name : {"16beat.S556.prs", "JazzWaltzMed.S351.sst", "LingusFunk.S066.sty"}) {
    SCOPED_TRACE(name);
    auto parsed = Style::parse(read_file(kelvane::testing::fixture(std::string("styles/") + name)));
    ASSERT_TRUE(parsed.ok());
    Style style = *parsed;
    for (std::size_t i = 0; i < style.sections.size(); ++i) {
      if (is_setup_section(style.sections[i].name)) continue;
      for (u8 part = 8; part < 16; ++part) {
        const auto channels = style.sources_for(style.sections[i].name, part);
        auto notes = style.notes(i, part);
        if (channels.empty() || notes.empty()) continue;
        SCOPED_TRACE(style.sections[i].name + " part " + std::to_string(part));
        ASSERT_TRUE(style.set_notes(i, part, notes).ok());
        notes = style.notes(i, part);
        const auto others = without_notes(style.sections[i].events, channels);
        for (auto& note : notes) ++note.tick;
        ASSERT_TRUE(style.set_notes(i, part, notes).ok());
        const auto& events = style.sections[i].events;
        EXPECT_EQ(without_notes(events, channels), others);
        EXPECT_TRUE(std::is_sorted(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; }));
        const auto moved = style.notes(i, part);
        ASSERT_FALSE(moved.empty());
        EXPECT_EQ(moved.front().tick, notes.front().tick);
        ++edited;
      }
    }
  }
  EXPECT_GT(edited, 50);
}

}  // namespace
}  // namespace sty_format
