/*
 * Builds small MIDI files in memory, loads the fixture files and turns both into songs or flat
 * event lists for the tests to compare. A list can come from the Song model, from midicsv or from
 * a separate strict decoder, and the same FileEvent form lets results from different routes be
 * checked against each other. Helpers that build songs write real file bytes and parse them, so
 * events get their homes and sequence numbers from the reader. Tests pick the made files by index,
 * so their order must stay as it is.
 */
#include "song-format/tests/song_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/shared_files.h"

namespace song_format::testing {

namespace midicsv = kelvane::testing::midicsv;
namespace smf = sty_format::smf;

namespace {

// Wraps the body as it stands, so a test can spell out running status and padded numbers, which a
// list of events cannot express.
Bytes mtrk(const Bytes& body) { return chunk_of("MTrk", body); }

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Meta 0x7F is the sequencer-specific event; the caller passes the whole payload, leading id bytes
// included.
smf::TrackEvent xf_chord(std::uint64_t tick, Bytes data) { return {tick, smf::Meta{0x7F, std::move(data)}}; }

// Microseconds per quarter as three big-endian bytes: 500000 gives 07 A1 20. Bits above the 24th
// are dropped.
smf::TrackEvent tempo(std::uint64_t tick, std::uint32_t micros) {
  return {tick, smf::Meta{0x51, {u8(micros >> 16), u8(micros >> 8), u8(micros)}}};
}

// The denominator is given as a power of two, so 4 and 2 mean 4/4.
smf::TrackEvent time_signature(std::uint64_t tick, u8 numerator, u8 power) {
  return {tick, smf::Meta{0x58, {numerator, power, 24, 8}}};
}

// MThd of length 10 and a track word (7) that is not the MTrk count (2).
Bytes header_extra_and_track_word() {
  return concat({header(1, 7, 96, {0x01, 0x02, 0x03, 0x04}),
                 track_chunk(track_of({tempo(0, 600000), time_signature(0, 3, 2)}, 0)),
                 track_chunk(track_of({meta(0, 0x03, "Piano"), channel(0, 0x90, 60, 100), channel(96, 0x80, 60, 64)}, 96))});
}

// A chunk of another type between the MTrks and one after them, then bytes that form no chunk.
Bytes foreign_chunks() {
  return concat({header(1, 2, 480), track_chunk(track_of({tempo(0, 500000)}, 0)), chunk_of("XFIH", text("info")),
                 track_chunk(track_of({channel(0, 0x91, 62, 90), channel(480, 0x81, 62, 0)}, 960)),
                 chunk_of("XFKM", text("karaoke")), Bytes{0x00, 0x01, 0x02}});
}

// Running status across a meta and a SysEx event, padded numbers, End of Track with bytes after it.
Bytes running_status_padding_and_tail() {
  // The ticks run 0, 0, 16, 21, stay at 21 up to the marker, then reach 53 for both note-offs and
  // End of Track.
  const Bytes body = {
      0x00, 0x90, 0x3C, 0x64,              // note-on
      0x00, 0xFF, 0x01, 0x01, 'A',         // text
      0x10, 0x3E, 0x64,                    // note-on by running status across the meta event
      0x80, 0x80, 0x05, 0xB0, 0x07, 0x64,  // delta 5 in three bytes
      0x00, 0xF0, 0x02, 0x7E, 0xF7,        // SysEx
      0x00, 0x07, 0x50,                    // controller by running status across the SysEx
      0x00, 0xFF, 0x06, 0x80, 0x02, 'h', 'i',  // marker with a padded length
      0x20, 0x80, 0x3C, 0x40, 0x00, 0x3E, 0x40,
      0x00, 0xFF, 0x2F, 0x00,
      0x00, 0x90, 0x40, 0x40,              // bytes after End of Track
  };
  return concat({header(0, 1, 96), mtrk(body)});
}

// XF chord events and section markers in format 0, with a marker and a chord event that are no marks.
Bytes xf_format0() {
  // End of Track at 5760 lies well past the last event at 4320, so the song's length cannot be
  // taken from its notes.
  return concat({header(0, 1, 480),
                 track_chunk(track_of({tempo(0, 500000), time_signature(0, 4, 2), marker(0, "Main A"),
                                       xf_chord(0, {0x43, 0x7B, 0x01, 0x31, 0x00, 0x7F, 0x7F}),
                                       channel(0, 0xC0, 0), channel(0, 0x90, 60, 100), channel(0, 0x99, 36, 100),
                                       channel(240, 0x89, 36, 64), channel(480, 0x80, 60, 64),
                                       xf_chord(1920, {0x43, 0x7B, 0x01, 0x44, 0x13, 0x32, 0x7F}), marker(1920, "Verse"),
                                       xf_chord(2880, {0x43, 0x7B, 0x01, 0x30, 0x00, 0x7F, 0x7F}),
                                       marker(3840, "Fill In BA"), xf_chord(3840, {0x43, 0x7B, 0x01, 0x23, 0x08, 0x7F, 0x7F}),
                                       channel(3840, 0x90, 63, 90), channel(4320, 0x80, 63, 0)},
                                      5760))});
}

// The same marks in format 1: conductor MTrk, one MTrk per channel with its name.
Bytes xf_format1() {
  return concat({header(1, 3, 480),
                 track_chunk(track_of({meta(0, 0x03, "Song"), tempo(0, 500000), time_signature(0, 4, 2), marker(0, "Main A"),
                                       xf_chord(0, {0x43, 0x7B, 0x01, 0x31, 0x00, 0x7F, 0x7F}),
                                       xf_chord(1920, {0x43, 0x7B, 0x01, 0x44, 0x13, 0x32, 0x7F}),
                                       marker(3840, "Fill In BA")},
                                      3840)),
                 track_chunk(track_of({meta(0, 0x03, "Piano"), smf::TrackEvent{0, smf::Meta{0x21, {0x00}}}, channel(0, 0xB0, 7, 100),
                                       channel(0, 0x90, 60, 100), channel(480, 0x80, 60, 64)},
                                      3840)),
                 track_chunk(track_of({meta(0, 0x03, "Drums"), channel(0, 0x99, 36, 100), channel(240, 0x89, 36, 64)}, 3840))});
}

// Format 1 where an MTrk mixes channels and a channel is spread over two MTrks.
Bytes format1_homes() {
  // Notes in channels 0 and 1 make this MTrk mixed, so its text stays global.
  std::vector<smf::TrackEvent> mixed = {meta(0, 0x01, "mixed"), channel(0, 0x90, 60, 1), channel(1, 0x91, 61, 1)};
  std::vector<smf::TrackEvent> spread = {meta(0, 0x03, "Two")};
  // Channel 2 gets three events here and two in the next MTrk, and the larger share decides its
  // home.
  for (int i = 0; i < 3; ++i) mixed.push_back(channel(10 + i, 0xB2, 1, u8(i)));
  for (int i = 0; i < 2; ++i) spread.push_back(channel(20 + i, 0xB2, 1, u8(i)));
  return concat({header(1, 3, 96), track_chunk(track_of({tempo(0, 400000)}, 0)), track_chunk(track_of(mixed, 50)),
                 track_chunk(track_of(spread, 50))});
}

// Flattens one event; fields that its kind does not use stay zero or empty. Metas get status 0xFF,
// and SysEx keeps its own status, so F0 and F7 can be told apart.
FileEvent file_event(int track, const smf::TrackEvent& event) {
  FileEvent out{track, event.tick, 0, 0, 0, 0, {}};
  if (const auto* c = event.channel()) {
    out.status = c->status;
    out.data1 = c->data1;
    out.data2 = c->data2;
  } else if (const auto* m = event.meta()) {
    out.status = 0xFF;
    out.meta_type = m->meta_type;
    out.data = m->meta_type == smf::kEndOfTrack ? Bytes{} : m->data;  // midicsv shows no End of Track data
  } else {
    // Only SysEx is left at this point; std::get would throw for another kind.
    const auto& s = std::get<smf::SysEx>(event.kind);
    out.status = s.status;
    out.data = s.data;
  }
  return out;
}

}  // namespace

// A file that cannot be opened gives empty bytes and no error, which is why read_fixture checks
// for that.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes read_fixture(const std::string& name) {
  const auto path = kelvane::testing::fixture("midi/" + name);
  Bytes bytes = read_file(path);
  // An expectation and not an assertion: the test is marked failed but goes on with the empty
  // bytes.
  EXPECT_FALSE(bytes.empty()) << path;
  return bytes;
}

std::vector<NamedFile> made_files() {
  return {{"header-extra-and-track-word", header_extra_and_track_word()},
          {"foreign-chunks", foreign_chunks()},
          {"running-status-padding-and-tail", running_status_padding_and_tail()},
          {"xf-format0", xf_format0()},
          {"xf-format1", xf_format1()},
          {"format1-homes", format1_homes()}};
}

std::vector<NamedFile> all_files() {
  std::vector<NamedFile> files;
  for (const auto& name : kFixtures) files.push_back({name, read_fixture(name)});
  // The temporary list lives until the loop ends, so its files can be moved out instead of copied.
  for (auto& made : made_files()) files.push_back(std::move(made));
  return files;
}

// Rebuilds the file with a plain header and its whole MTrks only, and sets the track word to the
// number found. A file with track word 7, extra header bytes and two MTrks comes out with a
// 14-byte header and the count 2. The input must hold at least the 14 bytes of a header.
Bytes mtrks_only(const Bytes& file) {
  Bytes tracks;
  std::uint16_t count = 0;
  const std::size_t header_length = sty_format::chunk::be32(&file[4]);
  for (std::size_t p = 8 + header_length; p + 8 <= file.size();) {
    const std::size_t length = sty_format::chunk::be32(&file[p + 4]);
    // The loop condition guarantees p + 8 <= size, so the subtraction cannot wrap, whereas adding
    // a huge length to p could. A chunk that runs past the end stops the walk and is left out.
    if (length > file.size() - p - 8) break;
    if (std::equal(file.begin() + std::ptrdiff_t(p), file.begin() + std::ptrdiff_t(p + 4), "MTrk")) {
      tracks.insert(tracks.end(), file.begin() + std::ptrdiff_t(p), file.begin() + std::ptrdiff_t(p + 8 + length));
      ++count;
    }
    p += 8 + length;
  }
  return concat({header(sty_format::chunk::be16(&file[8]), count, sty_format::chunk::be16(&file[12])), tracks});
}

// On failure the test is marked failed and an empty Song comes back, so the caller carries on.
Song parsed(const Bytes& bytes) {
  auto song = Song::parse(bytes);
  if (!song) {
    ADD_FAILURE() << "does not read: " << song.error().display();
    return Song{};
  }
  return std::move(song).value();
}

// Goes through file bytes and not straight to a Song, so the result is what the reader makes of
// these MTrks.
Song song_of(u16 format, const std::vector<smf::Track>& mtrks, u16 ppq) {
  Bytes file = header(format, u16(mtrks.size()), ppq);
  for (const auto& mtrk : mtrks) file = concat({file, track_chunk(mtrk)});
  return parsed(file);
}

// Lists the events a written song should hold, worked out from the model without calling write():
// events are shared out to their MTrks, the MTrks put in file order, each sorted and closed with
// an End of Track.
std::vector<FileEvent> file_events(const Song& song) {
  // At least one, so that m - 1 is a valid index and an empty song still gives an MTrk with its
  // End of Track.
  const std::size_t m = std::max<std::size_t>(song.tails.size(), 1);
  std::vector<std::vector<const SongEvent*>> mtrks(m);
  const auto add = [&](const std::vector<SongEvent>& list) {
    // A home past the end counts as the last MTrk: 40 with three MTrks gives index 2.
    for (const auto& event : list) mtrks[std::min<std::size_t>(event.home, m - 1)].push_back(&event);
  };
  // Global events go in before those of the tracks, and the stable sort below keeps that order
  // when tick and sequence number are equal.
  add(song.events);
  for (const auto& track : song.tracks) add(track.events);

  std::vector<std::size_t> order;  // MTrk indices in the order they are written
  // Each index is taken once, at its first place among the items; an index out of range is passed
  // over. MTrks that no item names follow in the next loop, so no events are lost.
  for (const auto& item : song.items)
    if (const auto* index = std::get_if<Mtrk>(&item); index != nullptr && index->index < m &&
                                                     std::find(order.begin(), order.end(), index->index) == order.end())
      order.push_back(index->index);
  for (std::size_t i = 0; i < m; ++i)
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);

  std::vector<FileEvent> out;
  for (std::size_t n = 0; n < order.size(); ++n) {
    auto& list = mtrks[order[n]];
    std::stable_sort(list.begin(), list.end(), [](const SongEvent* a, const SongEvent* b) {
      return std::tie(a->event.tick, a->seq) < std::tie(b->event.tick, b->seq);
    });
    // Tracks are numbered from 1 in written order, not by their index in the song.
    for (const SongEvent* event : list) out.push_back(file_event(int(n + 1), event->event));
    const u64 last = list.empty() ? 0 : list.back()->event.tick;
    // tails may be empty while m is 1, so the index is checked first.
    const auto& stored = order[n] < song.tails.size() ? song.tails[order[n]].end_of_track : std::nullopt;
    // End of Track never comes before the last event: one stored at 128 with an event at 500 is
    // listed at 500.
    out.push_back(file_event(int(n + 1), smf::TrackEvent{std::max(last, stored ? stored->tick : 0), smf::Meta{0x2F, {}}}));
  }
  return out;
}

// Returns nullopt when midicsv gives no output, and leaves it to the caller what to make of that.
std::optional<std::vector<FileEvent>> midicsv_events(const Bytes& bytes) {
  const auto dir = kelvane::testing::fresh_temp_dir("song-midicsv");
  const auto path = dir / "song.mid";
  {
    // The inner block closes the stream, so all bytes are on disk before midicsv opens the file.
    std::ofstream out(path, std::ios::binary);
    const Bytes readable = mtrks_only(bytes);
    out.write(reinterpret_cast<const char*>(readable.data()), std::streamsize(readable.size()));
  }
  const auto csv = midicsv::run(path);
  // Removed before the result is looked at, so the directory goes away on both paths.
  std::filesystem::remove_all(dir);
  if (!csv) return std::nullopt;
  return midicsv::events(midicsv::parse(*csv));
}

// Decodes the bytes without using Song, as a second opinion on a file. It is stricter than the
// song reader: each MTrk needs an End of Track, and running status does not survive a meta or
// SysEx event. On failure it returns nullopt and, if why is not null, sets the reason there.
std::optional<std::vector<FileEvent>> read_strictly(const Bytes& bytes, std::string* why) {
  std::string reason;
  const auto fail = [&](std::string text) -> std::optional<std::vector<FileEvent>> {
    if (why != nullptr) *why = std::move(text);
    return std::nullopt;
  };
  if (bytes.size() < 14 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) return fail("no MThd");
  std::vector<FileEvent> out;
  int track = 0;
  for (std::size_t p = 8 + sty_format::chunk::be32(&bytes[4]); p + 8 <= bytes.size();) {
    const std::size_t length = sty_format::chunk::be32(&bytes[p + 4]);
    // A chunk that runs past the end stops the walk without an error, so the MTrks before it are
    // still returned.
    if (length > bytes.size() - p - 8) break;
    const bool is_mtrk = std::equal(bytes.begin() + std::ptrdiff_t(p), bytes.begin() + std::ptrdiff_t(p + 4), "MTrk");
    const std::size_t end = p + 8 + length;
    std::size_t q = p + 8;
    // p moves to the next chunk before decoding starts, so neither skipping a foreign chunk nor
    // stopping early at End of Track can upset the walk. q is the cursor inside this chunk.
    p = end;
    if (!is_mtrk) continue;
    ++track;
    // Reads a number of up to four bytes and moves q past them. It fails if the chunk ends first
    // or the fourth byte still has its top bit set.
    const auto number = [&](std::uint64_t& value) {
      value = 0;
      for (int i = 0; i < 4 && q < end; ++i) {
        const u8 b = bytes[q++];
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) return true;
      }
      return false;
    };
    std::uint64_t tick = 0;
    int running = -1;
    bool ended = false;
    // Stops at End of Track, so bytes after it in the chunk are ignored.
    while (q < end && !ended) {
      std::uint64_t delta = 0;
      // A delta with no event behind it is broken as well.
      if (!number(delta) || q >= end) return fail("broken delta in track " + std::to_string(track));
      tick += delta;
      FileEvent event{track, tick, bytes[q], 0, 0, 0, {}};
      // A byte below 0x80 is already the first data byte, so q stays on it and the last status is
      // used again.
      if (event.status < 0x80) {
        if (running < 0) return fail("data byte without status at offset " + std::to_string(q));
        event.status = u8(running);
      } else {
        ++q;
      }
      if (event.status <= 0xEF) {
        running = event.status;
        // Program change and channel pressure, C0 to DF, have one data byte; the other channel
        // messages have two.
        const bool one = event.status >= 0xC0 && event.status <= 0xDF;
        if (q + (one ? 1 : 2) > end) return fail("cut channel message");
        event.data1 = bytes[q++];
        if (!one) event.data2 = bytes[q++];
      } else if (event.status == 0xF0 || event.status == 0xF7 || event.status == 0xFF) {
        // This makes a data byte right after a meta or SysEx event an error, although the song
        // reader accepts it.
        running = -1;
        if (event.status == 0xFF) {
          if (q >= end) return fail("cut meta event");
          event.meta_type = bytes[q++];
        }
        std::uint64_t size = 0;
        // q never passes end, so end - q cannot wrap, however large the size is.
        if (!number(size) || size > end - q) return fail("cut payload");
        event.data.assign(bytes.begin() + std::ptrdiff_t(q), bytes.begin() + std::ptrdiff_t(q + size));
        q += size;
        if (event.status == 0xFF && event.meta_type == 0x2F) {
          // Cleared as in file_event, so lists from both compare equal even if End of Track
          // carried data.
          event.data.clear();
          ended = true;
        }
      } else {
        return fail("unknown status");
      }
      out.push_back(std::move(event));
    }
    if (!ended) return fail("no End of Track in track " + std::to_string(track));
  }
  return out;
}

// Keeps notes as well as the other channel messages, in their original order; metas and SysEx drop
// out.
std::vector<FileEvent> channel_messages(const std::vector<FileEvent>& events) {
  std::vector<FileEvent> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out),
               [](const FileEvent& e) { return e.status >= 0x80 && e.status <= 0xEF; });
  return out;
}

}  // namespace song_format::testing
