#pragma once
// All state the audio output callback owns, and what it does with one device buffer: commands, MIDI queues to
// sample offsets, note source, routing, strips on the pool in chunks, lanes, master, limiter, device format.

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
#include "engine/master.h"
#include "engine/pool.h"
#include "engine/queue.h"
#include "engine/sample_format.h"
#include "engine/stats.h"
#include "engine/strip.h"
#include "platform/resident_memory.h"
#include "router/router.h"

namespace engine::audio {

// Interleaved 32-bit float samples from the sound-card input.
using InputRing = common::Ring<float>;

class Render {
 public:
  // Everything the render is built from (by the engine start, or the offline harness).
  struct Setup {
    double sample_rate = 48000.0;
    // Device output channels.
    std::size_t channels = 2;
    // Configured master output pair, 1-based (0 counts as 1).
    std::uint32_t master_pair = 1;
    // Frames per plug-in call (BLOCK_SIZE), at most 1024.
    std::size_t chunk_size = plugin::MAX_BLOCK_SIZE;
    // Consumer ends of the 16 MIDI event queues, in port order (fewer is allowed).
    std::vector<queue::MidiReceiver> midi;
    std::shared_ptr<queue::MidiInStats> midi_stats;
    std::shared_ptr<EngineStats> stats;
    // The route list at start (empty when absent).
    RoutesPtr routes;
    EngineRings rings;
    // Optional worker pool; without one every strip runs on the audio thread.
    std::unique_ptr<pool::Pool> pool;
    // Optional sound-card input: channel count (at most 16) and the ring the input callback fills.
    std::size_t input_channels = 0;
    std::shared_ptr<InputRing> input;
  };

  explicit Render(Setup setup);
  ~Render();
  Render(const Render&) = delete;
  Render& operator=(const Render&) = delete;

  // Renders one device buffer (interleaved, `channels` per frame). Audio thread only.
  void render(std::span<double> buffer);
  void render(std::span<float> buffer);
  void render(std::span<std::int32_t> buffer);
  void render(std::span<std::int16_t> buffer);

  // Applies pending commands while the garbage ring has room for two returns. Audio thread only.
  void apply_commands();

  // Read-only views for the engine's owner and tests (not while the audio thread runs).
  const Strip& strip(std::size_t i) const { return strips_[i]; }
  const EffectChain& master_effects() const { return master_.effects; }
  const router::RouteList& routes() const { return *routes_; }
  bool lane_in_use(std::size_t lane) const { return lane_in_use_[lane]; }
  const note_source::NoteSource* note_source() const { return note_source_.get(); }
  std::uint32_t lane_delay(std::size_t lane) const { return lanes_[lane].delay(); }
  double sample_rate() const { return sample_rate_; }
  std::size_t channels() const { return channels_; }
  const pool::Pool* pool() const { return pool_.get(); }

 private:
  template <typename Sample>
  void render_buffer(std::span<Sample> buffer);
  void take_midi(std::size_t frames, std::uint64_t block_start, std::uint64_t block_duration);
  // `centred`: the channels of each strip whose wheel the release centres.
  void prepare_strips(std::size_t frames, bool release_all, const router::Router::Trail::Places& centred,
                      bool any_solo);
  void take_input(std::size_t frames);
  void input_chunk(std::size_t n);
  void process_strips(std::size_t position, std::size_t n);
  void finish_lanes(std::size_t n, bool any_solo);
  bool any_solo() const;
  void deliver(std::size_t strip, const event::BlockEvent& e);
  // What a player sends (the note source, a MIDI file): no voices for an instrument that keeps its own.
  void deliver_played(std::size_t strip, const event::BlockEvent& e);

  void apply(Command& command);
  void give_back(Garbage garbage);
  EffectChain* chain(std::size_t slot);
  void recompute_lanes_in_use();

  double sample_rate_;
  std::size_t channels_;
  std::size_t master_first_;
  std::size_t chunk_size_;
  std::vector<queue::MidiReceiver> midi_;
  std::shared_ptr<queue::MidiInStats> midi_stats_;
  std::shared_ptr<EngineStats> stats_;
  // The delay lines of the strips' lanes, then of the mixer lanes, in one piece: in place from the start, and
  // released at once.
  platform::ResidentMemory delay_memory_;
  std::vector<Strip> strips_;
  std::vector<Lane> lanes_;
  std::array<bool, LANES> lane_in_use_{};
  std::vector<std::vector<float>> device_;
  std::vector<float*> device_ptrs_;
  Master master_;
  std::size_t input_channels_;
  std::shared_ptr<InputRing> input_;
  std::vector<std::vector<float>> input_buffers_;
  std::vector<const float*> input_ptrs_;
  std::array<std::uint8_t, STRIPS> active_{};
  std::size_t active_count_ = 0;
  std::unique_ptr<pool::Pool> pool_;
  RoutesPtr routes_;
  router::Router router_;
  NoteSourcePtr note_source_;
  std::shared_ptr<CommandRing> commands_;
  std::shared_ptr<GarbageRing> garbage_;
  std::uint64_t previous_callback_us_ = 0;
  bool has_previous_callback_ = false;
  std::uint64_t hold_;
  std::uint64_t tail_cap_;
  float gain_smoothing_;
  LevelAverage level_average_;
};

}  // namespace engine::audio
