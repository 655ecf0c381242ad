// The playback reader against Debian's midicsv, an independent reader, on real files.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midi/smf.h"
#include "tests/support/files.h"
#include "tests/support/shared_files.h"
#include "tests/support/midicsv.h"

namespace {

namespace midicsv = kelvane::testing::midicsv;

struct CsvFile {
  int division = 0;
  std::map<std::uint64_t, double> tempo;  // tick -> µs per quarter (last one at a tick wins)
  std::vector<midicsv::Event> events;     // channel events in midicsv's order
};

CsvFile read_csv(const midicsv::Csv& csv) {
  CsvFile file;
  file.division = csv.division;
  for (auto& event : midicsv::events(csv)) {
    // The three bytes hold the tempo with the highest first: 07 A1 20 is 500000 µs per quarter.
    // This reads `event.data`, so it has to stay ahead of the move below.
    if (event.status == 0xFF && event.meta_type == 0x51 && event.data.size() == 3)
      file.tempo[event.tick] = double(event.data[0] << 16 | event.data[1] << 8 | event.data[2]);
    if (event.status >= 0x80 && event.status <= 0xEF) file.events.push_back(std::move(event));
  }
  return file;
}

// Time of a tick from the tempo map, segment by segment.
double tick_us(const CsvFile& csv, std::uint64_t tick) {
  // Until the first tempo event a quarter lasts 500000 µs, the MIDI file default of 120 beats per
  // minute. With division 480 and a change to 250000 at tick 480, tick 960 comes to 500000 +
  // 250000 = 750000 µs.
  double time = 0, tempo = 500000;
  std::uint64_t at = 0;
  for (const auto& [change, value] : csv.tempo) {
    if (change >= tick) break;
    time += static_cast<double>(change - at) * tempo / csv.division;
    at = change;
    tempo = value;
  }
  return time + static_cast<double>(tick - at) * tempo / csv.division;
}

using kelvane::testing::read_bytes;

class SmfFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(SmfFixtures, AgreeWithMidicsvEventByEvent) {
  KELVANE_REQUIRE_FIXTURES("midi");
  KELVANE_REQUIRE(midicsv::available(), "midicsv is not installed (Debian package midicsv)");
  const auto path = kelvane::testing::fixture(std::string("midi/") + GetParam());
  ASSERT_TRUE(std::filesystem::exists(path)) << path;

  const auto text = midicsv::run(path);
  ASSERT_TRUE(text) << "midicsv failed on " << path;
  CsvFile csv = read_csv(midicsv::parse(*text));
  // tick_us divides by the division, so zero must stop the test here; a negative one, which marks
  // SMPTE time, has no quarters to count.
  ASSERT_GT(csv.division, 0);
  ASSERT_FALSE(csv.events.empty());
  // The events are compared by index, so both lists need one order: by tick, then by track. The
  // stable sort keeps midicsv's order for events of one track at the same tick.
  std::stable_sort(csv.events.begin(), csv.events.end(), [](const midicsv::Event& a, const midicsv::Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
  });

  auto file = midi::smf::MidiFile::parse(read_bytes(path));
  ASSERT_TRUE(file.ok()) << file.error().chain();
  ASSERT_EQ(file->events.size(), csv.events.size());
  std::uint32_t channels = 0;
  for (std::size_t i = 0; i < csv.events.size(); ++i) {
    const midicsv::Event& want = csv.events[i];
    const midi::smf::TimedEvent& got = file->events[i];
    SCOPED_TRACE(::testing::Message() << "event " << i << " at tick " << want.tick);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.data1, want.data1);
    EXPECT_EQ(got.data2, want.data2);
    // The reader's time is a whole number of microseconds and the expected one is fractional, so
    // up to 1 µs of difference is allowed.
    EXPECT_NEAR(static_cast<double>(got.time_us), tick_us(csv, want.tick), 1.0);
    // One bit per channel used: status 0x99 sets bit 9.
    channels |= 1u << (want.status & 0x0F);
  }
  EXPECT_EQ(file->channels, channels);
}

INSTANTIATE_TEST_SUITE_P(Files, SmfFixtures,
                         ::testing::Values("CabasaEighths.mid", "Congas4-2bar.mid", "WalkingBassMidiDB.mid",
                                           "drums44DB.mid"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           // GoogleTest accepts just letters, digits and underscores in these
                           // names, so "Congas4-2bar.mid" becomes "Congas4_2bar".
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
