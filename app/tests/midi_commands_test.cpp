// The `midi` and `demo-mid` commands, run as the program.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tests/program.h"
#include "midi/tests/jack_midi_client.h"
#include "tests/support/environment.h"

namespace kelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Needs a running JACK server. The client's output port must be listed, as a source that can be
// played from, and its input port must not. The extra argument shows that the command ignores what
// follows its word.
TEST(MidiCommand, ListsTheJackMidiPorts) {
  auto client = midi::testing::JackMidiClient::open("list");
  KELVANE_REQUIRE(client != nullptr, "no JACK server running");
  const auto run = testing::run_kelvane({"midi", "extra"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The indent and the line break belong to the search, so a longer name that merely begins with
  // this one does not match.
  EXPECT_NE(run.out.find("  " + client->output_port() + "\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(client->input_port()), std::string::npos) << run.out;
  EXPECT_EQ(run.out.rfind("  ", 0), 0u) << "every line is an indented name";
}

// The demo file written out event by event: the staggered chords, then all channels at once.
Bytes expected_demo_file() {
  // Channels take these roots in turn by number modulo 4; 0, 4 and 7 semitones above make a major
  // triad.
  const std::uint8_t roots[] = {48, 53, 58, 63};
  Bytes track;
  std::uint32_t previous = 0;
  // Takes absolute ticks and stores the distance from the previous event, so calls must come in
  // tick order: the unsigned difference would wrap.
  auto put = [&](std::uint32_t tick, std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
    std::uint32_t delta = tick - previous;
    previous = tick;
    Bytes groups;
    // A do loop, since a delta of 0 still takes one byte.
    do {
      // Seven bits at a time from the low end, each new group placed in front; all but the last
      // byte carry 0x80. 440 = 3 * 128 + 56 gives 0x38, then 0x83 before it.
      groups.insert(groups.begin(), static_cast<std::uint8_t>((delta & 0x7F) | (groups.empty() ? 0 : 0x80)));
      delta >>= 7;
    } while (delta != 0);
    track.insert(track.end(), groups.begin(), groups.end());
    track.insert(track.end(), {status, key, velocity});
  };
  // Chords start 480 ticks apart and sound for 440, which leaves a gap of 40; the last one starts
  // at 7200 and ends at 7640.
  for (std::uint8_t c = 0; c < 16; ++c) {
    for (int i : {0, 4, 7}) put(480u * c, 0x90 | c, roots[c % 4] + i, 96);
    for (int i : {0, 4, 7}) put(480u * c + 440, 0x80 | c, roots[c % 4] + i, 0);
  }
  // The joint chord lasts from 8160 to 10080, that is 1920 ticks or four beats: 2 s at tempo 120.
  for (std::uint8_t c = 0; c < 16; ++c) {
    for (int i : {0, 4, 7}) put(8160, 0x90 | c, roots[c % 4] + i, 96);
  }
  for (std::uint8_t c = 0; c < 16; ++c) {
    for (int i : {0, 4, 7}) put(10080, 0x80 | c, roots[c % 4] + i, 0);
  }
  // End-of-track event with delta 0.
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  // Header length 6, format 0, one track, 0x01E0 = 480 ticks per beat. With no tempo event, the
  // format's default of 120 applies.
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const auto n = static_cast<std::uint32_t>(track.size());
  file.insert(file.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

TEST(DemoMidCommand, WritesTheDemoFileByteForByte) {
  const auto dir = testing::fresh_temp_dir("demo-mid");
  const auto path = dir / "demo16.mid";
  // The temporary stream closes at the end of this statement, so the old text is in place before
  // the program starts.
  std::ofstream(path) << "old content to replace";
  const auto run = testing::run_kelvane({"demo-mid", path.string(), "ignored"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Записан " + path.string() +
                         ": 16 каналов по очереди (по 0,5 с), затем все вместе 2 с, темп 120.\n");
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const Bytes expected = expected_demo_file();
  EXPECT_EQ(bytes, expected);
  // The first chord's deltas: 0, 0, 0, then 440 ticks to its release.
  const Bytes start = {0x00, 0x90, 48, 96, 0x00, 0x90, 52, 96, 0x00, 0x90, 55, 96, 0x83, 0x38, 0x80, 48, 0};
  // 22 bytes precede the first event: 14 of header chunk, then 8 of track tag and length. ASSERT,
  // because the iterators below would run past the end of a shorter file.
  ASSERT_GE(bytes.size(), 22 + start.size());
  EXPECT_EQ(Bytes(bytes.begin() + 22, bytes.begin() + 22 + static_cast<std::ptrdiff_t>(start.size())), start);
  std::filesystem::remove_all(dir);
}

TEST(DemoMidCommand, Failures) {
  const auto dir = testing::fresh_temp_dir("demo-mid-fail");
  const std::string missing = (dir / "no-such-folder" / "demo.mid").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"demo-mid"}, "ошибка: укажите имя файла, например demo16.mid\n"},
      {{"demo-mid", missing}, "ошибка: не удалось записать " + missing + ": No such file or directory\n"},
      {{"demo-mid", dir.string()}, "ошибка: не удалось записать " + dir.string() + ": Is a directory\n"},
  };
  for (const Case& c : cases) {
    const auto run = testing::run_kelvane(c.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvane
