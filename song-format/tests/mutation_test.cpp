// Damaged copies of the song files: each one reads as a song or gives a reader error with its offset;
// never a crash, a hang or an allocation far beyond the file's size.

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "song-format/song.h"
#include "song-format/tests/song_files.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/shared_files.h"

namespace song_format {
namespace {

using namespace testing;

const std::set<std::string> kMessages = {
    "нет заголовка MThd",
    "файл не начинается с MThd — это не MIDI-файл",
    "SMPTE-время в заголовке MIDI не поддерживается",
    "в файле нет дорожек MTrk",
    "обрыв числа переменной длины",
    "число переменной длины длиннее 4 байт",
    "обрыв события",
    "байт данных без статуса",
    "обрыв мета-события",
    "длина события за концом дорожки",
    "байт данных больше 7F",
};

bool known(const Error& error) {
  return kMessages.count(error.message) > 0 || error.message.rfind("неизвестный статус ", 0) == 0 ||
         error.message.rfind("MIDI-файл формата ", 0) == 0 ||
         error.message.rfind("файл обрезан: не прочитано дорожек: ", 0) == 0;
}

// Offsets of the length fields of the top-level chunks.
std::vector<std::size_t> length_fields(const Bytes& file) {
  std::vector<std::size_t> fields;
  for (std::size_t p = 0; p + 8 <= file.size();) {
    fields.push_back(p + 4);
    const std::size_t length = sty_format::chunk::be32(&file[p + 4]);
    if (length > file.size() - p - 8) break;
    p += 8 + length;
  }
  return fields;
}

void put32(Bytes& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + std::size_t(i)] = u8(value >> (24 - 8 * i));
}

// One damage: flipped bytes, a cut, a huge chunk length, or a huge event length inside an MTrk.
Bytes damaged(const Bytes& original, std::mt19937& rng) {
  Bytes bytes = original;
  const auto fields = length_fields(bytes);
  switch (rng() % 5) {
    case 0:
    case 1:
      for (int i = 1 + int(rng() % 3); i > 0; --i) bytes[rng() % bytes.size()] ^= u8(1 + rng() % 255);
      break;
    case 2:
      bytes.resize(rng() % bytes.size());
      break;
    case 3: {
      const std::uint32_t huge[] = {0xFFFFFFFF, 0x7FFFFFFF, 0x10000000, std::uint32_t(bytes.size())};
      put32(bytes, fields[rng() % fields.size()], huge[rng() % 4]);
      break;
    }
    default: {
      // A SysEx or meta event claiming up to 256 MB, put at an event boundary or anywhere in an MTrk body.
      if (fields.size() < 2) break;
      const std::size_t field = fields[1 + rng() % (fields.size() - 1)];
      if (field + 4 > bytes.size()) break;
      const std::size_t body = field + 4;
      const std::size_t length = sty_format::chunk::be32(&bytes[field]);
      const std::size_t at = body + (length == 0 ? 0 : rng() % std::min<std::size_t>(length, bytes.size() - body));
      const Bytes event = rng() % 2 ? Bytes{0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F} : Bytes{0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x01};
      bytes.insert(bytes.begin() + std::ptrdiff_t(at), event.begin(), event.end());
      put32(bytes, field, std::uint32_t(length + event.size()));
      break;
    }
  }
  return bytes;
}

TEST(SongMutation, DamagedFilesReadOrFailCleanly) {
  KELVANE_REQUIRE_FIXTURES("midi");
  std::mt19937 rng(2101);
  int read = 0, refused = 0;
  for (const auto& file : all_files()) {
    for (int i = 0; i < 350; ++i) {
      const Bytes bytes = damaged(file.bytes, rng);
      SCOPED_TRACE(file.name + " damage " + std::to_string(i));
      kelvane::testing::start_tracking_allocations();
      auto song = Song::parse(bytes);
      EXPECT_LE(kelvane::testing::stop_tracking_allocations(), 64 * bytes.size() + 65536);
      if (!song.ok()) {
        ++refused;
        EXPECT_TRUE(known(song.error())) << song.error().display();
        ASSERT_TRUE(song.error().offset) << song.error().display();
        EXPECT_LE(*song.error().offset, bytes.size());
        continue;
      }
      ++read;
      kelvane::testing::start_tracking_allocations();
      const Bytes written = song->write();
      EXPECT_LE(kelvane::testing::stop_tracking_allocations(), 64 * bytes.size() + 65536);
      const bool all_ended = std::all_of(song->tails.begin(), song->tails.end(), [](const TrackTail& t) { return t.end_of_track.has_value(); });
      if (all_ended) {
        EXPECT_EQ(written, bytes);
      }
      EXPECT_EQ(parsed(written).write(), written);
      // The queries and a conversion hold on whatever reads.
      (void)song->style_marks(chords::is_section_name);
      (void)song->tempo_map();
      (void)song->bar_beat(song->end_tick());
      for (const auto& track : song->tracks) (void)track.notes(song->end_tick());
      const Bytes converted = song->to_format(song->format == 0 ? 1 : 0).write();
      EXPECT_EQ(parsed(converted).write(), converted);
    }
  }
  EXPECT_GT(read, 300);
  EXPECT_GT(refused, 300);
}

}  // namespace
}  // namespace song_format
