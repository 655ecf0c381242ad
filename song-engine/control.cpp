/*
 * Carries commands to the song player through one ring and empties the two that come back, spent
 * song data and recording messages. Draining must keep pace: when the return ring is full, the
 * player abandons old data unfreed.
 */
#include "song-engine/control.h"

#include <utility>

namespace song_engine {

SongControl::SongControl(const SongRings& rings)
    : commands_(rings.commands),
      returned_(rings.returned),
      recording_(rings.recording),
      status_(rings.status),
      midi_out_(engine::queue::MidiReceiver(rings.midi_out)) {}

bool SongControl::send(ToPlayer message) {
  if (commands_->push(std::move(message))) return true;
  // The ring refused the message and left it with us: song data it carries goes with it, here.
  status_->lost.fetch_add(1, std::memory_order_relaxed);
  return false;
}

bool SongControl::update(SongData data) {
  return send(to_player::Update{std::make_unique<SongData>(std::move(data))});
}

void SongControl::drain() {
  while (auto data = returned_->pop()) data->reset();
  while (auto message = recording_->pop()) received.push_back(*message);
}

// A plain move would leave the optional engaged, and a second call would hand out a moved-from
// receiver.
std::optional<engine::queue::MidiReceiver> SongControl::take_midi_out() { return std::exchange(midi_out_, std::nullopt); }

std::vector<RecMsg> replace_control(std::optional<SongControl>& slot, SongControl next) {
  std::vector<RecMsg> left;
  if (slot) {
    slot->drain();
    left = std::move(slot->received);
  }
  // Destroys the old control with its `received`, so the messages are moved out first.
  slot.emplace(std::move(next));
  return left;
}

}  // namespace song_engine
