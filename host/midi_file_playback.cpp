/*
 * Plays one MIDI file at a time, with a single sender that changes hands: it rests in sender_
 * while idle, moves into the player, and comes back from the player's stop. A player that ends by
 * itself stays in place, and keeps the sender, until take_finished or stop_file is called.
 */
#include "host/midi_file_playback.h"

#include <cerrno>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "host/log.h"
#include "host/tick.h"
#include "platform/files.h"

namespace kelvane::run {

namespace {

// Far beyond any song; a device or a pipe named as the file must not fill the memory.
constexpr std::uint32_t kMaxFileMegabytes = 64;

}  // namespace

FilePlayback::FilePlayback(engine::queue::MidiSender sender) : sender_(std::move(sender)) {}

common::Status FilePlayback::play_file(const std::filesystem::path& path, bool loop) {
  // Stopping comes first because it brings the sender back for the new player.
  stop_file();
  if (!sender_) return common::Error("проигрыватель занят");
  // Inside the lambda KV_TRY returns only from the lambda, so both kinds of read error get the
  // path added below.
  const auto read = [&]() -> common::Result<std::string> {
    auto text = KV_TRY(platform::read_file(path, kMaxFileMegabytes));
    if (!text) return common::Error(std::generic_category().message(ENOENT));
    return std::move(*text);
  };
  auto bytes = read();
  if (!bytes.ok()) return std::move(bytes).error().context(fmt::format("не удалось прочитать {}", path.string()));
  auto file = midi::smf::MidiFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!file.ok())
    return std::move(file).error().context(fmt::format("{} — не MIDI-файл или он повреждён", path.string()));
  say(fmt::format("MIDI-файл: {} событий, {:.1f} с, каналы [{}]{}", file->events.size(), file->duration,
                  channels_text(file->channels), loop ? ", по кругу" : ""));
  playing_ = common::text::from_utf8_lossy(path.filename().string());
  auto player = midi::smf::Player::start(std::move(file->events), std::move(*sender_), loop);
  if (!player.ok()) return std::move(player).error();
  // After the move the optional still counts as filled; the reset makes the check for a sender
  // truthful.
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
  if (!player_ || !player_->finished()) return false;
  stop_file();
  return true;
}

}  // namespace kelvane::run
