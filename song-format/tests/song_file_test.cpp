// Reading and writing song files: byte-exact round trips, the model a file gives, the reader's errors.

#include <random>

#include <gtest/gtest.h>

#include "song-format/song.h"
#include "song-format/tests/song_files.h"
#include "tests/support/shared_files.h"

namespace song_format {
namespace {

using namespace testing;
namespace smf = sty_format::smf;

TEST(SongFile, EveryFixtureAndMadeFileWritesBackByteForByte) {
  KELVANE_REQUIRE_FIXTURES("midi");
  for (const auto& file : all_files()) {
    SCOPED_TRACE(file.name);
    const Song song = parsed(file.bytes);
    EXPECT_EQ(song.write(), file.bytes);
    // Reading must not count as adding: this counter moves only for events put in later.
    EXPECT_EQ(song.added, 0u);
  }
}

TEST(SongFile, KeepsHeaderBytesChunkOrderAndTrailingBytes) {
  const Song extra = parsed(made_files()[0].bytes);
  EXPECT_EQ(extra.format, 1);
  // The header's track word is kept as read, although the file holds two MTrks; read_tracks has
  // the real count.
  EXPECT_EQ(extra.track_count, 7);
  EXPECT_EQ(extra.ppq, 96);
  EXPECT_EQ(extra.header_extra, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(extra.read_tracks, 2u);

  const Song foreign = parsed(made_files()[1].bytes);
  ASSERT_EQ(foreign.items.size(), 5u);
  // An Mtrk item holds only an index into tails, so the items keep the order of the chunks while
  // the events live elsewhere. The last three bytes are too few for an 8-byte chunk header and
  // become Trailing.
  EXPECT_EQ(foreign.items[0], Item(Mtrk{0}));
  EXPECT_EQ(foreign.items[1], Item(Chunk{sty_format::chunk::make_tag("XFIH"), {'i', 'n', 'f', 'o'}}));
  EXPECT_EQ(foreign.items[2], Item(Mtrk{1}));
  EXPECT_TRUE(std::holds_alternative<Chunk>(foreign.items[3]));
  EXPECT_EQ(foreign.items[4], Item(Trailing{{0x00, 0x01, 0x02}}));

  const Song tail = parsed(made_files()[2].bytes);
  ASSERT_TRUE(tail.tails[0].end_of_track);
  // These bytes would decode as a note-on, but they stand after End of Track, so they are kept raw
  // and give no event.
  EXPECT_EQ(tail.tails[0].trailing, (Bytes{0x00, 0x90, 0x40, 0x40}));
}

TEST(SongFile, AChunkTagOutsidePrintableTextEndsTheWalk) {
  // The two values lie just outside printable ASCII, which runs from 0x20 to 0x7E.
  for (const u8 bad : {u8(0x1F), u8(0x7F)}) {
    Bytes junk = chunk_of("AB_D", {1, 2, 3});
    junk[2] = bad;
    const Bytes file = concat({header(1, 1, 96), track_chunk(track_of({}, 0)), junk, chunk_of("MTrk", {0x00, 0xFF, 0x2F, 0x00})});
    const Song song = parsed(file);
    ASSERT_EQ(song.items.size(), 2u);
    // 26 is the 14-byte header plus the 12-byte first MTrk. The good MTrk behind the junk is not
    // picked up again; it stays inside the trailing bytes.
    EXPECT_EQ(song.items[1], Item(Trailing{Bytes(file.begin() + 26, file.end())}));
    EXPECT_EQ(song.tails.size(), 1u);
    EXPECT_EQ(song.write(), file);
  }
}

TEST(SongFile, ChannelMessagesGoToTheirChannelAndOtherEventsByTheirMtrk) {
  // Format 1: a one-channel MTrk's metas belong to that channel; a mixed MTrk's metas are global with its home.
  const Song song = parsed(made_files()[5].bytes);
  // The two global events are the tempo of MTrk 0 and the text of the mixed MTrk 1.
  ASSERT_EQ(song.events.size(), 2u);
  EXPECT_EQ(song.events[0].home, 0);
  EXPECT_EQ(song.events[1].home, 1);
  EXPECT_EQ(song.events[1].event.meta()->data, (Bytes{'m', 'i', 'x', 'e', 'd'}));
  EXPECT_EQ(song.tracks[0].home, 1);
  EXPECT_EQ(song.tracks[1].home, 1);
  EXPECT_EQ(song.tracks[2].home, 1);  // 3 events in MTrk 1, 2 in MTrk 2
  EXPECT_EQ(song.tracks[2].name(), "Two");
  // Three controllers from MTrk 1, two from MTrk 2, and the name from MTrk 2.
  EXPECT_EQ(song.tracks[2].events.size(), 6u);
  EXPECT_FALSE(song.tracks[3].home);
  // Events read from a file are numbered in steps of kReadStep, starting at 1 * kReadStep in each
  // MTrk, so numbers from different MTrks can be equal.
  for (const auto& event : song.tracks[2].events) EXPECT_EQ(event.seq % kReadStep, 0u);
  EXPECT_EQ(song.tracks[2].events.front().seq, 1 * kReadStep);  // the name, first event of MTrk 2
  EXPECT_EQ(song.tracks[2].events.front().home, 2);

  const Song named = parsed(made_files()[4].bytes);
  EXPECT_EQ(named.tracks[0].name(), "Piano");
  EXPECT_EQ(named.tracks[9].name(), "Drums");
  EXPECT_EQ(named.tracks[0].home, 1);
  EXPECT_EQ(named.tracks[9].home, 2);
  EXPECT_EQ(named.events.front().event.meta()->meta_type, 0x03);  // the song name stays global

  const Song zero = parsed(made_files()[3].bytes);
  // In format 0 even a channel without events has home 0, whereas the unused channel 3 of the
  // format 1 file above has none.
  for (const auto& track : zero.tracks) EXPECT_EQ(track.home, 0);
  EXPECT_EQ(zero.tracks[0].events.size(), 5u);
  EXPECT_EQ(zero.tracks[9].events.size(), 2u);
  for (const auto& event : zero.events) EXPECT_TRUE(event.event.meta());
}

// One refused file: the expected text, and the offset counted from the start of the file, not of
// the chunk.
struct BadFile {
  const char* what;
  Bytes bytes;
  std::string message;
  std::optional<std::uint64_t> offset;
};

TEST(SongFile, RefusesBrokenFilesWithMessageAndOffset) {
  const Bytes ok_track = track_chunk(track_of({}, 0));
  const Bytes short_header = header(1, 1, 96);
  // Chunks start at 14, after the header, and an MTrk's first event at 22. In the second broken
  // MTrk the bad status is at 14 + 12 + 8 + 1 = 35. A cut MTrk is reported where its chunk starts,
  // and a bad data byte where the message's data starts: 24 for velocity 0x80, although that byte
  // is at 25. Format 258 is 0x0102, so both bytes of the word must be read. A count of 0 in the
  // header still reports one lost MTrk if one is cut.
  const std::vector<BadFile> cases = {
      {"seven bytes", {'M', 'T', 'h', 'd', 0, 0, 0}, "нет заголовка MThd", 0},
      {"header past the end", Bytes(short_header.begin(), short_header.end() - 1), "нет заголовка MThd", 0},
      {"another tag", concat({chunk_of("RIFF", Bytes(6, 0)), ok_track}), "файл не начинается с MThd — это не MIDI-файл", 0},
      {"header of 5 bytes", concat({chunk_of("MThd", {0, 0, 0, 1, 0}), ok_track}), "файл не начинается с MThd — это не MIDI-файл", 0},
      {"format 2", concat({header(2, 1, 96), ok_track}), "MIDI-файл формата 2 не поддерживается (только 0 и 1)", 8},
      {"format 258", concat({header(258, 1, 96), ok_track}), "MIDI-файл формата 258 не поддерживается (только 0 и 1)", 8},
      {"PPQ 0", concat({header(0, 1, 0), ok_track}), "SMPTE-время в заголовке MIDI не поддерживается", 12},
      {"SMPTE division", concat({header(0, 1, 0xE728), ok_track}), "SMPTE-время в заголовке MIDI не поддерживается", 12},
      {"no chunk", header(0, 0, 96), "в файле нет дорожек MTrk", 14},
      {"only another chunk", concat({header(0, 0, 96, {9, 9}), chunk_of("XFIH", {1})}), "в файле нет дорожек MTrk", 16},
      {"MTrk after bad bytes", concat({header(0, 1, 96), Bytes{1, 2, 3}, ok_track}), "в файле нет дорожек MTrk", 14},
      {"cut after the header", header(1, 3, 96), "файл обрезан: не прочитано дорожек: 3", 14},
      {"cut after another chunk", concat({header(1, 2, 96), chunk_of("XFIH", {1})}), "файл обрезан: не прочитано дорожек: 2", 23},
      {"cut in the first MTrk", concat({header(1, 2, 96), Bytes(ok_track.begin(), ok_track.end() - 1)}), "файл обрезан: не прочитано дорожек: 2", 14},
      {"cut in an MTrk the header does not count", concat({header(0, 0, 96), Bytes(ok_track.begin(), ok_track.end() - 1)}), "файл обрезан: не прочитано дорожек: 1", 14},
      {"data byte first", concat({header(0, 1, 96), chunk_of("MTrk", {0x00, 0x3C, 0x40})}), "байт данных без статуса", 23},
      {"second MTrk broken", concat({header(1, 2, 96), ok_track, chunk_of("MTrk", {0x00, 0xF4})}), "неизвестный статус F4", 35},
      {"cut delta", concat({header(0, 1, 96), chunk_of("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x81})}), "обрыв числа переменной длины", 27},
      {"meta at the end", concat({header(0, 1, 96), chunk_of("MTrk", {0x00, 0xFF})}), "обрыв мета-события", 24},
      {"payload too long", concat({header(0, 1, 96), chunk_of("MTrk", {0x00, 0xF0, 0x05, 0x01})}), "длина события за концом дорожки", 25},
      {"velocity 0x80", concat({header(0, 1, 96), chunk_of("MTrk", {0x00, 0x90, 0x3C, 0x80})}), "байт данных больше 7F", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsing is refused here because no MTrk could be read or one that fits is malformed; a cut
    // file with at least one whole MTrk is accepted.
    const auto song = Song::parse(c.bytes);
    ASSERT_FALSE(song.ok());
    EXPECT_EQ(song.error().message, c.message);
    EXPECT_EQ(song.error().offset, c.offset);
  }
}

// A file cut short reads as far as its chunks fit, keeps the rest as it was and says how many MTrks it lost.
TEST(SongFile, AFileCutShortReadsAsFarAsItsChunksFitAndCountsWhatItLost) {
  const Bytes conductor = track_chunk(track_of({marker(0, "Intro"), marker(1920, "Main A")}, 1920));
  const Bytes notes = track_chunk(track_of({channel(0, 0x90, 60, 100), channel(480, 0x80, 60, 0)}, 480));
  const Bytes three = concat({header(1, 3, 480), conductor, notes, notes});
  // The offset where the third MTrk begins: the 14-byte header, the conductor and the first notes
  // chunk.
  const std::size_t second_end = 14 + conductor.size() + notes.size();
  struct Case {
    const char* what;
    Bytes bytes;
    u64 mtrks;   // read
    u64 unread;
  };
  // Lost MTrks are those the header counts but the file cuts off, plus a cut one beyond that
  // count: with 2 in the header, two read and a third cut, the result is 1. Junk that forms no
  // chunk ends the reading without a loss, even though the header says 3 and one was read. A cut
  // chunk of another type is no lost MTrk either.
  const std::vector<Case> cases = {
      {"whole", three, 3, 0},
      {"cut in the third MTrk", Bytes(three.begin(), three.end() - 3), 2, 1},
      {"cut in the second MTrk", Bytes(three.begin(), three.begin() + std::ptrdiff_t(second_end - 5)), 1, 2},
      {"cut between the MTrks", Bytes(three.begin(), three.begin() + std::ptrdiff_t(second_end)), 2, 1},
      {"cut in a chunk header", Bytes(three.begin(), three.begin() + std::ptrdiff_t(second_end + 5)), 2, 1},
      {"cut in an MTrk the header does not count", concat({header(1, 2, 480), conductor, notes, Bytes(notes.begin(), notes.end() - 3)}), 2, 1},
      {"bytes after the last MTrk", concat({three, Bytes{0, 1, 2}}), 3, 0},
      {"bytes that form no chunk", concat({header(1, 3, 480), conductor, Bytes(8, 0x01), notes}), 1, 0},
      {"a cut chunk of another type", concat({three, Bytes{'X', 'F', 'K', 'M', 0, 0, 0, 9, 1}}), 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Song song = parsed(c.bytes);
    EXPECT_EQ(song.tails.size(), c.mtrks);
    EXPECT_EQ(song.unread_tracks(), c.unread);
    EXPECT_EQ(song.write(), c.bytes) << "the unread bytes stay in the file";
    // The track word and the partial chunk are both written back, so the loss is still seen after
    // a save.
    EXPECT_EQ(parsed(song.write()).unread_tracks(), c.unread);
  }
  // The same wording as the error for a file in which no MTrk survived.
  EXPECT_EQ(cut_short_text(2), "файл обрезан: не прочитано дорожек: 2");

  // A real file cut at two thirds of its bytes: the conductor's marks stay, its notes are gone.
  KELVANE_REQUIRE_FIXTURES("midi");
  for (const auto& name : kFixtures) {
    SCOPED_TRACE(name);
    const Bytes whole = read_fixture(name);
    EXPECT_EQ(parsed(whole).unread_tracks(), 0u);
    const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 2 / 3));
    const Song song = parsed(cut);
    // Bytes 10 and 11 hold the header's track word, so the loss must equal that count minus the
    // MTrks that were read.
    EXPECT_EQ(song.unread_tracks(), u64(sty_format::chunk::be16(&whole[10])) - song.tails.size());
    EXPECT_GE(song.unread_tracks(), 1u);
    EXPECT_EQ(song.write(), cut);
  }
  const Song drums = parsed([] {
    const Bytes whole = read_fixture("drums44DB.mid");
    return Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 2 / 3));
  }());
  EXPECT_FALSE(drums.markers().empty());
  for (const auto& track : drums.tracks) EXPECT_TRUE(track.notes(drums.end_tick()).empty());
}

TEST(SongFile, RefusesMoreThan65535Mtrks) {
  // The header counts no MTrks at all, so the limit has to work on the chunks found. 65535 is the
  // most that the 16-bit track word can hold.
  Bytes many = header(1, 0, 96);
  const Bytes empty = chunk_of("MTrk", {});
  for (int i = 0; i < 65535; ++i) many.insert(many.end(), empty.begin(), empty.end());
  const Song most = parsed(many);
  EXPECT_EQ(most.tails.size(), 65535u);

  many.insert(many.end(), empty.begin(), empty.end());
  const auto song = Song::parse(many);
  ASSERT_FALSE(song.ok());
  // The error has no offset, as no single byte is at fault.
  EXPECT_EQ(song.error(), (Error{"слишком много дорожек", std::nullopt}));
}

TEST(SongFile, AnMtrkWithoutEndOfTrackGetsOneAtItsLastTick) {
  // The note-off comes at 0x60 = 96 ticks, and the End of Track added there gets delta 0. The
  // empty MTrk gets its own at tick 0.
  const Bytes body = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00};
  const Bytes file = concat({header(1, 2, 96), chunk_of("MTrk", body), chunk_of("MTrk", {})});
  const Song song = parsed(file);
  EXPECT_FALSE(song.tails[0].end_of_track);
  Bytes with_end = body;
  with_end.insert(with_end.end(), {0x00, 0xFF, 0x2F, 0x00});
  const Bytes expected = concat({header(1, 2, 96), chunk_of("MTrk", with_end), chunk_of("MTrk", {0x00, 0xFF, 0x2F, 0x00})});
  EXPECT_EQ(song.write(), expected);
  // After the first write the file has its End of Track, so a further write changes nothing.
  EXPECT_EQ(parsed(expected).write(), expected);
}

TEST(SongFile, EndOfTrackRisesToTheLastEventAndKeepsItsEncoding) {
  // End of Track sits at 81 00 = 128 ticks and has the odd length 1 with a data byte 07.
  const Bytes file = concat({header(0, 1, 96), chunk_of("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x81, 0x00, 0xFF, 0x2F, 0x01, 0x07})});
  Song song = parsed(file);
  song.add_channel_events(0, std::vector<ChannelMessage>{{500, 0xB0, 7, 90}});
  // The controller at 500 gets delta 83 74, which is 3 * 128 + 116. End of Track moves from 128 to
  // 500, so its delta is 0, and its length and data byte stay as they were.
  const Bytes expected = concat({header(0, 1, 96), chunk_of("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x83, 0x74, 0xB0, 0x07, 0x5A,
                                                                       0x00, 0xFF, 0x2F, 0x01, 0x07})});
  EXPECT_EQ(song.write(), expected);
}

TEST(SongFile, NewMtrkComesAfterTheLastMtrkAndChangesTheTrackWord) {
  Song song = parsed(made_files()[1].bytes);  // MTrk, XFIH, MTrk, XFKM, trailing bytes
  EXPECT_EQ(song.home_of(1), 1);              // channel 1 lives in MTrk 1
  // Channel 5 has no events, so the first call makes an MTrk for it. The second must return the
  // same one and not make another.
  EXPECT_EQ(song.home_of(5), 2);
  EXPECT_EQ(song.home_of(5), 2);
  ASSERT_EQ(song.items.size(), 6u);
  // The new item goes in at index 3, right after the last MTrk, and pushes XFKM and the trailing
  // bytes back. Existing indices into tails stay valid because the new MTrk gets the next free
  // one.
  EXPECT_EQ(song.items[3], Item(Mtrk{2}));
  EXPECT_TRUE(std::holds_alternative<Chunk>(song.items[4]));
  EXPECT_EQ(song.tails.size(), 3u);

  const Bytes bytes = song.write();
  // The low byte of the track word, which was 2 before.
  EXPECT_EQ(bytes[11], 3);  // the track word
  const Song again = parsed(bytes);
  EXPECT_EQ(again.tails.size(), 3u);
  EXPECT_EQ(again.write(), bytes);

  Song zero;
  // In a Song made from nothing, asking for a home creates the first MTrk.
  EXPECT_EQ(zero.home_of(3), 0);
  EXPECT_EQ(zero.tails.size(), 1u);

  // Only note-ons: nothing is added, but the channel still gets its MTrk.
  Song notes_only = parsed(made_files()[4].bytes);
  // 0xF0 is no channel message and is refused like the note-on.
  notes_only.add_channel_events(4, std::vector<ChannelMessage>{{0, 0x94, 60, 1}, {0, 0xF0, 0, 0}});
  EXPECT_TRUE(notes_only.tracks[4].events.empty());
  EXPECT_EQ(notes_only.tracks[4].home, 3);
  EXPECT_EQ(notes_only.tails.size(), 4u);
  // The channel comes from the argument and not from the status: C9 becomes C4 and B2 becomes B4.
  // Data bytes are cut to seven bits, so 0x85 gives 5 and 0x80 gives 0, and a program change has
  // its second data byte set to 0. The result is ordered by tick although 7 was passed before 3.
  notes_only.add_channel_events(4, std::vector<ChannelMessage>{{7, 0xC9, 0x85, 0x99}, {3, 0xB2, 0xFF, 0x80}});
  EXPECT_EQ(notes_only.channel_events(4), (std::vector<ChannelMessage>{{3, 0xB4, 0x7F, 0}, {7, 0xC4, 5, 0}}));
  // Added events are numbered from kSeqChannel, apart from the numbers given on reading.
  EXPECT_EQ(notes_only.tracks[4].events[0].seq, kSeqChannel + 1);
  // The two refused messages of the first call are not counted.
  EXPECT_EQ(notes_only.added, 2u);
}

TEST(SongFile, EventsWithAHomeBeyondTheLastMtrkGoToTheLastOne) {
  Song song = parsed(made_files()[4].bytes);
  // The file has MTrks 0 to 2, so 40 must be taken as 2 when writing.
  song.tracks[0].events.front().home = 40;  // the name "Piano"
  const Song again = parsed(song.write());
  EXPECT_EQ(again.tracks[0].name(), std::nullopt);
  // Both names are at tick 0 and both were the first event of their MTrk, so tick and sequence
  // number tie; Piano comes out first, and the first name counts.
  EXPECT_EQ(again.tracks[9].name(), "Piano");  // MTrk 2, the drums', holds it now
  EXPECT_EQ(again.tracks[9].events.front().home, 2);
}

TEST(SongFile, AHugeGapIsBridgedSoEveryEventKeepsItsTick) {
  Song song;
  // A delta holds at most 0x0FFFFFFF = 268435455 ticks. The gaps here are 300000000 and 399999990,
  // so each needs one bridge event.
  song.add_channel_events(0, std::vector<ChannelMessage>{{10, 0xB0, 7, 100}, {300'000'010, 0xB0, 7, 50}});
  song.add_meta(700'000'000, 0x01, {'x'});
  const Song again = parsed(song.write());
  ASSERT_EQ(again.tracks[0].events.size(), 2u);
  EXPECT_EQ(again.tracks[0].events[1].event.tick, 300'000'010u);
  EXPECT_EQ(again.end_tick(), 700'000'000u);
  std::vector<u64> texts;
  for (const auto& event : again.events) texts.push_back(event.event.tick);
  // Bridges one delta apart, then the event itself.
  EXPECT_EQ(texts, (std::vector<u64>{10 + 0x0FFFFFFF, 300'000'010 + 0x0FFFFFFF, 700'000'000}));
  // The bridges are now ordinary events in the song, so a second write must not add more.
  EXPECT_EQ(again.write(), song.write());
}

// A random file: several MTrks of channel, SysEx and meta events with running status and padded numbers,
// foreign chunks between them and junk at the end.
Bytes random_file(std::mt19937& rng) {
  // Gives 0 to n - 1, so n has to be above zero.
  const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Writes a number in 7-bit groups, high group first, all but the last with the top bit set: 200
  // is 81 48. Padding puts 80 bytes in front up to the wanted width, and never past the four bytes
  // allowed: 5 padded to three is 80 80 05.
  const auto vlq = [&](Bytes& out, std::uint32_t value, int pad) {
    Bytes groups;
    do {
      groups.push_back(u8(value & 0x7F));
      value >>= 7;
    } while (value != 0);
    for (int i = int(groups.size()); i < std::min(pad, 4); ++i) out.push_back(0x80);
    for (std::size_t i = groups.size(); i-- > 1;) out.push_back(u8(groups[i] | 0x80));
    out.push_back(groups[0]);
  };
  const int format = pick(2);
  const int mtrks = 1 + pick(5);
  // In a third of the files the track word is a random 0 to 8 and need not match the MTrks. Up to
  // two extra bytes lengthen the header.
  Bytes file = header(u16(format), u16(pick(3) == 0 ? pick(9) : mtrks), u16(1 + pick(960)), Bytes(std::size_t(pick(3)), 0x55));
  for (int t = 0; t < mtrks; ++t) {
    Bytes body;
    int running = -1;
    const int channel = pick(4) == 0 ? -1 : pick(16);  // -1: any channel
    for (int e = pick(40); e > 0; --e) {
      // One delta in four may be huge, but it stays below the four-byte limit, and one in four is
      // padded to 2, 3 or 4 bytes.
      vlq(body, pick(4) == 0 ? std::uint32_t(rng() % 0x0FFFFFFF) : std::uint32_t(pick(200)), pick(4) == 0 ? 2 + pick(3) : 0);
      const int kind = pick(10);
      if (kind < 7) {
        const u8 status = u8((0x8 + pick(7)) << 4 | (channel < 0 ? pick(16) : channel));
        // A repeated status is left out half the time. Meta and SysEx events do not reset it here,
        // so running status also crosses them, as the reader must allow.
        if (status != running || pick(2) == 0) body.push_back(status);
        running = status;
        body.push_back(u8(pick(128)));
        if (!smf::has_one_data_byte(status)) body.push_back(u8(pick(128)));
      } else {
        // The payload is 0 to 5 random bytes. The meta types chosen below skip 0x2F, since an
        // early End of Track would turn the rest of the body into trailing bytes.
        const int size = pick(6);
        if (kind == 7) body.push_back(pick(2) == 0 ? 0xF0 : 0xF7);
        else body.insert(body.end(), {0xFF, u8(pick(2) == 0 ? pick(0x2F) : 0x30 + pick(0x50))});
        vlq(body, std::uint32_t(size), pick(5) == 0 ? 2 : 0);
        for (int i = 0; i < size; ++i) body.push_back(u8(rng()));
      }
    }
    // About one MTrk in five is left without End of Track, and the others may carry up to two
    // bytes after it.
    if (pick(5) != 0) {
      vlq(body, std::uint32_t(pick(100)), 0);
      body.insert(body.end(), {0xFF, 0x2F, 0x00});
      for (int i = pick(3); i > 0; --i) body.push_back(u8(rng()));
    }
    file = concat({file, chunk_of("MTrk", body)});
    if (pick(4) == 0) file = concat({file, chunk_of("XMFx", Bytes(std::size_t(pick(5)), 0x41))});
  }
  // Two bytes of an MTrk tag, too short for a chunk header.
  if (pick(3) == 0) file = concat({file, Bytes{0x4D, 0x54}});
  return file;
}

TEST(SongFile, GeneratedFilesWriteBackByteForByte) {
  std::mt19937 rng(21);
  int compared = 0;
  for (int i = 0; i < 500; ++i) {
    const Bytes file = random_file(rng);
    const auto song = Song::parse(file);
    ASSERT_TRUE(song.ok()) << song.error().display();
    const Bytes written = song->write();
    // Only an MTrk without End of Track changes: it gets one.
    const bool all_ended = std::all_of(song->tails.begin(), song->tails.end(), [](const TrackTail& t) { return t.end_of_track.has_value(); });
    // One MTrk without End of Track is enough to change the file, so such files skip the byte
    // comparison but still go through the checks below.
    if (all_ended) {
      EXPECT_EQ(written, file) << "file " << i;
      ++compared;
    }
    const Song again = parsed(written);
    EXPECT_EQ(again.write(), written) << "file " << i;
    // file_events gives an MTrk without End of Track one at its last tick, just as writing does,
    // so the lists must match for those files too.
    EXPECT_EQ(file_events(again), file_events(*song)) << "file " << i;
  }
  // Without this the byte comparison could be skipped for nearly every file and the test would
  // still pass.
  EXPECT_GT(compared, 150);
}

}  // namespace
}  // namespace song_format
