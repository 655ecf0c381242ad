/*
 * Takes one strip through an audio block. prepare puts the events in order and keeps the count of
 * held notes, process_chunk renders a piece through instrument, sound-card input and effects, and
 * settle judges from the collected peak whether the strip may sleep. prepare resets peak, time_ns
 * and read_position, and the chunks carry them on, so chunks must run in ascending order between
 * prepare and settle.
 */
#include "engine/strip.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

namespace engine::audio {
namespace {

std::uint64_t nanos_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The largest magnitude of the first n samples; a NaN sample never wins. Eight maxima side by side, so that no
// sample waits on the one before it.
float largest_magnitude(std::span<const float> samples, std::size_t n) {
  constexpr std::size_t kWays = 8;
  const std::size_t count = std::min(n, samples.size());
  std::array<float, kWays> m{};
  std::size_t i = 0;
  for (; i + kWays <= count; i += kWays) {
    // std::max keeps its first argument when the comparison is false, so the running maximum has
    // to stand first; swapped, a NaN sample would replace it.
    for (std::size_t k = 0; k < kWays; ++k) m[k] = std::max(m[k], std::fabs(samples[i + k]));
  }
  for (; i < count; ++i) m[0] = std::max(m[0], std::fabs(samples[i]));
  return *std::max_element(m.begin(), m.end());
}

// Adds the finite samples of `from` to `to`; returns how many were skipped.
std::uint64_t add_finite(std::span<const float> from, float* to, std::size_t n) {
  std::uint64_t skipped = 0;
  for (std::size_t i = 0; i < std::min(n, from.size()); ++i) {
    if (std::isfinite(from[i])) {
      to[i] += from[i];
    } else {
      ++skipped;
    }
  }
  return skipped;
}

// Copies `from` into `to`, non-finite samples as 0; returns how many were replaced.
std::uint64_t copy_finite(std::span<const float> from, float* to, std::size_t n) {
  std::uint64_t replaced = 0;
  for (std::size_t i = 0; i < std::min(n, from.size()); ++i) {
    if (std::isfinite(from[i])) {
      to[i] = from[i];
    } else {
      to[i] = 0.0f;
      ++replaced;
    }
  }
  return replaced;
}

}  // namespace

bool append_event(EventList& list, const event::BlockEvent& e, EngineStats& stats) {
  if (list.push(e)) return true;
  add(stats.dropped_events, std::uint64_t{1});
  if (event::is_release(e)) {
    // A lost note-off would leave its note sounding, so everything is released instead.
    stats.release_all.store(true, std::memory_order_relaxed);
  } else if (event::is_wheel_centre(e.status, e.data1, e.data2)) {
    list.owe_centre(e.status & 0x0F);
  }
  return false;
}

Strip::Strip() { bus_map.fill(OWN_LANE); }

Strip::Strip(std::span<float> delay_memory) : lane(delay_memory) { bus_map.fill(OWN_LANE); }

void Strip::clear_held() {
  for (auto& channel : pedals) channel.fill(false);
  for (auto& channel : held) channel.fill(0);
  held_total = 0;
}

bool slot_audible(const Strip& strip, const ControlBlock& control, std::span<const ControlBlock> lane_controls,
                  std::span<const Lane> lanes, bool any_solo) {
  const bool muted = control.mute.load(std::memory_order_relaxed) != 0;
  const bool soloed = control.solo.load(std::memory_order_relaxed) != 0;
  if (!muted && (!any_solo || soloed)) return true;
  if (strip.lane.fading()) return true;
  // Without an instrument nothing feeds the mapped lanes, so only the strip's own lane counts, and
  // that was judged above.
  if (strip.instrument == nullptr) return false;
  for (const std::uint8_t lane : strip.bus_map) {
    // Such an entry means the strip's own lane, and the check also keeps the index within lanes.
    if (lane >= LANES) continue;
    const ControlBlock& c = lane_controls[lane];
    const bool lane_muted = c.mute.load(std::memory_order_relaxed) != 0;
    const bool lane_soloed = c.solo.load(std::memory_order_relaxed) != 0;
    if (lanes[lane].fading()) return true;
    if (!lane_muted && (!any_solo || lane_soloed)) return true;
  }
  return false;
}

// Per channel: a note-off per held count, the lift of every pedal not fully up, the wheel's centre where asked, then
// controllers 120 and 123.
void Strip::release_everything(std::uint32_t offset, EngineStats& stats, std::uint16_t centred) {
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    const auto append = [&](std::uint8_t kind, std::uint8_t data1, std::uint8_t data2) {
      append_event(events, {offset, static_cast<std::uint8_t>(kind | channel), data1, data2}, stats);
    };
    event::ChannelRelease release;
    for (std::size_t p = 0; p < event::PEDALS.size(); ++p)
      if (pedals[channel][p]) release.lift(p);
    // Bit c of the mask stands for channel c: 0x0005 centres the wheel on channels 0 and 2.
    if ((centred >> channel & 1u) != 0) release.centre();
    release.set(120);
    release.set(123);
    release.send(
        [&] {
          // A key struck twice without a release has a count of 2 and gets two note-offs.
          for (std::uint8_t key = 0; key < 128; ++key)
            for (std::uint8_t n = 0; n < held[channel][key]; ++n) append(0x80, key, 0);
        },
        append);
  }
  clear_held();
}

std::size_t Strip::prepare(ControlBlock& control, bool audible, bool release_all, std::size_t frames,
                           EngineStats& stats, std::uint16_t centred) {
  if (!audible) {
    // Runs only on the block where the strip falls silent; later blocks find silenced already set.
    // The releases go in at offset 0 and pass through the counting below, where they find nothing
    // held.
    if (!silenced && held_total > 0) release_everything(0, stats);
    // Note-ons are removed while the strip is inaudible, but a note-on with velocity 0 is a
    // release and stays, as do note-offs and controllers.
    events.keep_if([](const event::BlockEvent& e) { return !((e.status & 0xF0) == 0x90 && e.data2 > 0); });
    silenced = true;
  } else {
    silenced = false;
  }

  events.sort_by_offset();

  for (const event::BlockEvent& e : events.view()) {
    const std::uint8_t channel = e.status & 0x0F;
    const std::uint8_t key = e.data1 & 0x7F;
    switch (e.status & 0xF0) {
      case 0x80:
      case 0x90:
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
          // At 255 both counters stand still: the byte does not wrap to 0, and held_total remains
          // the sum of all counts.
          if (held[channel][key] < 255) {
            ++held[channel][key];
            ++held_total;
          }
        } else if (held[channel][key] > 0) {
          // A note-off for a key that is not held changes nothing, which keeps the unsigned counts
          // from wrapping below 0.
          --held[channel][key];
          --held_total;
        }
        break;
      case 0xB0:
        if (const auto p = event::pedal_index(e.data1)) pedals[channel][*p] = e.data2 != 0;
        // Both controllers end every note of the channel, so its counts leave the total one by
        // one.
        if (e.data1 == 120 || e.data1 == 123) {
          for (auto& count : held[channel]) {
            held_total -= count;
            count = 0;
          }
        }
        break;
      default:
        break;
    }
  }

  // Must follow the sort and the counting: the last frame (511 of 512) is the highest offset, so
  // the list stays in order, and release_everything clears the counts itself. frames must be at
  // least 1.
  if (release_all) release_everything(static_cast<std::uint32_t>(frames - 1), stats, centred);

  const std::size_t reached = events.size();
  // Any event wakes the strip and restarts its silence. It becomes active even when silenced, so
  // that the releases just added can reach the instrument.
  if (reached > 0) {
    add(control.events, static_cast<std::uint64_t>(reached));
    asleep = false;
    silence = 0;
    active = has_anything();
  } else {
    active = !silenced && !asleep && has_anything();
  }

  peak = 0.0f;
  time_ns = 0;
  read_position = 0;
  control.held_notes.store(held_total, std::memory_order_relaxed);
  return reached;
}

void Strip::process_chunk(ControlBlock& control, std::span<const float* const> inputs, std::size_t start,
                          std::size_t length) {
  const std::uint64_t started = nanos_now();
  const std::size_t n = length;

  chunk_event_count = 0;
  // Takes the events before the chunk's end and counts their offsets from its start: offset 700 in
  // a chunk from 512 becomes 188. The list must be sorted, since the loop stops at the first later
  // event.
  while (read_position < events.size() && events[read_position].offset < start + n) {
    event::BlockEvent e = events[read_position++];
    e.offset -= static_cast<std::uint32_t>(start);
    chunk_events[chunk_event_count++] = e;
  }

  lane.zero(n);
  float* left = lane.left();
  float* right = lane.right();
  float bus_peak = 0.0f;

  if (instrument) {
    instrument->process({chunk_events.data(), chunk_event_count}, n, std::nullopt);
    std::uint64_t skipped = 0;
    const std::size_t buses = instrument->output_buses();
    for (std::size_t b = 0; b < buses; ++b) {
      const plugin::Stereo out = instrument->output(b);
      // The test of b comes first because bus_map has only BUSES entries. A bus mapped to a mixer
      // lane is not mixed here, only measured, so that its sound still keeps the strip awake.
      if (b >= BUSES || bus_map[b] >= LANES) {
        skipped += add_finite(out.left, left, n);
        skipped += add_finite(out.right, right, n);
      } else {
        bus_peak = std::max({bus_peak, largest_magnitude(out.left, n), largest_magnitude(out.right, n)});
      }
    }
    if (skipped > 0) add(control.bad_samples[0], skipped);
  }

  // Both channels must exist; NO_INPUT lies beyond the 16 input channels and so adds nothing.
  if (input_left < inputs.size() && input_right < inputs.size()) {
    for (std::size_t i = 0; i < n; ++i) {
      left[i] += inputs[input_left][i];
      right[i] += inputs[input_right][i];
    }
  }

  const std::uint32_t bypass = control.bypass_mask.load(std::memory_order_relaxed);
  for (std::size_t k = 0; k < effects.size(); ++k) {
    if (bypass & (1u << k)) continue;
    plugin::AudioProcessor& effect = effects[k];
    // The effect reads the lane and its output is copied back over it, so the next effect hears
    // the result. An effect without an output bus leaves nothing to copy.
    effect.process({}, n, plugin::Stereo{{left, n}, {right, n}});
    if (effect.output_buses() == 0) continue;
    const plugin::Stereo out = effect.output(0);
    const std::uint64_t replaced = copy_finite(out.left, left, n) + copy_finite(out.right, right, n);
    // Slot 0 belongs to the instrument, so effect k counts in slot k + 1.
    if (replaced > 0) add(control.bad_samples[k + 1], replaced);
  }

  // Measured after the effects and kept across chunks, so a ringing effect tail counts as sound
  // for settle.
  peak = std::max({peak, bus_peak, largest_magnitude({left, n}, n), largest_magnitude({right, n}, n)});
  time_ns += nanos_now() - started;
}

void Strip::settle(ControlBlock& control, std::size_t frames, std::uint64_t hold, std::uint64_t tail_cap) {
  if (active) {
    if (peak < AUDIBLE_GAIN && events.empty() && held_total == 0) {
      // Stops at the maximum, since a wrapped count would make a long silence look like a new one.
      silence = silence > std::numeric_limits<std::uint64_t>::max() - frames ? std::numeric_limits<std::uint64_t>::max()
                                                                             : silence + frames;
    } else {
      silence = 0;
    }
    std::uint32_t tail = effects.max_tail();
    if (instrument) tail = std::max(tail, instrument->tail_samples());
    // A strip with an input or an endless tail can sound without any event, and only an event
    // clears the sleep flag in prepare, so it must not sleep.
    if (tail == plugin::TAIL_FOREVER || has_input()) {
      asleep = false;
    } else {
      // With a tail of 48000, a cap of 96000 and a hold of 24000 the strip sleeps after 72000
      // silent frames, at 512 per block in the 141st. A tail of 500000 is cut to the cap and gives
      // 120000.
      asleep = silence >= std::min<std::uint64_t>(tail, tail_cap) + hold;
    }
  }
  previous_time_ns = time_ns;
  const std::uint32_t time = static_cast<std::uint32_t>(std::min<std::uint64_t>(time_ns, 0xFFFFFFFFu));
  control.time.store(time, std::memory_order_relaxed);
  raise_to(control.time_peak, time);
  const StripState state = silenced ? StripState::Silenced : asleep ? StripState::Asleep : StripState::Running;
  control.state.store(static_cast<std::uint32_t>(state), std::memory_order_relaxed);
}

}  // namespace engine::audio
