// Conversion between format 0 and format 1 on saving.

#include <gtest/gtest.h>

#include "song-format/song.h"
#include "song-format/tests/song_files.h"
#include "tests/support/shared_files.h"

namespace song_format {
namespace {

using namespace testing;
namespace smf = sty_format::smf;

// The song of a file made of these chunks.
Song song_from(u16 format, const std::vector<Bytes>& chunks) {
  // The header's track count is the number of chunks whatever their type, so a file given an XFIH
  // chunk, one MTrk and loose bytes declares three tracks while holding one MTrk.
  Bytes file = header(format, u16(chunks.size()), 480);
  for (const auto& chunk : chunks) file = concat({file, chunk});
  return parsed(file);
}

// Every MTrk's events in written order, as (tick, status or 0xFF, data1 or meta type).
std::vector<std::vector<std::tuple<u64, u8, u8>>> layout(const Song& song) {
  std::vector<std::vector<std::tuple<u64, u8, u8>>> out;
  for (const auto& e : file_events(song)) {
    // MTrk numbers from file_events start at 1, hence the minus one below. An MTrk's list is made
    // when its first event turns up, and the End of Track is listed as an event too.
    if (out.size() < std::size_t(e.track)) out.resize(std::size_t(e.track));
    out[std::size_t(e.track - 1)].emplace_back(e.tick, e.status, e.status == 0xFF ? e.meta_type : e.data1);
  }
  return out;
}

TEST(ToFormat, TheSameFormatIsACopy) {
  KELVANE_REQUIRE_FIXTURES("midi");
  for (const auto& file : all_files()) {
    Song song = parsed(file.bytes);
    // The marker makes the song differ from what was read. Songs compare by their sequence numbers
    // as well, so the equality below also fails if a conversion to the same format numbers the
    // events anew.
    song.add_marker(5, "x");
    EXPECT_EQ(song.to_format(song.format), song) << file.name;
  }
}

// The metas 0x03, 0x04, 0x20 and 0x21 describe a single MTrk (its name, instrument, channel prefix
// and port) and would be misleading once everything shares one. Those of the two channel MTrks go,
// while the first MTrk's name stays as the song's.
TEST(ToFormat, Format1To0MergesByTickThenOldMtrkAndDropsChannelMtrkNames) {
  const Song song = song_from(1, {track_chunk(track_of({meta(0, 0x03, "Song"), meta(0, 0x51, "\x07\xA1\x20")}, 0)),
                                track_chunk(track_of({meta(0, 0x03, "Drums"), meta(0, 0x04, "Kit"), {0, smf::Meta{0x20, {9}}},
                                                      {0, smf::Meta{0x21, {0}}}, meta(0, 0x01, "kept"), channel(0, 0x99, 36, 1),
                                                      channel(10, 0x89, 36, 0)},
                                                     20)),
                                track_chunk(track_of({meta(0, 0x03, "Piano"), channel(0, 0x90, 60, 1), channel(10, 0x80, 60, 0)}, 30))});
  const Song zero = song.to_format(0);
  EXPECT_EQ(zero.format, 0);
  EXPECT_EQ(zero.tails.size(), 1u);
  EXPECT_EQ(zero.items, (std::vector<Item>{Mtrk{0}}));
  // Events of one tick stand in the order of their old MTrks, so at tick 10 the drum release
  // precedes the piano's. The single End of Track takes the latest of the old ends 0, 20 and 30.
  EXPECT_EQ(layout(zero), (decltype(layout(zero)){{{0, 0xFF, 0x03}, {0, 0xFF, 0x51}, {0, 0xFF, 0x01}, {0, 0x99, 36}, {0, 0x90, 60},
                                                   {10, 0x89, 36}, {10, 0x80, 60}, {30, 0xFF, 0x2F}}}));
  for (const auto& track : zero.tracks) EXPECT_EQ(track.home, 0);
  // Only the drum note's two messages stay with channel 9. Its text "kept" has become song-wide,
  // which makes three events there with the song name and the tempo.
  EXPECT_EQ(zero.tracks[9].events.size(), 2u);
  EXPECT_EQ(zero.events.size(), 3u);
}

// Channel 5 sounds first in the file, yet channel 2 gets the earlier MTrk: the new MTrks follow
// channel numbers, not the order of events. Everything that is no channel message goes to the
// first MTrk, and each MTrk ends at the old end, 40.
TEST(ToFormat, Format0To1PutsEachChannelInAnMtrkOfItsOwn) {
  const Song song = song_from(0, {track_chunk(track_of({meta(0, 0x51, "\x07\xA1\x20"), meta(0, 0x58, "\x04\x02\x18\x08"),
                                                      marker(0, "Main A"), {0, smf::Meta{0x7F, {0x43, 0x7B, 0x01, 0x31, 0, 0x7F, 0x7F}}},
                                                      {0, smf::SysEx{0xF0, {0x7E, 0xF7}}}, channel(0, 0x95, 60, 1), channel(0, 0x92, 61, 1),
                                                      channel(5, 0x85, 60, 0), channel(6, 0x82, 61, 0)},
                                                     40))});
  const Song one = song.to_format(1);
  EXPECT_EQ(one.format, 1);
  EXPECT_EQ(layout(one), (decltype(layout(one)){
                             {{0, 0xFF, 0x51}, {0, 0xFF, 0x58}, {0, 0xFF, 0x06}, {0, 0xFF, 0x7F}, {0, 0xF0, 0}, {40, 0xFF, 0x2F}},
                             {{0, 0x92, 61}, {6, 0x82, 61}, {40, 0xFF, 0x2F}},
                             {{0, 0x95, 60}, {5, 0x85, 60}, {40, 0xFF, 0x2F}}}));
  EXPECT_EQ(one.tracks[2].home, 1);
  EXPECT_EQ(one.tracks[5].home, 2);
  // A channel without events gets neither a home nor an empty MTrk.
  EXPECT_FALSE(one.tracks[0].home);
  EXPECT_EQ(one.track_count, 3);
  // The result has to look like a song just read from a file: all three MTrks count as read and no
  // number counts as added.
  EXPECT_EQ(one.read_tracks, 3u);
  EXPECT_EQ(one.added, 0u);
  const auto check_numbers = [](const std::vector<SongEvent>& list) {
    // Numbers restart in each MTrk and are multiples of kReadStep, as the reader gives them, which
    // leaves gaps for later edits to place events between. Both lists checked below hold all the
    // events of their MTrk, so no number may be skipped.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].seq, (i + 1) * kReadStep);
  };
  check_numbers(one.events);
  check_numbers(one.tracks[2].events);
  EXPECT_EQ(parsed(one.write()).write(), one.write());
}

TEST(ToFormat, EdgeCases) {
  // A new song: one MTrk, its End of Track at 0.
  const Song empty = Song{}.to_format(1);
  EXPECT_EQ(empty.tails.size(), 1u);
  EXPECT_EQ(empty.write(), concat({header(1, 1, 480), chunk_of("MTrk", {0x00, 0xFF, 0x2F, 0x00})}));

  // Chunks of other types come after the MTrks, trailing bytes last.
  const Song chunky = song_from(1, {chunk_of("XFIH", {1}), track_chunk(track_of({channel(0, 0x90, 60, 1)}, 5)), Bytes{0xAA, 0xBB}});
  const Song zero = chunky.to_format(0);
  EXPECT_EQ(zero.items, (std::vector<Item>{Mtrk{0}, Chunk{sty_format::chunk::make_tag("XFIH"), {1}}, Trailing{{0xAA, 0xBB}}}));
  const Bytes written = zero.write();
  // The last 11 bytes are the XFIH chunk's 9 (4 of type, 4 of length, 1 of data) and the 2
  // trailing ones.
  EXPECT_EQ(Bytes(written.end() - 11, written.end()), concat({chunk_of("XFIH", {1}), Bytes{0xAA, 0xBB}}));

  // A channel track left with only meta events (its notes deleted) still gets an MTrk of its own.
  Song lead = song_from(0, {track_chunk(track_of({channel(0, 0x93, 60, 1)}, 8))});
  // The text is put straight into channel 3's list, so it belongs to the channel and not to the
  // song. Setting an empty note list then removes the note and leaves the text alone.
  lead.tracks[3].events.push_back({kSeqMeta, meta(0, 0x01, "Lead"), 0});
  lead.set_notes(3, {});
  const Song one = lead.to_format(1);
  EXPECT_EQ(one.tails.size(), 2u);
  EXPECT_EQ(one.tracks[3].home, 1);
  EXPECT_EQ(one.tracks[3].events.size(), 1u);
}

TEST(ToFormat, Format1To0AndBackKeepsEveryChannelEventAtItsTick) {
  KELVANE_REQUIRE_FIXTURES("midi");
  for (const auto& file : all_files()) {
    SCOPED_TRACE(file.name);
    const Song song = parsed(file.bytes);
    // Files of format 0 make the trip as well, by way of format 1. The way back is also written
    // and parsed, so the comparison covers the saved bytes and not just the song in memory.
    const Song there = song.to_format(song.format == 0 ? 1 : 0);
    const Song back = parsed(there.to_format(song.format).write());
    for (u8 c = 0; c < 16; ++c) {
      std::vector<std::tuple<u64, u8, u8, u8>> before, after;
      // Only channel messages are compared, since the conversion may move or drop metas. The lists
      // are compared in order, so two messages of one channel that swap places at a tick fail the
      // test.
      for (const auto& e : song.tracks[c].events)
        if (const auto* m = e.event.channel()) before.emplace_back(e.event.tick, m->status, m->data1, m->data2);
      for (const auto& e : back.tracks[c].events)
        if (const auto* m = e.event.channel()) after.emplace_back(e.event.tick, m->status, m->data1, m->data2);
      EXPECT_EQ(after, before) << "channel " << int(c);
    }
    EXPECT_EQ(back.end_tick(), song.end_tick());
  }
}

TEST(ToFormat, ConvertedSongsPassTheSaveCheckAndTheStrictReader) {
  KELVANE_REQUIRE_FIXTURES("midi");
  for (const auto& file : all_files()) {
    for (const u16 target : {u16(0), u16(1)}) {
      SCOPED_TRACE(file.name + " to " + std::to_string(target));
      const Song song = parsed(file.bytes);
      const Bytes bytes = song.to_format(target).write();
      const Song again = parsed(bytes);
      EXPECT_EQ(again.write(), bytes);
      // With the target equal to the song's own format, to_format gives a copy, and these checks
      // would be about the fixture rather than the conversion.
      if (target != song.format) {
        std::string why;
        EXPECT_TRUE(read_strictly(bytes, &why)) << why;
        // This holds only if homes, sequence numbers and track counts are already what the reader
        // would assign to the written file.
        EXPECT_EQ(again, song.to_format(target)) << "a converted song reads back as itself";
      }
    }
  }
}

}  // namespace
}  // namespace song_format
