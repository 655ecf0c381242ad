#pragma once
// All state the audio output callback owns, and what it does with one device buffer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/ring.h"
#include "engine/command.h"
#include "engine/effect_chain.h"
#include "engine/lane.h"
#include "engine/queue.h"
#include "engine/stats.h"
#include "engine/strip.h"
#include "router/router.h"

namespace engine::audio {

class Render {
 public:
  // Everything the render is built from (by the engine start, or an offline harness).
  struct Setup {
    double sample_rate = 48000.0;
    // Device output channels.
    std::size_t channels = 2;
    // Configured master output pair, 1-based (0 counts as 1).
    std::uint32_t master_pair = 1;
    // Frames per plug-in call (BLOCK_SIZE).
    std::size_t chunk_size = plugin::MAX_BLOCK_SIZE;
    // Consumer ends of the 16 MIDI event queues, in port order.
    std::vector<queue::MidiReceiver> midi;
    std::shared_ptr<queue::MidiInStats> midi_stats;
    std::shared_ptr<EngineStats> stats;
    RoutesPtr routes;
    EngineRings rings;
  };

  explicit Render(Setup setup);
  ~Render();
  Render(const Render&) = delete;
  Render& operator=(const Render&) = delete;

  // Applies pending commands while the garbage ring has room for two returns. Audio thread only.
  void apply_commands();

  // Read-only views for the engine's owner and tests.
  const Strip& strip(std::size_t i) const { return strips_[i]; }
  const EffectChain& master_effects() const { return master_effects_; }
  const router::RouteList& routes() const { return *routes_; }
  bool lane_in_use(std::size_t lane) const { return lane_in_use_[lane]; }
  const note_source::NoteSource* note_source() const { return note_source_.get(); }
  std::uint32_t lane_delay(std::size_t lane) const { return lanes_[lane].delay(); }

 private:
  void apply(Command& command);
  void give_back(Garbage garbage);
  EffectChain* chain(std::size_t slot);
  void recompute_lanes_in_use();

  std::vector<Strip> strips_;
  std::vector<Lane> lanes_;
  EffectChain master_effects_;
  std::array<bool, LANES> lane_in_use_{};
  std::shared_ptr<EngineStats> stats_;
  RoutesPtr routes_;
  router::Router router_;
  NoteSourcePtr note_source_;
  std::shared_ptr<CommandRing> commands_;
  std::shared_ptr<GarbageRing> garbage_;
};

}  // namespace engine::audio
