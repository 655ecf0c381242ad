/*
 * Builds a MIDI file that sounds a major triad on each of the 16 channels in turn and then on all
 * of them together. demo_events makes the sorted event list, write_format0 turns it into bytes and
 * write_file stores them. cmd_demo_mid supplies the path from its first argument.
 */
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/commands.h"
#include "midi/smf.h"
#include "platform/files.h"

namespace kelvane {

namespace {

using midi::smf::TickEvent;

// A major triad on `channel` from `start` for `length` ticks: each note-on, then its note-off.
void push_chord(std::vector<TickEvent>& events, std::uint8_t channel, std::uint32_t start, std::uint32_t length,
                std::uint8_t root) {
  for (const std::uint8_t interval : {0, 4, 7}) {
    const auto key = static_cast<std::uint8_t>(root + interval);
    events.push_back({start, {static_cast<std::uint8_t>(0x90 | channel), key, 96}, 3});
    events.push_back({start + length, {static_cast<std::uint8_t>(0x80 | channel), key, 0}, 3});
  }
}

// One chord per channel, half a second apart, then all 16 together for two seconds.
std::vector<TickEvent> demo_events() {
  // The four roots repeat over the channels: channel 5 takes ROOTS[1], so its triad is 53, 57, 60.
  constexpr std::uint8_t ROOTS[] = {48, 53, 58, 63};
  std::vector<TickEvent> events;
  // Chords start 480 ticks apart and last 440, leaving 40 ticks of silence between them; channel
  // 15 sounds from 7200 to 7640.
  for (std::uint8_t c = 0; c < 16; ++c) push_chord(events, c, 480u * c, 440, ROOTS[c % 4]);
  // 8160 is 17 × 480, so the last single chord is followed by a 520-tick pause; 1920 ticks are
  // four steps of half a second.
  for (std::uint8_t c = 0; c < 16; ++c) push_chord(events, c, 8160, 1920, ROOTS[c % 4]);
  // At one tick the note-offs come before the note-ons.
  std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
    // The mask drops the channel, so 0x95 counts as a note-on; false sorts before true.
    const bool a_on = (a.bytes[0] & 0xF0) == 0x90, b_on = (b.bytes[0] & 0xF0) == 0x90;
    return a.tick != b.tick ? a.tick < b.tick : a_on < b_on;
  });
  return events;
}

common::Status write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return common::Error(std::generic_category().message(errno));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream's buffer, so the check below also sees a write that fails this
  // late.
  file.close();
  if (!file) return common::Error(std::generic_category().message(errno));
  return common::ok();
}

}  // namespace

common::Status write_demo_mid(const std::filesystem::path& path) {
  const auto events = demo_events();
  KV_TRY_CTX(write_file(path, midi::smf::write_format0(events)), fmt::format("не удалось записать {}", path.string()));
  fmt::print("Записан {}: 16 каналов по очереди (по 0,5 с), затем все вместе 2 с, темп 120.\n", path.string());
  return common::ok();
}

// Further arguments are ignored.
common::Status cmd_demo_mid(Args args) {
  if (args.empty()) return common::Error("укажите имя файла, например demo16.mid");
  return write_demo_mid(platform::utf8_path(args[0]));
}

}  // namespace kelvane
