/*
 * Runs the MIDI reader on small files built in memory and on real fixture files, and compares what
 * it returns with exact values. The built files pin down refusals, names, metre, bar counts and
 * the pairing of notes. For real files the expected notes come by a second route: midicsv prints
 * the events as text, and a helper here pairs them without using the reader's own code. The same
 * real files are then cut and altered, at random and at computed places, and the reader must
 * refuse them with a matching message and offset. Each test builds or reads its own data, so they
 * can run in any order.
 */
#include "sty-format/import.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/child_process.h"
#include "sty-format/tests/builder.h"
#include "tests/support/shared_files.h"

namespace sty_format::import {
namespace {

using namespace sty_format::testing;
using namespace std::literals;
using u8 = std::uint8_t;

// The header's track count is the number of chunks passed in, foreign ones included, so a test
// that needs a count which disagrees with the content has to call header() itself.
Bytes midi_file(std::uint16_t division, std::initializer_list<Bytes> chunks) {
  Bytes out = header(1, std::uint16_t(chunks.size()), division);
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// A parse failure is recorded but does not stop the test: the caller goes on with an empty
// MidiFile. The error is only touched when the check fails, because gtest evaluates the streamed
// text only then.
MidiFile parsed(const Bytes& bytes) {
  auto file = MidiFile::parse(bytes);
  EXPECT_TRUE(file.ok()) << file.error().display();
  return file.ok() ? std::move(file).value() : MidiFile{};
}

TEST(MidiImport, RefusesWhatIsNoMidiFile) {
  const Bytes track = track_chunk(track_of({}, 0));
  struct Case {
    const char* what;
    Bytes bytes;
    Error error;
  };
  // Offsets count from the start of the file: the division field is at 12 and the first chunk at
  // 14. In "broken track" the bad status is at 14 + 8 bytes of chunk header + 1 delta byte = 23. A
  // cut track is reported where its chunk begins, a missing one at the end of the file. "no track"
  // has no single place to point at, hence nullopt; its header promises one track, yet the error
  // is not the one about the count.
  const Case cases[] = {
      {"short", {'M', 'T', 'h', 'd'}, {"нет заголовка MThd", 0}},
      {"not MThd", concat({{'R', 'I', 'F', 'F', 0, 0, 0, 6}, Bytes(6, 0), track}), {"это не MIDI-файл", 0}},
      {"header of 5", concat({{'M', 'T', 'h', 'd', 0, 0, 0, 5}, Bytes(5, 0), track}), {"это не MIDI-файл", 0}},
      {"division 0", midi_file(0, {track}), {"SMPTE-время не поддерживается", 12}},
      {"SMPTE", midi_file(0xE728, {track}), {"SMPTE-время не поддерживается", 12}},
      {"no track", midi_file(480, {chunk_of("XFIH", {1, 2})}), {"в файле нет дорожек", std::nullopt}},
      {"broken track", midi_file(480, {chunk_of("MTrk", {0x00, 0xF4})}), {"неизвестный статус F4", 23}},
      {"track cut short", midi_file(480, {track, {'M', 'T', 'r', 'k', 0, 0, 1, 0, 0, 0}}),
       {"дорожка 2 обрезана (длина 256, до конца файла 2)", 14 + track.size()}},
      {"track missing", concat({header(1, 3, 480), track, track}),
       {"в файле меньше дорожек, чем в заголовке (в заголовке 3, в файле 2)", 14 + 2 * track.size()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = MidiFile::parse(c.bytes);
    // This has to be an ASSERT, since the next line reads the error, which exists only after a
    // failed parse.
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), c.error);
  }
  // A foreign chunk that claims more bytes than remain ends the walk; the tracks before it count.
  const MidiFile with_tail = parsed(concat({header(1, 1, 480), track, {'X', 'F', 'I', 'H', 0, 0, 1, 0, 0, 0}}));
  EXPECT_EQ(with_tail.tracks.size(), 1u);
}

// Among all tracks the earliest usable time signature counts, and on the same tick the one in the
// earlier track. Here 0/4 at tick 0 is passed over, 2/4 comes only at tick 10, and 3/8 in the
// second track wins over 6/8 in the third.
TEST(MidiImport, TimeSignatureBarsAndNames) {
  const MidiFile file = parsed(midi_file(
      96, {track_chunk(track_of({meta(0, 0x03, "  \t"), meta(0, 0x58, "\x00\x02"sv), meta(10, 0x58, "\x02\x02"sv)})),
           track_chunk(track_of({meta(0, 0x03, " Bass "), meta(0, 0x58, "\x03\x03"sv)})),
           track_chunk(track_of({meta(0, 0x58, "\x06\x03"sv), meta(5, 0x58, "\x05\x09"sv)}))}));
  EXPECT_EQ(file.track_name(0), "");
  EXPECT_EQ(file.track_name(1), "Bass");
  EXPECT_EQ(file.track_name(2), "");
  EXPECT_EQ(file.time_signature(), (std::pair<u8, u8>{3, 8}));
  // A quarter is 96 ticks, so a 3/8 bar is 96 * 4 * 3 / 8 = 144.
  EXPECT_EQ(file.bar_ticks(), 144u);
  // There are events but no notes, and bars are counted from notes.
  EXPECT_EQ(file.bars(), 0u);
  // The file has tracks 0 to 2; an index past the last gives an empty list and no error.
  EXPECT_TRUE(file.notes(3).empty());

  // Without a time signature 4/4 is assumed. The note ends at 1921, one tick into the second bar
  // of 1920, so the count is rounded up to 2.
  const MidiFile plain = parsed(midi_file(480, {track_chunk(track_of({channel(0, 0x90, 60, 1), channel(1921, 0x80, 60)}))}));
  EXPECT_EQ(plain.time_signature(), (std::pair<u8, u8>{4, 4}));
  EXPECT_EQ(plain.bar_ticks(), 1920u);
  EXPECT_EQ(plain.bars(), 2u);
}

TEST(MidiImport, NotesPairFirstInFirstOutPerTrack) {
  const MidiFile file = parsed(midi_file(
      480, {track_chunk(track_of({channel(0, 0x91, 60, 100), channel(10, 0x91, 60, 90), channel(20, 0x81, 60),
                                  channel(30, 0x91, 60, 0), channel(30, 0x81, 61), channel(40, 0x92, 62, 80),
                                  channel(40, 0x82, 62), channel(50, 0x93, 63, 70)},
                                 100)),
            track_chunk(track_of({channel(0, 0x91, 60, 50), channel(7, 0x94, 64, 60)})),    // no End of Track
            track_chunk(track_of({channel(100, 0x81, 60)}))}));                              // closes nothing
  // Order is by tick, then key; the two notes at tick 0 with key 60 keep track order. The note-off
  // at 20 closes the older of the two open notes, and the note-on with velocity 0 at 30 closes the
  // other. Key 63 is never closed and lasts until End of Track at 100. In the second track the
  // last event, at 7, stands in for the end, so key 60 gets 7 ticks and key 64 gets 0, raised to
  // the minimum of 1. Key 62 also starts and ends on one tick and gets 1.
  EXPECT_EQ(file.notes(), (std::vector<FileNote>{{0, 20, 60, 100, 1},
                                                 {0, 7, 60, 50, 1},
                                                 {7, 1, 64, 60, 4},
                                                 {10, 20, 60, 90, 1},
                                                 {40, 1, 62, 80, 2},
                                                 {50, 50, 63, 70, 3}}));
  EXPECT_EQ(file.notes(1), (std::vector<FileNote>{{0, 7, 60, 50, 1}, {7, 1, 64, 60, 4}}));
  EXPECT_EQ(file.bars(), 1u);
}

// The notes of a file as Debian's midicsv reads its events, paired first in first out per track, channel and key.
std::vector<FileNote> notes_by_midicsv(const std::string& csv, std::optional<int> only_track, std::uint32_t& division) {
  std::vector<FileNote> notes;
  std::map<int, std::uint64_t> track_end;
  // Holds indices into notes, not pointers, because notes grows while entries are still waiting
  // for their note-off.
  std::map<std::tuple<int, int, int>, std::deque<std::size_t>> open;
  // Runs parallel to notes, since FileNote itself carries no track; both must be appended
  // together.
  std::vector<int> track_of_note;
  std::istringstream lines(csv);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string cell;
    std::vector<std::string> cells;
    while (std::getline(fields, cell, ',')) cells.push_back(std::string(common::text::trim(cell)));
    if (cells.size() < 3) continue;
    const int track = std::stoi(cells[0]);
    const std::uint64_t tick = std::stoull(cells[1]);
    const std::string& type = cells[2];
    // midicsv writes the header as track, time, type, format, track count, division, which puts
    // the division in cell 5.
    if (type == "Header") division = std::uint32_t(std::stoul(cells[5]));
    if (type == "End_track") track_end[track] = tick;
    if (type != "Note_on_c" && type != "Note_off_c") continue;
    const int ch = std::stoi(cells[3]), key = std::stoi(cells[4]), vel = std::stoi(cells[5]);
    auto& queue = open[{track, ch, key}];
    if (type == "Note_on_c" && vel > 0) {
      queue.push_back(notes.size());
      track_of_note.push_back(track);
      notes.push_back({tick, 0, u8(key), u8(vel), u8(ch)});
    } else if (!queue.empty()) {
      auto& note = notes[queue.front()];
      queue.pop_front();
      // A note closed on its own starting tick still gets length 1, the same minimum the reader is
      // held to.
      note.len = std::max<std::uint64_t>(tick > note.tick ? tick - note.tick : 0, 1);
    }
  }
  // Notes left open last until their track's End_track. This has to wait until all lines are read,
  // because that record comes after the notes it closes.
  for (auto& [where, queue] : open)
    for (const std::size_t i : queue)
      notes[i].len = std::max<std::uint64_t>(track_end[std::get<0>(where)] - notes[i].tick, 1);
  std::vector<FileNote> chosen;
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (!only_track || track_of_note[i] == *only_track) chosen.push_back(notes[i]);
  // The sort must be stable: notes with equal tick and key stay in the order midicsv listed them,
  // track by track, which is the order expected of notes().
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const FileNote& a, const FileNote& b) { return std::tie(a.tick, a.key) < std::tie(b.tick, b.key); });
  return chosen;
}

// An unset PATH is treated as an empty one and finds nothing; empty entries are skipped, not taken
// as the current directory.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / program)) return true;
  return false;
}

TEST(MidiImport, RealFilesAgreeWithMidicsv) {
#ifdef _WIN32
  GTEST_SKIP() << "midicsv is a Linux program";
#endif
  KELVANE_REQUIRE_FIXTURES("midi");
  KELVANE_REQUIRE(on_path("midicsv"), "midicsv is not installed (Debian package midicsv)");
  for (const char* name : {"CabasaEighths.mid", "Congas4-2bar.mid", "WalkingBassMidiDB.mid", "drums44DB.mid"}) {
    SCOPED_TRACE(name);
    const auto path = kelvane::testing::fixture(std::string("midi/") + name);
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const MidiFile file = parsed(bytes);

    platform::ChildOptions options;
    options.output = platform::Stream::Pipe;
    auto child = platform::ChildProcess::spawn("midicsv", {path.string()}, options);
    ASSERT_TRUE(child.ok()) << child.error().chain();
    // The output is drained before wait(): a child that fills the pipe would block on writing and
    // never exit.
    auto csv = child->output().read_to_end();
    ASSERT_TRUE(csv.ok());
    auto code = child->wait();
    ASSERT_TRUE(code.ok());
    ASSERT_EQ(*code, 0);

    std::uint32_t division = 0;
    const auto expected = notes_by_midicsv(*csv, std::nullopt, division);
    EXPECT_EQ(file.ppq, division);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(file.notes(), expected);
    // Comparing track by track also catches a note assigned to the wrong track, which the merged
    // list above cannot show.
    for (std::size_t t = 0; t < file.tracks.size(); ++t)
      EXPECT_EQ(file.notes(t), notes_by_midicsv(*csv, int(t) + 1, division)) << "track " << t;  // midicsv counts from 1
    EXPECT_GT(file.bars(), 0u);
  }
}

TEST(MidiImport, DamagedFilesFailWithAnOffset) {
  KELVANE_REQUIRE_FIXTURES("midi");
  // A fixed seed gives the same damage on every run, so a failure can be repeated.
  std::mt19937 rng(8);
  int refused = 0;
  for (const char* name : {"CabasaEighths.mid", "Congas4-2bar.mid", "WalkingBassMidiDB.mid", "drums44DB.mid"}) {
    std::ifstream in(kelvane::testing::fixture(std::string("midi/") + name), std::ios::binary);
    const Bytes original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(original.empty());
    for (int i = 0; i < 400; ++i) {
      Bytes bytes = original;
      // Every fourth copy is cut to between 0 and size - 1 bytes, so it is always shorter. The
      // others have one byte XORed with 1 to 255, never 0, so that byte always changes.
      if (i % 4 == 0) bytes.resize(rng() % bytes.size());
      else bytes[rng() % bytes.size()] ^= std::uint8_t(1 + rng() % 255);
      auto file = MidiFile::parse(bytes);
      // Only cut copies must be refused. A changed byte, such as another velocity, can leave a
      // readable file.
      EXPECT_TRUE(i % 4 != 0 || !file.ok()) << "a cut copy reads as sound";
      if (!file.ok()) {
        ++refused;
        EXPECT_TRUE(file.error().offset || file.error().message == "в файле нет дорожек") << file.error().display();
        // An offset equal to the size is allowed, because a missing track is reported at the end
        // of the file.
        EXPECT_LE(file.error().offset.value_or(0), bytes.size());
        continue;
      }
      // Copies that still parse must also survive the queries, with no note shorter than one tick.
      const auto notes = file->notes();
      for (const auto& note : notes) EXPECT_GE(note.len, 1u);
      (void)file->bars();
    }
  }
  EXPECT_GT(refused, 50);
}

// Real files cut inside a track, cut between tracks, with a track's length or tag flipped: none reads as sound.
TEST(MidiImport, CutAndFlippedRealFilesNameTheTrackOrTheCount) {
  KELVANE_REQUIRE_FIXTURES("midi");
  for (const char* name : {"CabasaEighths.mid", "Congas4-2bar.mid", "WalkingBassMidiDB.mid", "drums44DB.mid"}) {
    SCOPED_TRACE(name);
    std::ifstream in(kelvane::testing::fixture(std::string("midi/") + name), std::ios::binary);
    const Bytes original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(original.size(), 14u);
    // The track count is the big-endian 16-bit number at bytes 10 and 11 of the header.
    const std::size_t promised = std::size_t(original[10]) << 8 | original[11];
    std::vector<std::size_t> starts;  // of the track chunks
    // Steps over each chunk by its 8-byte header plus its length. The tag is not looked at, so the
    // next check also requires these files to hold nothing but the promised chunks.
    for (std::size_t q = 14; q + 8 <= original.size(); q += 8 + chunk::be32(&original[q + 4])) starts.push_back(q);
    ASSERT_EQ(starts.size(), promised);

    // If a damaged file does parse, the failure is recorded and an empty Error is returned, so the
    // caller's comparison still runs.
    auto refused = [](const Bytes& bytes) {
      auto file = MidiFile::parse(bytes);
      EXPECT_FALSE(file.ok()) << file->tracks.size() << " tracks";
      return file.ok() ? Error{} : file.error();
    };
    auto too_few = [&](std::size_t found, std::uint64_t offset) {
      return error_at(fmt::format("в файле меньше дорожек, чем в заголовке (в заголовке {}, в файле {})", promised,
                                  found),
                      offset);
    };
    for (std::size_t i = 0; i < starts.size(); ++i) {
      SCOPED_TRACE("track " + std::to_string(i + 1));
      const std::size_t at = starts[i];
      const std::size_t length = chunk::be32(&original[at + 4]);
      // Keeps the chunk header and half of the data, so length / 2 bytes remain, while all earlier
      // tracks stay whole.
      const Bytes inside(original.begin(), original.begin() + std::ptrdiff_t(at + 8 + length / 2));
      EXPECT_EQ(refused(inside),
                error_at(fmt::format("дорожка {} обрезана (длина {}, до конца файла {})", i + 1, length, length / 2),
                         at));
      // Skipped for the first track, as a cut there leaves no track at all, which is a different
      // error. Otherwise i whole tracks remain. Five bytes of the next chunk are less than its
      // 8-byte header, so the result is the same as for a cut right at its start.
      if (i > 0) {
        EXPECT_EQ(refused(Bytes(original.begin(), original.begin() + std::ptrdiff_t(at))), too_few(i, at));
        EXPECT_EQ(refused(Bytes(original.begin(), original.begin() + std::ptrdiff_t(at + 5))), too_few(i, at));
      }
      Bytes longer = original;
      longer[at + 4] ^= 0x01;  // 16 MiB more than the file holds
      EXPECT_EQ(refused(longer), error_at(fmt::format("дорожка {} обрезана (длина {}, до конца файла {})", i + 1,
                                                      length + (1u << 24), original.size() - at - 8),
                                          at));
      Bytes renamed = original;
      renamed[at] ^= 0x20;  // "mTrk": a foreign chunk
      // The length is intact, so the walk passes over the renamed chunk and reaches the end of the
      // file one track short.
      EXPECT_EQ(refused(renamed), too_few(promised - 1, original.size()));
    }
  }

  // A walking bass cut at byte 14000 once read as 2 tracks without a note.
  std::ifstream in(kelvane::testing::fixture("midi/WalkingBassMidiDB.mid"), std::ios::binary);
  Bytes bass{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  bass.resize(14000);
  auto file = MidiFile::parse(bass);
  ASSERT_FALSE(file.ok());
  // Track 3 starts at 0x2CB8 = 11448 and its data at 11456, which leaves 14000 - 11456 = 2544
  // bytes.
  EXPECT_EQ(file.error().display(), "дорожка 3 обрезана (длина 40193, до конца файла 2544) (смещение 0x2CB8)");
}

}  // namespace
}  // namespace sty_format::import
