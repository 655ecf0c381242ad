/*
 * Plays one MIDI file at a time through a single sender that changes hands: play_file moves it
 * into a player, and stop_file takes it back. Starting a file stops the previous one first.
 * take_finished, when polled, reclaims the sender after a file has ended by itself.
 */
#include "app/run/midi_file_playback.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "app/run/log.h"
#include "app/run/run_mode.h"
#include "common/text.h"

namespace kelvane::run {

namespace {

// Far beyond any song; a device or a pipe named as the file must not fill the memory.
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

common::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::Error(std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last read usually comes up short and sets the fail state; gcount still tells how many
    // bytes it delivered.
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    // Tested after each chunk, so the vector passes the limit by one 64 KiB chunk at most.
    if (bytes.size() > kMaxFileBytes) return common::Error::format("файл больше {} МБ", kMaxFileBytes >> 20);
  }
  // Reaching the end also stops the loop, so only badbit counts as a read error.
  if (in.bad()) return common::Error(std::strerror(errno));
  return bytes;
}

}  // namespace

FilePlayback::FilePlayback(engine::queue::MidiSender sender) : sender_(std::move(sender)) {}

common::Status FilePlayback::play_file(const std::filesystem::path& path, bool loop) {
  // Must come before the test of sender_, since stopping is what brings the sender back from a
  // running player.
  stop_file();
  if (!sender_) return common::Error("проигрыватель занят");
  auto bytes = read_file(path);
  if (!bytes.ok()) return std::move(bytes).error().context(fmt::format("не удалось прочитать {}", path.string()));
  auto file = midi::smf::MidiFile::parse(*bytes);
  if (!file.ok())
    return std::move(file).error().context(fmt::format("{} — не MIDI-файл или он повреждён", path.string()));
  say(fmt::format("MIDI-файл: {} событий, {:.1f} с, каналы [{}]{}", file->events.size(), file->duration,
                  channels_text(file->channels), loop ? ", по кругу" : ""));
  playing_ = common::text::from_utf8_lossy(path.filename().string());
  auto player = midi::smf::Player::start(std::move(file->events), std::move(*sender_), loop);
  if (!player.ok()) return std::move(player).error();
  sender_.reset();
  player_.emplace(std::move(*player));
  return common::ok();
}

void FilePlayback::stop_file() {
  if (!player_) return;
  auto sender = std::move(*player_).stop();
  player_.reset();
  if (sender) sender_.emplace(std::move(*sender));
}

bool FilePlayback::take_finished() {
  // True once per ended file: stop_file clears player_, so the next call gives false.
  if (!player_ || !player_->finished()) return false;
  stop_file();
  return true;
}

}  // namespace kelvane::run
