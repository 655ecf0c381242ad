#pragma once
// The host's MIDI-file playback: a Standard MIDI File played into the file player's queue (port byte 15).

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "engine/queue.h"
#include "midi/smf_player.h"

namespace kelvane::run {

class FilePlayback {
 public:
  explicit FilePlayback(engine::queue::MidiSender sender);
  FilePlayback(FilePlayback&&) noexcept = default;

  // Stops what plays, then reads, announces and plays the file, from the start again at its end with `loop`.
  common::Status play_file(const std::filesystem::path& path, bool loop);
  // Stops the player, if any; its ending releases every note and lets go of the pedals and the wheel the file left.
  void stop_file();
  // When the player has finished by itself: stops it and answers true.
  bool take_finished();

  // Whether a player exists, and the name of the file last started.
  bool has_player() const { return player_.has_value(); }
  const std::string& playing() const { return playing_; }

 private:
  std::optional<midi::smf::Player> player_;
  std::optional<engine::queue::MidiSender> sender_;
  std::string playing_;
};

}  // namespace kelvane::run
