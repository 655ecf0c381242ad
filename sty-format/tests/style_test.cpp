/*
 * Checks whole style files: how the bytes are split into header, sections and the blocks after the
 * track, what the queries answer, and which problems validation reports. The files are put
 * together in memory with the builder helpers, parsed, and in many tests written back to compare
 * the bytes. The validation tests share one fit file, change or extend it, and compare the
 * findings with an expected list. Their edits reach sections and events by index, so the layout of
 * that file matters to them.
 */
#include "sty-format/style.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sty-format/tests/builder.h"

namespace sty_format {
namespace {

using namespace sty_format::testing;
using namespace std::literals;

// SFF1 at 480 per quarter, 4/4, one bar of Main A covered by the CASM block.
Bytes valid_file() {
  // Sections come out as SFF1 (0), SInt (1) and Main A (2); the events of Main A are its marker, a
  // note-on and a note-off at 480. The edits below use these indices. End of Track at 1920 closes
  // one bar of 4 * 480 ticks.
  const auto track = track_of({meta(0, 0x58, "\x04\x02\x18\x08"), meta(0, 0x51, "\x07\xA1\x20"), marker(0, "SFF1"),
                               meta(0, 0x03, " Test "), marker(0, "SInt"), channel(0, 0xC8, 5), marker(0, "Main A"),
                               channel(0, 0x98, 60, 100), channel(480, 0x88, 60, 0)},
                              1920);
  return concat({header(0, 1, 480), track_chunk(track),
                 chunk_of("CASM", chunk_of("CSEG", chunk_of("Sdec", Bytes{'M', 'a', 'i', 'n', ' ', 'A'})))});
}

// A failed parse is reported and yields an empty Style, so the value is not taken from a failed
// result. ASSERT cannot be used in a function that returns a value.
Style parsed(const Bytes& bytes) {
  auto style = Style::parse(bytes);
  EXPECT_TRUE(style.ok()) << style.error().display();
  return style.ok() ? std::move(style).value() : Style{};
}

TEST(StyleParse, RefusesWhatIsNoStyle) {
  const Bytes track = track_chunk(track_of({}, 0));
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
    std::uint64_t offset;
  };
  // With a 6-byte header body, 12 is the offset of the division field and 14 the end of MThd.
  // Errors in the track are counted from the start of the file: in the last case the data starts
  // at 22 and the bad note's data 2 bytes later, hence 24. A header length of 5 gets the same
  // message as a foreign tag.
  const Case cases[] = {
      {"short", {'M', 'T', 'h', 'd', 0, 0, 0}, "нет заголовка MThd", 0},
      {"header overrun", concat({{'M', 'T', 'h', 'd', 0, 0, 0, 9}, Bytes(8, 0)}), "нет заголовка MThd", 0},
      {"header of 5", concat({{'M', 'T', 'h', 'd', 0, 0, 0, 5}, Bytes(5, 0), track}),
       "файл не начинается с MThd — это не стиль", 0},
      {"other tag", concat({{'R', 'I', 'F', 'F', 0, 0, 0, 6}, Bytes(6, 0), track}),
       "файл не начинается с MThd — это не стиль", 0},
      {"SMPTE", concat({header(0, 1, 0xE728), track}), "SMPTE-время в заголовке MIDI не поддерживается", 12},
      {"no track", header(0, 1, 480), "нет дорожки MTrk", 14},
      {"track overrun", concat({header(0, 1, 480), {'M', 'T', 'r', 'k', 0, 0, 1, 0, 0}}), "нет дорожки MTrk", 14},
      {"not MTrk", concat({header(0, 1, 480), chunk_of("CASM", {})}), "после MThd нет MTrk", 14},
      {"bad track", concat({header(0, 1, 480), chunk_of("MTrk", {0x00, 0x90, 0x3C, 0x80})}), "байт данных больше 7F",
       24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto style = Style::parse(c.bytes);
    ASSERT_FALSE(style.ok());
    EXPECT_EQ(style.error(), (Error{c.message, c.offset}));
  }
  // A division of 0 is no reason to refuse the file, so code that divides by ppq has to expect it.
  auto zero_division = Style::parse(concat({header(0, 1, 0), track}));
  ASSERT_TRUE(zero_division.ok());
  EXPECT_EQ(zero_division->ppq, 0);
}

TEST(StyleParse, SectionsOnlyForTheExactNames) {
  const auto bytes = concat({header(0, 1, 480, {1, 2, 3, 4}),
                             track_chunk(track_of({meta(0, 0x03, "x"), marker(0, "Main A"), marker(10, "Main E"),
                                                   marker(20, "main a"), marker(30, "Main A "), marker(40, "Main A"),
                                                   marker(50, "Fill In AB")},
                                                  60))});
  const Style style = parsed(bytes);
  EXPECT_EQ(style.header_extra, (Bytes{1, 2, 3, 4}));
  ASSERT_EQ(style.head.size(), 1u);
  ASSERT_EQ(style.sections.size(), 3u);
  EXPECT_EQ(style.sections[0].name, "Main A");
  // The markers at 0, 10, 20 and 30: names that differ in letter, case or a trailing space stay in
  // the section as ordinary events.
  EXPECT_EQ(style.sections[0].events.size(), 4u);
  // A repeated name opens a new section and is not merged with the first.
  EXPECT_EQ(style.sections[1].name, "Main A");
  EXPECT_EQ(style.sections[1].start, 40u);
  EXPECT_EQ(style.sections[2].name, "Fill In AB");
  EXPECT_EQ(style.write(), bytes);

  // Without a known marker all events go to the head, and the file still writes back unchanged.
  const auto unmarked = concat({header(0, 1, 480), track_chunk(track_of({meta(0, 0x03, "x"), channel(5, 0x90, 1, 2)}))});
  const Style plain = parsed(unmarked);
  EXPECT_TRUE(plain.sections.empty());
  EXPECT_EQ(plain.head.size(), 2u);
  EXPECT_EQ(plain.write(), unmarked);
}

TEST(StyleParse, KeepsWhatFollowsTheTrack) {
  const Bytes base = concat({header(0, 1, 480), track_chunk(track_of({marker(0, "SFF1")}, 0))});
  struct Case {
    const char* what;
    Bytes after;
    std::vector<std::size_t> kinds;  // Block variant indices
  };
  // 0 is a CASM that was split into its parts, 1 a whole chunk kept raw, 2 the remaining bytes as
  // one tail. A tag with a zero byte ends the splitting, so the intact FNRc behind it goes into
  // the tail as well.
  const Case cases[] = {
      {"casm", chunk_of("CASM", chunk_of("CSEG", {})), {0}},
      {"casm that does not split", chunk_of("CASM", {1, 2, 3}), {1}},
      {"second track and foreign chunks", concat({chunk_of("MTrk", {0, 0xFF, 0x2F, 0}), chunk_of("OTSc", {9}),
                                                  chunk_of("FNRc", {})}), {1, 1, 1}},
      {"stray bytes", concat({chunk_of("OTSc", {9}), Bytes(5, 7)}), {1, 2}},
      {"tag with a zero byte", concat({chunk_of("OTSc", {9}), {'O', 0, 'S', 'c', 0, 0, 0, 0}, chunk_of("FNRc", {})}),
       {1, 2}},
      {"overrunning chunk", {'F', 'N', 'R', 'c', 0, 0, 0, 9, 1}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = concat({base, c.after});
    const Style style = parsed(bytes);
    std::vector<std::size_t> kinds;
    for (const auto& block : style.blocks) kinds.push_back(block.index());
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(style.write(), bytes);
  }
}

TEST(StyleQueries, SkipUnfitEvents) {
  // The first fit event wins. Skipped are a tempo of 0, a tempo of 4 bytes, a numerator of 0, and
  // a denominator power of 8, which would give 256 in a u8. The sv suffix keeps the zero bytes in
  // the literals.
  const Style style = parsed(concat(
      {header(0, 1, 96),
       track_chunk(track_of({meta(0, 0x51, "\x00\x00\x00"sv), meta(0, 0x51, "\x07\xA1\x20\x00"sv), meta(0, 0x58, "\x00\x02"sv),
                             meta(0, 0x58, "\x03\x08"), marker(0, "SFF1"), meta(0, 0x03, "  \t "),
                             meta(0, 0x51, "\x0F\x42\x40"), meta(0, 0x58, "\x03\x03"), marker(0, "Main A"),
                             meta(0, 0x51, "\x07\xA1\x20")},
                            289))}));
  // 0F 42 40 is 1000000 microseconds per quarter, so 60 per minute; the later tempo of 120 in Main
  // A is not used.
  EXPECT_DOUBLE_EQ(style.tempo_bpm(), 60.0);
  EXPECT_EQ(style.time_signature(), (std::pair<u8, u8>{3, 8}));
  // A blank name is trimmed to an empty string but still counts as present, unlike the missing one
  // below.
  EXPECT_EQ(style.name(), std::optional<std::string>(""));
  // 3/8 at 96 per quarter: an eighth is 48 ticks, three of them 144.
  EXPECT_EQ(style.bar_ticks(), 144u);
  EXPECT_EQ(style.section_bars(1), 3u);  // 289 ticks: one more than two bars
  EXPECT_EQ(style.section_bars(0), 0u);

  // A track without these events falls back to 120 and 4/4.
  const Style bare = parsed(concat({header(0, 1, 480), track_chunk(track_of({}))}));
  EXPECT_DOUBLE_EQ(bare.tempo_bpm(), 120.0);
  EXPECT_EQ(bare.time_signature(), (std::pair<u8, u8>{4, 4}));
  EXPECT_FALSE(bare.name());
}

TEST(StyleValidate, FitStyleHasNoProblems) {
  const Style style = parsed(valid_file());
  // The edited cases below start from this file, so a finding here would show up in their lists
  // too.
  EXPECT_EQ(style.validate(), std::vector<std::string>{});
  EXPECT_EQ(style.write(), valid_file());
}

TEST(StyleValidate, ChecksInOrder) {
  using Edit = void (*)(Style&);
  // The full list is compared, so the order of the findings counts and an extra one fails the
  // case. The edits are plain function pointers, so their lambdas cannot capture anything.
  struct Case {
    const char* what;
    Edit edit;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"header", [](Style& s) { s.format = 1, s.track_count = 2; },
       {"MIDI-файл должен быть типа 0 с одной дорожкой (сейчас тип 1, дорожек 2)"}},
      {"no sections",
       [](Style& s) {
         s.sections.clear();
         s.blocks.clear();
       },
       {"нет маркера SFF1/SFF2", "нет секции SInt", "нет секции Main A (некоторые инструменты такой стиль не загрузят)"}},
      {"SFF2 at 480",
       [](Style& s) {
         // The name and the marker text change together; otherwise the section would no longer
         // start with its own marker.
         s.sections[0].name = "SFF2";
         std::get<smf::Meta>(s.sections[0].events[0].kind).data = {'S', 'F', 'F', '2'};
       },
       {"SFF2 требует PPQ 1920 (сейчас 480)"}},
      {"repeat, marker, order",
       [](Style& s) {
         // All the starts are 0. Without its marker and with its events swapped, the copy holds
         // the ticks 480, 0. It is reported as starting before the section ahead of it, whose last
         // event is at 480; the last section is not, as the copy ends with an event at 0.
         Section copy = s.sections[2];
         copy.events.erase(copy.events.begin());
         std::swap(copy.events[0], copy.events[1]);
         s.sections.push_back(copy);
         s.sections.push_back(s.sections[2]);
       },
       // The copy without its marker ends where the third section starts (0), as the first one does.
       {"секция Main A пустая (длина 0)", "секция Main A встречается дважды",
        "секция Main A не начинается со своего маркера", "секция Main A начинается раньше предыдущей",
        "события секции Main A не по порядку времени", "секция Main A пустая (длина 0)",
        "секция Main A встречается дважды", "после записи секции читаются иначе"}},
      {"events before the marker", [](Style& s) { s.sections[2].start = 100, s.sections[2].events[0].tick = 100; },
       {"события секции Main A не по порядку времени", "в секции Main A есть события раньше её маркера",
        "длина секции Main A не кратна такту"}},
      {"hanging note, extra note-off",
       [](Style& s) {
         // The note-on on channel nibble F has no note-off and is the one finding; a note-off
         // without a note-on is not reported.
         s.sections[2].events.push_back(channel(480, 0x9F, 1, 1));
         s.sections[2].events.push_back(channel(480, 0x80, 2, 0));
       },
       {"в секции Main A есть ноты без Note Off"}},
      {"note-on velocity 0 closes", [](Style& s) { s.sections[2].events[2] = channel(480, 0x98, 60, 0); }, {}},
      {"bars", [](Style& s) { s.end_of_track->tick = 1919; }, {"длина секции Main A не кратна такту"}},
      {"End of Track early",
       [](Style& s) {
         // Main A starts at 0 as well, yet no empty section is expected: its length does not come
         // from End of Track alone, and the note-off at 1920 counts.
         s.end_of_track->tick = 0;
         s.sections[2].events.back().tick = 1920;
       },
       {"End of Track раньше последнего события"}},
      {"casm coverage", [](Style& s) { std::get<casm::Cseg>(s.casm()->entries[0]).items.clear(); },
       {"секции Main A нет в CASM — она будет молчать"}},
      {"cut chunk, before the CASM findings",
       [](Style& s) {
         // The tail declares 256 bytes and holds 2. Its finding comes first although the CASM
         // block stands before it in the file.
         s.blocks.push_back(Trailing{{'O', 'T', 'S', 'c', 0, 0, 1, 0, 1, 2}});
         std::get<casm::Cseg>(s.casm()->entries[0]).items.clear();
       },
       {fmt::format("файл повреждён: блок OTSc обрезан (смещение 0x{:X})", [] {
          // The emptied group makes the CASM shorter than in valid_file(), so the offset is
          // measured on a style with the same edit.
          Style emptied = parsed(valid_file());  // the tail starts where this one ends
          std::get<casm::Cseg>(emptied.casm()->entries[0]).items.clear();
          return emptied.write().size();
        }()),
        "секции Main A нет в CASM — она будет молчать"}},
      {"casm reads back unequal",
       [](Style& s) {
         // An empty CSEG kept as a raw chunk writes the same bytes as a parsed group, but it reads
         // back as a group and so compares unequal.
         s.casm()->entries.push_back(chunk::Chunk{chunk::make_tag("CSEG"), {}});
       },
       {"CASM не читается обратно"}},
      {"rewrite fails",
       [](Style& s) {
         // Writing lets key 200 through and the reading back refuses it. The offset 0x57 is 87: 22
         // bytes of headers, 63 of earlier events, then the delta and the status. The note also
         // has no note-off, hence the first finding.
         s.sections[2].events.push_back({480, smf::Channel{0x90, 200, 1}});
       },
       {"в секции Main A есть ноты без Note Off", "записанный файл не читается: байт данных больше 7F (смещение 0x57)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed anew for each case, so edits do not pile up.
    Style style = parsed(valid_file());
    c.edit(style);
    EXPECT_EQ(style.validate(), c.problems);
  }
}

// Bytes after the last whole chunk that open a known chunk whose data runs past the end: the file was cut there. The
// style still reads and writes back as it was.
TEST(StyleValidate, CutChunkAfterTheTrackIsADamagedFile) {
  const Bytes fit = valid_file();
  struct Case {
    const char* what;
    Bytes tail;
    std::optional<std::string> tag;
  };
  // Four bytes that match a known tag are enough for the finding, even with no length after them.
  // Three bytes, an unknown tag or other letter case give none, as such bytes cannot be told from
  // plain leftovers.
  const Case cases[] = {
      {"CASM overrunning", {'C', 'A', 'S', 'M', 0, 0, 0, 9, 1}, "CASM"},
      {"OTSc without all its length", {'O', 'T', 'S', 'c', 0, 0}, "OTSc"},
      {"OTSc tag alone", {'O', 'T', 'S', 'c'}, "OTSc"},
      {"music database", {'F', 'N', 'R', 'c', 0x7F, 0, 0, 0}, "FNRc"},
      {"MDB chunk", {'M', 'D', 'B', ' ', 0, 0, 1, 0}, "MDB "},
      {"MH chunk", {'M', 'H', 'h', 'd', 0, 0, 1, 0, 0}, "MHhd"},
      {"unknown chunk overrunning", {'X', 'Y', 'Z', 'W', 0, 0, 1, 0}, std::nullopt},
      {"tag cut short", {'C', 'A', 'S'}, std::nullopt},
      {"stray bytes", Bytes(12, 0), std::nullopt},
      {"tag of another case", {'c', 'a', 's', 'm', 0, 0, 1, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = concat({fit, c.tail});
    const Style style = parsed(bytes);
    EXPECT_EQ(style.write(), bytes);
    std::vector<std::string> expected;
    // The tail begins where the fit file ends, so that size is the offset.
    if (c.tag) expected.push_back(fmt::format("файл повреждён: блок {} обрезан (смещение 0x{:X})", *c.tag, fit.size()));
    EXPECT_EQ(style.validate(), expected);
  }
}

// Coverage is looked up among the section lists of all groups at once.
TEST(StyleValidate, CoverageLooksAtEveryGroup) {
  struct Case {
    std::vector<std::string> groups;
    std::vector<std::string> silent;
  };
  // A list is split at commas and the spaces around a name are dropped, so " Main A " covers Main
  // A. Inside the name spaces and case must match: "MainA" and "main b" cover nothing. With no
  // groups at all, both sections are silent.
  const Case cases[] = {
      {{"Main A"}, {"Main B"}},
      {{"Main B", " Fill In AA , Main A "}, {}},
      {{"Main A,Main B"}, {}},
      {{}, {"Main A", "Main B"}},
      {{"MainA", "main b", ""}, {"Main A", "Main B"}},
  };
  for (const auto& c : cases) {
    Style style = parsed(valid_file());
    Section copy = style.sections[2];
    copy.name = "Main B";
    // The marker text has to follow the new name, as the section is expected to begin with its own
    // marker.
    std::get<smf::Meta>(copy.events[0].kind).data = {'M', 'a', 'i', 'n', ' ', 'B'};
    style.sections.push_back(copy);
    auto& entries = style.casm()->entries;
    entries.clear();
    // One CSEG with a single Sdec per group, so names in different groups test the search across
    // groups.
    for (const auto& group : c.groups) entries.emplace_back(casm::Cseg{{casm::Sdec{Bytes(group.begin(), group.end())}}});

    // The added section starts at the same tick as Main A, which brings other findings; only those
    // about coverage are kept for the comparison.
    std::vector<std::string> silent;
    for (const auto& problem : style.validate())
      if (problem.ends_with(" нет в CASM — она будет молчать")) silent.push_back(problem);
    std::vector<std::string> expected;
    for (const auto& name : c.silent) expected.push_back("секции " + name + " нет в CASM — она будет молчать");
    EXPECT_EQ(silent, expected) << ::testing::PrintToString(c.groups);
  }
}

}  // namespace
}  // namespace sty_format
