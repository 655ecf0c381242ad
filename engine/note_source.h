#pragma once
// A MIDI generator that runs inside the audio callback (the band of style and song player).

#include <cstddef>
#include <cstdint>

#include "common/midi_event.h"

namespace engine::note_source {

// Where a note source hands its events: (strip index, event with offset from the buffer start).
using event::EventSink;

class NoteSource {
 public:
  virtual ~NoteSource() = default;

  // Once per device buffer, after the queued MIDI was offered and routed, before strips run. Advances the
  // source by `frames` samples and hands each produced event to the sink.
  virtual void render(std::size_t frames, double sample_rate, EventSink sink) = 0;
  // Offers a message without a position; true = consumed.
  virtual bool midi_in(std::uint8_t port, std::uint32_t message) = 0;
  // Offers a queued message at its offset in the current buffer, before routing; true = consumed. A message not
  // consumed is routed as the source leaves it in `message`: where the router is only a place the keyboard left,
  // the source hands it the wheel's exact centre.
  virtual bool midi_in_at(std::uint8_t port, std::uint32_t& message, std::uint32_t offset) = 0;
  // Every note was just released (PANIC, a lost MIDI input, an overflowed queue), in the block of the release,
  // after render: the source forgets the keys held on the inputs and ends what they still hold, so that their
  // note-offs, should they ever come, find nothing. With `centre_wheels` (a lost input) it also centres the wheel
  // wherever the inputs bent it through the source.
  virtual void release_keys([[maybe_unused]] bool centre_wheels) {}
};

}  // namespace engine::note_source
