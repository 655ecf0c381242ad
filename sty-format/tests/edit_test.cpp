/*
 * Tests the editing methods of Style and the setup helpers beneath them on small styles built in
 * memory. Most tests parse a file made with the builder helpers, make one edit, then compare whole
 * event lists, so an event that moved, vanished or was added by mistake shows up too. style_with
 * supplies the common layout with an optional CASM block; tests that need particular events build
 * their own track. The channel tests also compare CASM items byte by byte, because the written
 * form matters as much as the routing.
 */
#include <gtest/gtest.h>

#include "sty-format/style.h"
#include "sty-format/tests/builder.h"

namespace sty_format {
namespace {

using namespace sty_format::testing;
using edit::ChannelSetup;
using edit::Note;
using edit::Voice;

Bytes sdec(std::string_view names) { return chunk_of("Sdec", Bytes(names.begin(), names.end())); }

// A channel item routing source to dest, SFF1 form.
Bytes ctab(u8 source, u8 dest) {
  // 27 bytes is the smallest size read as a Ctab. The source is byte 0 and the destination byte 9,
  // after the eight-byte name.
  Bytes data(27, 0);
  data[0] = source;
  data[9] = dest;
  return chunk_of("Ctab", data);
}

// SFF1 (or SFF2) at 480, 4/4; SInt, Main A (two bars), Main B (one bar); the given CASM content.
Style style_with(std::optional<Bytes> casm, const char* kind = "SFF1") {
  // Sections are numbered by marker: 0 is SFF1 or SFF2, 1 is SInt, 2 is Main A and 3 is Main B,
  // hence the index 2 in many tests. A bar is 4 x 480 = 1920 ticks, so Main A is 3840 long and
  // Main B ends at 5760.
  const auto track = track_of({marker(0, kind), marker(0, "SInt"), marker(0, "Main A"),
                               marker(3840, "Main B")},
                              5760);
  Bytes file = concat({header(0, 1, 480), track_chunk(track)});
  if (casm) file = concat({file, chunk_of("CASM", *casm)});
  auto style = Style::parse(file);
  EXPECT_TRUE(style.ok());
  return std::move(style).value();
}

// Gives a braced list its type, which EXPECT_EQ cannot deduce by itself.
std::vector<smf::TrackEvent> plain(std::vector<smf::TrackEvent> events) { return events; }

TEST(WriteSetup, FullSetupBeforeTheFirstNote) {
  // Deliberately out of time order: the event at 960 stands before the second one at 0.
  std::vector<smf::TrackEvent> events = {marker(0, "Main A"), channel(0, 0x98, 60, 100), channel(960, 0xB8, 7, 50),
                                         channel(0, 0xB8, 7, 20)};
  ChannelSetup setup;
  setup.voice = Voice{1, 2, 3};
  // 0x91 is 145, above the data byte range, and is expected as 127 below.
  setup.cc7 = 100, setup.cc10 = 64, setup.cc91 = 0x91, setup.cc93 = 4, setup.cc94 = 5, setup.cc74 = 6;
  setup.cc71 = 7, setup.cc73 = 8, setup.cc72 = 9;
  auto written = events;
  // With false only the setup at the given tick is replaced: the 20 at tick 0 gives way to 100,
  // and the new events go between the marker and the first note.
  edit::write_setup(written, 0, 8, setup, false);
  const std::vector<smf::TrackEvent> expected = {
      marker(0, "Main A"),        channel(0, 0xB8, 7, 100), channel(0, 0xB8, 10, 64), channel(0, 0xB8, 91, 127),
      channel(0, 0xB8, 93, 4),    channel(0, 0xB8, 94, 5),  channel(0, 0xB8, 74, 6),  channel(0, 0xB8, 71, 7),
      channel(0, 0xB8, 73, 8),    channel(0, 0xB8, 72, 9),  channel(0, 0xB8, 0, 1),   channel(0, 0xB8, 32, 2),
      channel(0, 0xC8, 3),        channel(0, 0x98, 60, 100), channel(960, 0xB8, 7, 50)};
  EXPECT_EQ(written, expected);  // the older controller 7 at 960 stays
  setup.cc91 = 127;  // a value beyond a data byte is the highest one, not another
  EXPECT_EQ(edit::setup_of(written, 8, 0), setup);

  // With true the channel's old setup goes at all ticks, so of the values at 0 and 960 just the
  // new one remains.
  edit::write_setup(events, 0, 8, setup, true);
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const smf::TrackEvent& e) { return e.channel() && e.channel()->data1 == 7 && e.channel()->status == 0xB8; }),
            1);
}

TEST(SetupOf, LastValuesAndBankBeforeTheProgram) {
  // The bank value 99 comes after the program change and must not alter the voice, which keeps
  // bank 8. Controller 10 belongs to channel 4, and controller 11 has no setup field.
  const std::vector<smf::TrackEvent> events = {
      channel(0, 0xB3, 0, 8),   channel(0, 0xB3, 32, 1), channel(0, 0xC3, 40), channel(0, 0xB3, 0, 99),
      channel(0, 0xB3, 7, 10),  channel(5, 0xB3, 7, 20), channel(0, 0xB4, 10, 1), channel(0, 0xB3, 11, 5)};
  ChannelSetup all;
  all.voice = Voice{8, 1, 40};
  all.cc7 = 20;
  EXPECT_EQ(edit::setup_of(events, 3, std::nullopt), all);
  ChannelSetup at_zero = all;
  // Limited to tick 0, the later value 20 at tick 5 does not count.
  at_zero.cc7 = 10;
  EXPECT_EQ(edit::setup_of(events, 3, 0), at_zero);
  EXPECT_EQ(edit::setup_of(events, 5, std::nullopt), ChannelSetup{});
}

TEST(SourcesFor, ByTheSectionsGroup) {
  const Style no_casm = style_with(std::nullopt);
  EXPECT_EQ(no_casm.sources_for("Main A", 10), (std::vector<u8>{10}));
  // Channel 3 is no accompaniment part, so it has no sources even without a CASM block.
  EXPECT_TRUE(no_casm.sources_for("Main A", 3).empty());

  // The first item of a source channel decides; the second group is for Main B only.
  const Style style = style_with(concat({chunk_of("CSEG", concat({sdec("Main A"), ctab(2, 10), ctab(2, 11), ctab(9, 10),
                                                                  ctab(12, 11)})),
                                         chunk_of("CSEG", concat({sdec("Main B"), ctab(4, 10)}))}));
  EXPECT_EQ(style.sources_for("Main A", 10), (std::vector<u8>{2, 9}));
  EXPECT_EQ(style.sources_for("Main A", 11), (std::vector<u8>{12}));
  EXPECT_EQ(style.sources_for("Main B", 10), (std::vector<u8>{4}));
  // Once a block exists, a section no group lists has no sources; the part's own channel is not
  // assumed.
  EXPECT_TRUE(style.sources_for("Intro A", 10).empty());
}

// Item 0 is the group's Sdec in these tests, so channel items count from 1. Bad indexes throw
// through at().
casm::CsegItem item_bytes_of(const Style& style, std::size_t entry, std::size_t item) {
  return std::get<casm::Cseg>(style.casm()->entries.at(entry)).items.at(item);
}

Bytes written_item(const casm::CsegItem& item) {
  casm::Casm one;
  one.entries.push_back(casm::Cseg{{item}});
  const Bytes content = one.write();
  // Two headers of 8 bytes each, a tag and a length, give the 16.
  return Bytes(content.begin() + 16, content.end());  // past the CSEG and item headers
}

TEST(EnsureChannel, NewItemsWithTheirExactBytes) {
  // SFF1: a Ctab of 27 bytes for the bass part; the part's own channel is free.
  Style sff1 = style_with(chunk_of("CSEG", concat({sdec("Main A, Main B"), ctab(8, 8)})));
  // The shared group is split first, so the item lands in entry 1, behind the Sdec and the copied
  // item for channel 8: index 2.
  auto bass = sff1.ensure_channel(2, 10);
  ASSERT_TRUE(bass.ok());
  EXPECT_EQ(*bass, 10);
  EXPECT_EQ(written_item(item_bytes_of(sff1, 1, 2)),
            (Bytes{10, 'B', 'a', 's', 's', ' ', ' ', ' ', ' ', 10, 0, 0x0F, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2,
                   0, 3, 8, 28, 127, 2, 0x00}));
  EXPECT_EQ(sff1.sources_for("Main A", 10), (std::vector<u8>{10}));
  EXPECT_TRUE(sff1.sources_for("Main B", 10).empty());  // the shared group lost Main A only
  auto again = sff1.ensure_channel(2, 10);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 10);
  // Sdec, the copied item and the new one: the second call found the route and added nothing.
  EXPECT_EQ(std::get<casm::Cseg>(sff1.casm()->entries[1]).items.size(), 3u);

  // SFF2: a Ctb2 of 47 bytes for the sub-rhythm part, whose own channel 8 is taken: the lowest free one.
  Style sff2 = style_with(chunk_of("CSEG", concat({sdec("Main A"), ctab(8, 9), ctab(0, 11)})), "SFF2");
  auto sub = sff2.ensure_channel(2, 8);
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ(*sub, 1);
  EXPECT_EQ(written_item(item_bytes_of(sff2, 0, 3)),
            (Bytes{1, 'S', 'u', 'b', 'R', 'h', 'y', 't', 'h', 8, 0, 0x0F, 0xFF, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2,
                   0, 127, 1, 0, 6, 0, 127, 1, 1, 0, 6, 0, 127, 1, 1, 0, 6, 0, 127, 1,
                   0, 0, 0, 0, 0x80, 0, 0}));

  // Without a CASM block the part is its own channel and nothing changes.
  Style bare = style_with(std::nullopt);
  EXPECT_EQ(*bare.ensure_channel(2, 12), 12);
  EXPECT_EQ(bare.casm(), nullptr);

  // A section no group lists gets a group of its own.
  Style unlisted = style_with(chunk_of("CSEG", sdec("Main B")));
  // The group for Main B stays entry 0 and the new one is appended as entry 1.
  EXPECT_EQ(*unlisted.ensure_channel(2, 14), 14);
  EXPECT_EQ(std::get<casm::Cseg>(unlisted.casm()->entries[1]).parts(), (std::vector<std::string>{"Main A"}));
}

TEST(EnsureChannel, RefusesWhenEverySourceChannelPlaysAnotherPart) {
  Bytes items = sdec("Main A");
  // All 16 sources play part 9, so none can be handed to part 10. The message counts channels from
  // 1 and therefore says 11.
  for (u8 s = 0; s < 16; ++s) items = concat({items, ctab(s, 9)});
  Style style = style_with(chunk_of("CSEG", items));
  const Style before = style;
  auto refused = style.ensure_channel(2, 10);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(),
            "в секции Main A все 16 каналов-источников заняты другими партиями: для партии канала 11 места нет");
  EXPECT_EQ(style, before);

  // The refusal must come before any event is touched, which the comparison with the earlier copy
  // proves.
  auto notes_refused = style.set_notes(2, 10, {Note{0, 10, 60, 100, 10}});
  ASSERT_FALSE(notes_refused.ok());
  EXPECT_EQ(style, before);
}

TEST(SetChannelCc, SintEverywhereOtherSectionsAtTheirStart) {
  const auto track = track_of({marker(0, "SFF1"), marker(0, "SInt"), channel(0, 0xBA, 7, 1), channel(0, 0xBA, 1, 3),
                               channel(10, 0xBA, 7, 2), marker(1920, "Main A"), channel(1920, 0xBA, 7, 4),
                               channel(1920, 0xBA, 1, 4), channel(1920, 0xBB, 7, 6), channel(1930, 0xBA, 7, 5)},
                              3840);
  auto parsed = Style::parse(concat({header(0, 1, 480), track_chunk(track)}));
  ASSERT_TRUE(parsed.ok());
  Style style = *parsed;
  // There is no CASM block here, so part 10 is channel 10 in Main A as well.
  style.set_channel_cc(10, 10, 7, 99);
  // Both old values, at ticks 0 and 10, are replaced by a single event at the section's start;
  // controller 1 is left alone.
  EXPECT_EQ(style.sections[1].events,
            plain({marker(0, "SInt"), channel(0, 0xBA, 1, 3), channel(0, 0xBA, 7, 99)}));  // behind the others at 0
  // Only the event at 1920 on channel 10 changes. The one on channel 11 and the one at 1930 keep
  // their values.
  EXPECT_EQ(style.sections[2].events,
            plain({marker(1920, "Main A"), channel(1920, 0xBA, 7, 99), channel(1920, 0xBA, 1, 4),
                   channel(1920, 0xBB, 7, 6), channel(1930, 0xBA, 7, 5)}));

  Style other = *parsed;
  other.set_channel_cc(10, 10, 1, 77);  // not a setup controller: SInt unchanged
  EXPECT_EQ(other.sections[1], parsed->sections[1]);
  EXPECT_EQ(other.sections[2].events[2], channel(1920, 0xBA, 1, 77));
}

// Sections of one name (a file may repeat it) take the sources of that name's CASM group.
TEST(SetChannelCc, RepeatedSectionNamesKeepTheirOwnSources) {
  // Main A occurs at 0 and again at 3840 with Main B between them. Each section also carries the
  // controller on a channel that does not feed part 10 there, to catch an edit applied to the
  // wrong source.
  const auto track = track_of({marker(0, "SFF1"), marker(0, "SInt"), marker(0, "Main A"), channel(0, 0xB3, 7, 1),
                               channel(0, 0xBA, 7, 1), marker(1920, "Main B"), channel(1920, 0xB5, 7, 1),
                               channel(1920, 0xB3, 7, 1), marker(3840, "Main A"), channel(3840, 0xB3, 7, 1),
                               channel(3840, 0xBA, 7, 1)},
                              5760);
  const Bytes casm = concat({chunk_of("CSEG", concat({sdec("Main A"), ctab(3, 10)})),
                             chunk_of("CSEG", concat({sdec("Main B"), ctab(5, 10)}))});
  auto parsed = Style::parse(concat({header(0, 1, 480), track_chunk(track), chunk_of("CASM", casm)}));
  ASSERT_TRUE(parsed.ok());
  Style style = *parsed;
  style.set_channel_cc(10, 10, 7, 99);
  // Source 3 feeds the part here, so channel 10 keeps its 1 although it has the part's number.
  EXPECT_EQ(style.sections[2].events,
            plain({marker(0, "Main A"), channel(0, 0xB3, 7, 99), channel(0, 0xBA, 7, 1)}));
  // In Main B the source is 5, and channel 3 must now stay as it was.
  EXPECT_EQ(style.sections[3].events,
            plain({marker(1920, "Main B"), channel(1920, 0xB5, 7, 99), channel(1920, 0xB3, 7, 1)}));
  // The second Main A uses the same sources but its own start tick, 3840.
  EXPECT_EQ(style.sections[4].events,
            plain({marker(3840, "Main A"), channel(3840, 0xB3, 7, 99), channel(3840, 0xBA, 7, 1)}));
}

TEST(SetSectionVoice, ReplacesOnlyAtTheStart) {
  // There is no SInt in this track, so Main A is section 1.
  const auto track = track_of({marker(0, "SFF1"), marker(0, "Main A"), channel(0, 0xB9, 0, 1), channel(0, 0xC9, 2),
                               channel(0, 0x99, 36, 100), channel(480, 0xC9, 5), channel(480, 0x89, 36, 0)},
                              1920);
  auto parsed = Style::parse(concat({header(0, 1, 480), track_chunk(track)}));
  ASSERT_TRUE(parsed.ok());
  Style style = *parsed;
  style.set_section_voice(1, 9, Voice{127, 0, 25});
  // Bank 127, bank 0 and program 25 go in front of the note at the same tick, so it already sounds
  // with the new voice. The program change at 480 stays.
  EXPECT_EQ(style.sections[1].events,
            plain({marker(0, "Main A"), channel(0, 0xB9, 0, 127), channel(0, 0xB9, 32, 0), channel(0, 0xC9, 25),
                   channel(0, 0x99, 36, 100), channel(480, 0xC9, 5), channel(480, 0x89, 36, 0)}));
  // No voice means removal: the three events just written go and nothing replaces them.
  style.set_section_voice(1, 9, std::nullopt);
  EXPECT_EQ(style.sections[1].events,
            plain({marker(0, "Main A"), channel(0, 0x99, 36, 100), channel(480, 0xC9, 5), channel(480, 0x89, 36, 0)}));
}

TEST(Notes, PairFirstInFirstOut) {
  const auto track = track_of({marker(0, "SFF1"), marker(0, "Main A"), channel(0, 0x8A, 50, 0),   // stray note-off
                               channel(0, 0x9A, 60, 90), channel(100, 0x9A, 60, 80), channel(200, 0x8A, 60, 0),
                               channel(300, 0x9A, 60, 0), channel(400, 0x9A, 62, 70),           // never released
                               channel(500, 0x9B, 60, 50), channel(500, 0x8B, 60, 0),           // other channel
                               marker(1920, "Main B"), channel(1920, 0x9A, 40, 1)},
                              1921);
  auto style = Style::parse(concat({header(0, 1, 480), track_chunk(track)}));
  ASSERT_TRUE(style.ok());
  // The release at 200 closes the note from 0, the older of the two on key 60; the velocity-0
  // note-on at 300 closes the one from 100. Key 62 runs from 400 to the section's end at 1920,
  // length 1520.
  EXPECT_EQ(style->notes(1, 10), (std::vector<Note>{{0, 200, 60, 90, 10}, {100, 200, 60, 80, 10}, {400, 1520, 62, 70, 10}}));
  // Struck and released at tick 500, the note still reads as length 1.
  EXPECT_EQ(style->notes(1, 11), (std::vector<Note>{{500, 1, 60, 50, 11}}));
  EXPECT_EQ(style->notes(2, 10), (std::vector<Note>{{0, 1, 40, 1, 10}}));  // open to the end, at least 1
}

TEST(SetNotes, ClampsCutsAndDrops) {
  Style style = style_with(std::nullopt);  // Main A: 3840 ticks, part 10 on channel 10
  ASSERT_TRUE(style
                  .set_notes(2, 10,
                             {{3840, 10, 60, 100, 10},    // at the section length: dropped
                              {3800, 100, 61, 100, 10},   // past the end: cut to 40
                              {0, 0, 0x80 | 62, 0, 10},   // length 0 -> 1, key & 7F, velocity 0 -> 1
                              {10, 5, 63, 200, 3},        // velocity 200 -> 127, channel 3 -> 10
                              {100, 50, 64, 1, 10},       // same start: the later one given wins
                              {100, 30, 64, 2, 10},
                              {200, 100, 65, 3, 10},      // overlapping: cut at the next start
                              {250, 10, 65, 4, 10}})
                  .ok());
  // Read back by tick and key, whatever order they were given in. The note moved from channel 3 to
  // 10 is matched against others only after that move, since overlaps are cut per channel and key.
  EXPECT_EQ(style.notes(2, 10), (std::vector<Note>{{0, 1, 62, 1, 10},
                                                    {10, 5, 63, 127, 10},
                                                    {100, 30, 64, 2, 10},
                                                    {200, 50, 65, 3, 10},
                                                    {250, 10, 65, 4, 10},
                                                    {3800, 40, 61, 100, 10}}));
}

TEST(SetNotes, EventOrderAtOneTick) {
  // The file mixes the kinds at tick 0 on purpose: part 10's note stands before its controller,
  // the text and the SysEx.
  const auto track = track_of({marker(0, "SFF1"), marker(0, "Main A"), channel(0, 0x9A, 50, 100),
                               channel(0, 0xBA, 7, 100), meta(0, 0x01, "text"), {0, smf::SysEx{0xF0, {0x7E, 0xF7}}},
                               channel(0, 0x99, 36, 100), channel(480, 0x8A, 50, 0), channel(480, 0x89, 36, 0)},
                              1920);
  auto parsed = Style::parse(concat({header(0, 1, 480), track_chunk(track)}));
  ASSERT_TRUE(parsed.ok());
  Style style = *parsed;
  // The notes are given in reverse time order, and the first starts at 480 just as the second
  // ends.
  ASSERT_TRUE(style.set_notes(1, 10, {{480, 480, 52, 90, 10}, {0, 480, 50, 80, 10}}).ok());
  // At tick 0 the order is marker, text, SysEx, controller, then notes, with channel 9's kept note
  // ahead of the new one. At 480 both note-offs come before the note-on for key 52.
  EXPECT_EQ(style.sections[1].events,
            plain({marker(0, "Main A"), meta(0, 0x01, "text"), {0, smf::SysEx{0xF0, {0x7E, 0xF7}}},
                   channel(0, 0xBA, 7, 100), channel(0, 0x99, 36, 100), channel(0, 0x9A, 50, 80),
                   channel(480, 0x89, 36, 0), channel(480, 0x8A, 50, 0), channel(480, 0x9A, 52, 90),
                   channel(960, 0x8A, 52, 0)}));

  // An empty list removes the part's notes and still gives the part a channel item.
  Style with_casm = style_with(chunk_of("CSEG", sdec("Main A")));
  ASSERT_TRUE(with_casm.set_notes(2, 12, {}).ok());
  EXPECT_EQ(with_casm.sources_for("Main A", 12), (std::vector<u8>{12}));
}

}  // namespace
}  // namespace sty_format
