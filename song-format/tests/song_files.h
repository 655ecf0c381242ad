#pragma once
// Song files for the tests: the real fixtures, small files made here, and the events a file holds as
// our model, midicsv and a strict reader list them.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "song-format/song.h"
#include "sty-format/tests/builder.h"
#include "tests/support/midicsv.h"

namespace song_format {

inline void PrintTo(const SongEvent& event, std::ostream* os) {
  *os << "{seq " << std::hex << event.seq << std::dec << " home " << event.home << " ";
  sty_format::smf::PrintTo(event.event, os);
  *os << "}";
}

inline void PrintTo(const Song& song, std::ostream* os) {
  *os << "song format " << song.format << ", " << song.tails.size() << " MTrks, " << song.events.size()
      << " global events, added " << song.added;
}

}  // namespace song_format

namespace kelvane::testing::midicsv {

inline void PrintTo(const Event& e, std::ostream* os) {
  *os << "{track " << e.track << " @" << e.tick << " " << std::hex << int(e.status);
  if (e.status == 0xFF) *os << " meta " << int(e.meta_type);
  else if (e.status < 0xF0) *os << " " << int(e.data1) << " " << int(e.data2);
  *os << std::dec;
  if (!e.data.empty()) *os << " \"" << std::string(e.data.begin(), e.data.end()) << "\"";
  *os << "}";
}

}  // namespace kelvane::testing::midicsv

namespace song_format::testing {

using namespace sty_format::testing;
using Bytes = std::vector<u8>;
using FileEvent = kelvane::testing::midicsv::Event;

// The real MIDI files of the shared fixtures.
inline const std::vector<std::string> kFixtures = {"CabasaEighths.mid", "Congas4-2bar.mid", "WalkingBassMidiDB.mid",
                                                   "drums44DB.mid"};

Bytes read_file(const std::filesystem::path& path);
Bytes read_fixture(const std::string& name);

struct NamedFile {
  std::string name;
  Bytes bytes;
};
// Small files made here, each showing one path of reading and writing; all round-trip byte for byte.
std::vector<NamedFile> made_files();
// The four fixtures and the made files.
std::vector<NamedFile> all_files();

// A file with only MTrk chunks after a six-byte MThd, its track word the MTrk count: what midicsv can read.
Bytes mtrks_only(const Bytes& file);

// The song parsed; a test failure and an empty song when it does not read.
Song parsed(const Bytes& bytes);

// The song of a file made of these MTrks.
Song song_of(u16 format, const std::vector<sty_format::smf::Track>& mtrks, u16 ppq = 480);

// The events the song's written file holds, per MTrk in written order, each MTrk ending with its End of Track.
std::vector<FileEvent> file_events(const Song& song);

// The events midicsv lists for the bytes; nothing when it refuses them.
std::optional<std::vector<FileEvent>> midicsv_events(const Bytes& bytes);

// The events of a file read strictly by the standard: running status ends at a meta or SysEx event,
// every MTrk ends with End of Track. Nothing, and the reason in why, when the file breaks a rule.
std::optional<std::vector<FileEvent>> read_strictly(const Bytes& bytes, std::string* why = nullptr);

// Only the channel messages of a list of events.
std::vector<FileEvent> channel_messages(const std::vector<FileEvent>& events);

}  // namespace song_format::testing
