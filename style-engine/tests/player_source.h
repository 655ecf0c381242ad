#pragma once
// The style player as the engine's note source, as the band's style half will drive it: render without a tap,
// and each queued message handled at its offset in the block.

#include <cstdint>
#include <utility>

#include "engine/note_source.h"
#include "style-engine/player.h"

namespace style_engine::testing {

class PlayerSource final : public engine::note_source::NoteSource {
 public:
  explicit PlayerSource(Player player) : player(std::move(player)) {}

  void render(std::size_t frames, double sample_rate, engine::event::EventSink sink) override {
    player.render_inner(frames, sample_rate, sink);
  }
  bool midi_in(std::uint8_t, std::uint32_t message) override {
    return player.midi_in(engine::event::packed_status(message), engine::event::packed_data1(message),
                          engine::event::packed_data2(message));
  }
  bool midi_in_at(std::uint8_t, std::uint32_t& message, std::uint32_t offset) override {
    player.input_offset = offset;
    const bool consumed = player.midi_in(message);
    player.input_offset = 0;
    return consumed;
  }
  void release_keys(bool centre_wheels) override { player.release_keys(centre_wheels); }

  Player player;
};

}  // namespace style_engine::testing
