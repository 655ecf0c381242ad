// The playback reader against Debian's midicsv, an independent reader, on real files.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midi/smf.h"
#include "tests/support/environment.h"

namespace {

struct CsvEvent {
  std::uint64_t tick = 0;
  int track = 0;
  std::uint8_t status = 0, data1 = 0, data2 = 0;
};

struct CsvFile {
  int division = 0;
  std::map<std::uint64_t, double> tempo;  // tick -> µs per quarter (last one at a tick wins)
  std::vector<CsvEvent> events;           // channel events in midicsv's order
};

std::string run_midicsv(const std::filesystem::path& file) {
  std::string command = "midicsv '" + file.string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) {
    const auto first = field.find_first_not_of(' ');
    out.push_back(first == std::string::npos ? "" : field.substr(first));
  }
  return out;
}

CsvFile read_csv(const std::string& text) {
  const std::map<std::string, std::uint8_t> kinds = {
      {"Note_off_c", 0x80}, {"Note_on_c", 0x90},    {"Poly_aftertouch_c", 0xA0},    {"Control_c", 0xB0},
      {"Program_c", 0xC0},  {"Channel_aftertouch_c", 0xD0}, {"Pitch_bend_c", 0xE0}};
  CsvFile csv;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto f = fields(line);
    if (f.size() < 3) continue;
    const int track = std::stoi(f[0]);
    const std::uint64_t tick = std::stoull(f[1]);
    if (f[2] == "Header") csv.division = std::stoi(f[5]);
    if (f[2] == "Tempo") csv.tempo[tick] = std::stod(f[3]);
    const auto kind = kinds.find(f[2]);
    if (kind == kinds.end()) continue;
    CsvEvent e{tick, track, static_cast<std::uint8_t>(kind->second | std::stoi(f[3])), 0, 0};
    if (kind->second == 0xE0) {
      const int bend = std::stoi(f[4]);
      e.data1 = bend & 0x7F;
      e.data2 = static_cast<std::uint8_t>(bend >> 7);
    } else {
      e.data1 = static_cast<std::uint8_t>(std::stoi(f[4]));
      e.data2 = f.size() > 5 ? static_cast<std::uint8_t>(std::stoi(f[5])) : 0;
    }
    csv.events.push_back(e);
  }
  return csv;
}

// Time of a tick from the tempo map, segment by segment.
double tick_us(const CsvFile& csv, std::uint64_t tick) {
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

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SmfFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(SmfFixtures, AgreeWithMidicsvEventByEvent) {
  KELVANE_REQUIRE(std::filesystem::exists("/usr/bin/midicsv"), "midicsv is not installed");
  const auto path = kelvane::testing::fixture(std::string("midi/") + GetParam());
  ASSERT_TRUE(std::filesystem::exists(path)) << path;

  CsvFile csv = read_csv(run_midicsv(path));
  ASSERT_GT(csv.division, 0);
  ASSERT_FALSE(csv.events.empty());
  std::stable_sort(csv.events.begin(), csv.events.end(), [](const CsvEvent& a, const CsvEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
  });

  auto file = midi::smf::MidiFile::parse(read_bytes(path));
  ASSERT_TRUE(file.ok()) << file.error().chain();
  ASSERT_EQ(file->events.size(), csv.events.size());
  std::uint32_t channels = 0;
  for (std::size_t i = 0; i < csv.events.size(); ++i) {
    const CsvEvent& want = csv.events[i];
    const midi::smf::TimedEvent& got = file->events[i];
    SCOPED_TRACE(::testing::Message() << "event " << i << " at tick " << want.tick);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.data1, want.data1);
    EXPECT_EQ(got.data2, want.data2);
    EXPECT_NEAR(static_cast<double>(got.time_us), tick_us(csv, want.tick), 1.0);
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
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
