#pragma once
// The GUI-side handle of the song player: sends commands, frees the song data the player gives back and
// collects its recording messages.

#include <optional>
#include <vector>

#include "engine/queue.h"
#include "song-engine/messages.h"

namespace song_engine {

class SongControl {
 public:
  explicit SongControl(const SongRings& rings);

  // Queues one command, never blocks. A full ring drops it: song data it carries is freed here, the lost
  // counter rises and the result is false.
  bool send(ToPlayer message);
  // Sends the data as Update: the player takes it keeping its position.
  bool update(SongData data);
  // Frees the song data the player returned and appends the waiting recording messages to `received`.
  void drain();

  // The consumer end of the MIDI output ring for the MIDI output thread; only the first call gets it.
  std::optional<engine::queue::MidiReceiver> take_midi_out();

  const SongStatus& status() const { return *status_; }

  // Recording messages received and not yet consumed, in arrival order.
  std::vector<RecMsg> received;

 private:
  std::shared_ptr<CommandRing> commands_;
  std::shared_ptr<ReturnRing> returned_;
  std::shared_ptr<RecordingRing> recording_;
  std::shared_ptr<SongStatus> status_;
  std::optional<engine::queue::MidiReceiver> midi_out_;
};

// Puts `next` in the place of the control in `slot`. The old control is drained first: the recording messages
// it held come back in order, so that the caller can finish a take that was running.
std::vector<RecMsg> replace_control(std::optional<SongControl>& slot, SongControl next);

}  // namespace song_engine
