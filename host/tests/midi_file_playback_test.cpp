#include "host/midi_file_playback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "host/log.h"
#include "midi/smf.h"
#include "tests/support/environment.h"

namespace kelvane::run {
namespace {

namespace fs = std::filesystem;
using engine::queue::FILE_PORT;

class FilePlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("playback"); }
  void TearDown() override { fs::remove_all(dir_); }

  // A short file with notes on channels 1, 2 and 10.
  fs::path write_song(const std::string& name) {
    return write_file(name, {
        {0, {0x90, 60, 100}, 3}, {0, {0x91, 64, 100}, 3}, {0, {0x99, 36, 100}, 3},
        {48, {0x80, 60, 0}, 3},  {48, {0x81, 64, 0}, 3},  {48, {0x89, 36, 0}, 3},
    });
  }

  fs::path write_file(const std::string& name, const std::vector<midi::smf::TickEvent>& events) {
    auto bytes = midi::smf::write_format0(events);
    auto path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  // What was queued, as message bytes.
  std::vector<std::vector<std::uint8_t>> take() {
    std::vector<std::vector<std::uint8_t>> out;
    while (auto item = queues_.receivers[FILE_PORT].pop())
      out.push_back({item->message.status, item->message.data1, item->message.data2});
    return out;
  }

  std::size_t drain() {
    std::size_t n = 0;
    while (queues_.receivers[FILE_PORT].pop()) ++n;
    return n;
  }

  bool wait_finished(FilePlayback& playback) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      if (playback.take_finished()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  fs::path dir_;
  engine::queue::MidiQueues queues_ = engine::queue::make_midi_queues();
};

TEST_F(FilePlaybackTest, AnnouncesPlaysAndFinishes) {
  FilePlayback playback(std::move(queues_.senders[FILE_PORT]));
  auto path = write_song("three channels.mid");
  ASSERT_TRUE(playback.play_file(path, false).ok());
  EXPECT_TRUE(messages().back().starts_with("MIDI-файл: 6 событий, 0.1 с, каналы [1,2,10]"));
  EXPECT_TRUE(playback.has_player());
  EXPECT_EQ(playback.playing(), "three channels.mid");
  ASSERT_TRUE(wait_finished(playback));
  EXPECT_FALSE(playback.has_player());
  EXPECT_EQ(drain(), 6u + 32u);  // the notes, then pedal and all-notes-off on every channel
  // The sender came back: the next file plays too.
  ASSERT_TRUE(playback.play_file(path, true).ok());
  EXPECT_TRUE(messages().back().ends_with("каналы [1,2,10], по кругу"));
  playback.stop_file();
  EXPECT_FALSE(playback.has_player());
  EXPECT_FALSE(playback.take_finished());
}

// A file that leaves the sostenuto down on channel 3, the soft pedal on channel 4 and the wheel bent on channel 5, and
// the sustain down on channel 1: a stop and the file's own end lift the sustain on every channel, and the other
// pedals and the wheel where the file left them, before all notes off.
TEST_F(FilePlaybackTest, StopAndTheFilesEndLetGoOfThePedalsAndTheWheelTheFileLeft) {
  const std::vector<midi::smf::TickEvent> held = {
      {0, {0xB2, 66, 127}, 3}, {0, {0xB3, 67, 90}, 3}, {0, {0xE4, 0x00, 0x70}, 3}, {0, {0xB0, 64, 127}, 3},
      {0, {0x91, 64, 100}, 3}, {48, {0x81, 64, 0}, 3},
  };
  std::vector<std::vector<std::uint8_t>> expected;  // the file, then its ending
  for (const auto& e : held) expected.push_back({e.bytes[0], e.bytes[1], e.bytes[2]});
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    expected.push_back({static_cast<std::uint8_t>(0xB0 | channel), 64, 0});
    if (channel == 2) expected.push_back({0xB2, 66, 0});
    if (channel == 3) expected.push_back({0xB3, 67, 0});
    if (channel == 4) expected.push_back({0xE4, 0x00, 0x40});
    expected.push_back({static_cast<std::uint8_t>(0xB0 | channel), 123, 0});
  }
  auto waits = held;
  waits.push_back({480 * 40, {0x90, 60, 100}, 3});  // 20 s later: stopped before
  FilePlayback playback(std::move(queues_.senders[FILE_PORT]));

  ASSERT_TRUE(playback.play_file(write_file("held.mid", held), false).ok());
  ASSERT_TRUE(wait_finished(playback));
  EXPECT_EQ(take(), expected) << "the file's end";

  const std::uint64_t before = queues_.stats->sent.load();
  ASSERT_TRUE(playback.play_file(write_file("held then waits.mid", waits), false).ok());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (queues_.stats->sent.load() - before < held.size() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  playback.stop_file();
  EXPECT_EQ(take(), expected) << "a stop";
}

TEST_F(FilePlaybackTest, AFailedReadStopsTheOldFileAndKeepsTheSender) {
  FilePlayback playback(std::move(queues_.senders[FILE_PORT]));
  auto good = write_song("good.mid");
  ASSERT_TRUE(playback.play_file(good, true).ok());
  auto missing = dir_ / "missing.mid";
  auto r = playback.play_file(missing, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().chain(), "не удалось прочитать " + missing.string() + ": No such file or directory");
  EXPECT_FALSE(playback.has_player());
  auto junk = dir_ / "junk.mid";
  std::ofstream(junk) << "not a midi file";
  auto bad = playback.play_file(junk, false);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().chain().starts_with(junk.string() + " — не MIDI-файл или он повреждён: "));
  EXPECT_TRUE(playback.play_file(good, false).ok());
}

// Reading stops past 64 MB: an oversized file is refused, not read into memory; an endless device is not read at all.
TEST_F(FilePlaybackTest, RefusesFilesBeyondTheSizeLimit) {
  FilePlayback playback(std::move(queues_.senders[FILE_PORT]));
  auto large = write_song("large.mid");
  fs::resize_file(large, (std::uintmax_t{64} << 20) + 1);
  auto exact = write_song("exact.mid");
  fs::resize_file(exact, std::uintmax_t{64} << 20);
  auto r = playback.play_file(large, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().chain(), "не удалось прочитать " + large.string() + ": файл больше 64 МБ");
  auto device = playback.play_file("/dev/zero", false);
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error().chain(), "не удалось прочитать /dev/zero: не обычный файл");
  EXPECT_TRUE(playback.play_file(exact, false).ok());  // the padding after the track is skipped
  EXPECT_TRUE(playback.has_player());
}

TEST_F(FilePlaybackTest, StopWithoutPlaybackChangesNothing) {
  FilePlayback playback(std::move(queues_.senders[FILE_PORT]));
  playback.stop_file();
  EXPECT_FALSE(playback.has_player());
  EXPECT_EQ(drain(), 0u);
}

}  // namespace
}  // namespace kelvane::run
