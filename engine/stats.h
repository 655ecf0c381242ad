#pragma once
// The block shared by the audio thread and the control side: meters, states and counters one way, mixer
// controls the other. Every field is an atomic of its own; there is no consistency between fields.
//
// Take protocol: the audio thread only raises peaks (and lowers the limiter minimum); a reader takes a value
// by exchanging it with 0 (the limiter minimum with 1.0) and so sees the extreme since its own last take.
// Counters only grow.

#include <array>
#include <atomic>
#include <cstdint>

namespace engine::audio {

inline constexpr std::size_t STRIPS = 16;
inline constexpr std::size_t LANES = 64;
inline constexpr std::size_t MAX_INPUT_CHANNELS = 16;
inline constexpr std::size_t MAX_EFFECTS = 4;

// Raises `cell` to `value` when larger (not-a-number never wins).
template <typename T>
void raise_to(std::atomic<T>& cell, T value) {
  T current = cell.load(std::memory_order_relaxed);
  while (value > current && !cell.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

// Lowers `cell` to `value` when smaller.
template <typename T>
void lower_to(std::atomic<T>& cell, T value) {
  T current = cell.load(std::memory_order_relaxed);
  while (value < current && !cell.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

// Takes a meter: its value since the last take, leaving `reset` behind.
template <typename T>
T take(std::atomic<T>& cell, T reset = T{}) {
  return cell.exchange(reset, std::memory_order_relaxed);
}

template <typename T>
void add(std::atomic<T>& counter, T amount) {
  counter.fetch_add(amount, std::memory_order_relaxed);
}

enum class StripState : std::uint32_t { Running = 0, Asleep = 1, Silenced = 2 };

// One mixer lane, strip or the master.
struct ControlBlock {
  // Non-finite samples: [0] instrument, [1..4] effects 1-4.
  std::array<std::atomic<std::uint64_t>, 1 + MAX_EFFECTS> bad_samples{};
  // MIDI events that reached the strip's event list.
  std::atomic<std::uint64_t> events{0};
  // Volume in dB; −96 or lower is silence.
  std::atomic<float> volume{0.0f};
  // −1 left … +1 right.
  std::atomic<float> pan{0.0f};
  // Bit k = effect k bypassed.
  std::atomic<std::uint32_t> bypass_mask{0};
  // 0 = the master; N = device channels 2N − 2 and 2N − 1.
  std::atomic<std::uint32_t> output_pair{0};
  std::atomic<float> peak_left{0.0f};
  std::atomic<float> peak_right{0.0f};
  std::atomic<float> rms_left{0.0f};
  std::atomic<float> rms_right{0.0f};
  std::atomic<std::uint32_t> held_notes{0};
  // Delay-compensation delay as applied, ≤ 16384.
  std::atomic<std::uint32_t> delay{0};
  // Nanoseconds of processing in the last block, saturated.
  std::atomic<std::uint32_t> time{0};
  std::atomic<std::uint32_t> time_peak{0};
  // StripState.
  std::atomic<std::uint32_t> state{0};
  std::atomic<std::uint8_t> mute{0};
  std::atomic<std::uint8_t> solo{0};
};

struct EngineStats {
  std::array<ControlBlock, LANES> lanes;
  std::array<ControlBlock, STRIPS> strips;
  std::array<std::atomic<float>, MAX_INPUT_CHANNELS> input_peaks{};
  // Bad-sample counters of master effects 1-4 and the master bypass mask.
  ControlBlock master;
  std::atomic<std::uint64_t> input_samples_lost{0};
  std::atomic<std::uint64_t> input_samples_received{0};
  std::atomic<std::uint64_t> blocks{0};
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> overloads{0};
  std::atomic<std::uint64_t> late_callbacks{0};
  std::atomic<std::uint64_t> clipped_samples{0};
  std::atomic<float> master_peak_left{0.0f};
  std::atomic<float> master_peak_right{0.0f};
  std::atomic<float> master_rms_left{0.0f};
  std::atomic<float> master_rms_right{0.0f};
  std::atomic<std::uint64_t> routed_events{0};
  std::atomic<std::uint64_t> dropped_events{0};
  std::atomic<std::uint64_t> stream_errors{0};
  std::atomic<std::uint64_t> commands_applied{0};
  // Linear: 0 for −96 dB or lower, else 10^(dB/20).
  std::atomic<float> master_gain{1.0f};
  std::atomic<float> limiter_min_gain{1.0f};
  std::atomic<std::uint32_t> input_channels{0};
  // Per mille of the block's duration.
  std::atomic<std::uint32_t> dsp_load{0};
  std::atomic<std::uint32_t> dsp_load_peak{0};
  std::atomic<std::uint32_t> workers{0};
  std::atomic<std::uint32_t> block_size{1024};
  std::atomic<std::uint32_t> held_notes{0};
  std::atomic<bool> limiter_on{true};
  std::atomic<bool> release_all{false};
  // Raised just before release_all by a lost MIDI input: the release taken with it also centres the wheel wherever
  // the inputs left it bent (PANIC and an overflowed queue centre none).
  std::atomic<bool> centre_wheels{false};
  // Releases of every note the audio thread carried out (a taken release-all or MIDI overflow flag); the MIDI
  // output thread silences its port when it grows.
  std::atomic<std::uint64_t> releases_done{0};
};

// Linear master gain for a volume in dB: 0 at −96 dB or lower.
float master_gain_from_db(float db);

}  // namespace engine::audio
