#include "engine/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "engine/clock.h"
#include "engine/denormals.h"
#include "platform/audio_device.h"

namespace engine::audio {
namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Sample offset of a message stamped `t` in a block that started at `start` and lasts `duration` µs. Stamps from
// the device's own frame times (`nearest`) are rounded to the nearest frame: whole microseconds carry a frame's
// time only to within one.
std::uint32_t offset_in_block(std::uint64_t t, std::uint64_t start, std::uint64_t duration, std::size_t frames,
                              bool nearest) {
  if (t <= start) return 0;
  const std::uint64_t since = t - start;
  const std::uint64_t product = since > U64_MAX / frames ? U64_MAX : since * frames;
  const std::uint64_t rounded = nearest && product <= U64_MAX - duration / 2 ? product + duration / 2 : product;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded / duration, frames - 1));
}

// `count` strips or lanes whose delay lines lie one after the other in `memory`.
template <typename T>
std::vector<T> with_delay_lines(std::span<float> memory, std::size_t count) {
  std::vector<T> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) items.emplace_back(memory.subspan(i * LANE_DELAY_MEMORY, LANE_DELAY_MEMORY));
  return items;
}

}  // namespace

Render::Render(Setup setup)
    : sample_rate_(setup.sample_rate > 0.0 ? setup.sample_rate : 48000.0),
      channels_(setup.channels),
      chunk_size_(std::clamp<std::size_t>(setup.chunk_size, 1, plugin::MAX_BLOCK_SIZE)),
      midi_(std::move(setup.midi)),
      midi_stats_(std::move(setup.midi_stats)),
      stats_(setup.stats ? std::move(setup.stats) : std::make_shared<EngineStats>()),
      delay_memory_((STRIPS + LANES) * LANE_DELAY_MEMORY * sizeof(float)),
      strips_(with_delay_lines<Strip>(delay_memory_.as<float>(), STRIPS)),
      lanes_(with_delay_lines<Lane>(delay_memory_.as<float>().subspan(STRIPS * LANE_DELAY_MEMORY), LANES)),
      device_(setup.channels, std::vector<float>(WORK_SAMPLES, 0.0f)),
      master_(stats_->master_gain.load(), sample_rate_),
      input_channels_(std::min(setup.input_channels, MAX_INPUT_CHANNELS)),
      input_(std::move(setup.input)),
      input_buffers_(input_ ? input_channels_ : 0, std::vector<float>(WORK_SAMPLES, 0.0f)),
      pool_(std::move(setup.pool)),
      routes_(setup.routes ? std::move(setup.routes) : std::make_unique<router::RouteList>()),
      commands_(std::move(setup.rings.commands)),
      garbage_(std::move(setup.rings.garbage)),
      hold_(static_cast<std::uint64_t>(sample_rate_)),
      tail_cap_(static_cast<std::uint64_t>(30.0 * sample_rate_)),
      gain_smoothing_(smoothing(0.015, sample_rate_)),
      level_average_(smoothing(0.3, sample_rate_)) {
  const std::uint32_t pair = std::max<std::uint32_t>(setup.master_pair, 1);
  const std::size_t highest = channels_ >= 2 ? channels_ - 2 : 0;
  master_first_ = std::min<std::size_t>(2 * (static_cast<std::size_t>(pair) - 1), highest);
  for (auto& channel : device_) device_ptrs_.push_back(channel.data());
  for (auto& channel : input_buffers_) input_ptrs_.push_back(channel.data());
  stats_->workers.store(pool_ ? static_cast<std::uint32_t>(pool_->workers()) : 0, std::memory_order_relaxed);
}

Render::~Render() = default;

void Render::render(std::span<double> buffer) { render_buffer(buffer); }
void Render::render(std::span<float> buffer) { render_buffer(buffer); }
void Render::render(std::span<std::int32_t> buffer) { render_buffer(buffer); }
void Render::render(std::span<std::int16_t> buffer) { render_buffer(buffer); }

void Render::deliver(std::size_t strip, const event::BlockEvent& e) {
  if (strip < STRIPS) append_event(strips_[strip].events, e, *stats_);
}

void Render::deliver_played(std::size_t strip, const event::BlockEvent& e) {
  if (strip < STRIPS && strips_[strip].keeps_voices && event::is_voice_select(e.status, e.data1)) return;
  deliver(strip, e);
}

void Render::take_midi(std::size_t frames, std::uint64_t block_start, std::uint64_t block_duration) {
  auto route_sink = [this](std::size_t strip, event::BlockEvent e) { deliver(strip, e); };
  auto file_sink = [this](std::size_t strip, event::BlockEvent e) { deliver_played(strip, e); };
  // A message due after this block waits for the next one, where it lands at its own frame; this keeps the latency
  // constant when a MIDI client runs in the same device cycle as the render, before or after it. A stamp more than
  // two blocks ahead does not stop the queue: it is taken now, at the last frame.
  const std::uint64_t block_end = block_start + block_duration;
  const bool device_timed = platform::audio::slice_time_us() != 0;
  const std::uint64_t next_end = block_end + 2 * block_duration;
  for (queue::MidiReceiver& queue : midi_) {
    while (const event::TimedMidi* item = queue.peek()) {
      if (item->time >= block_end && item->time < next_end) break;
      const std::uint32_t offset = offset_in_block(item->time, block_start, block_duration, frames, device_timed);
      event::MidiMessage m = item->message;
      queue.drop();
      if (note_source_) {
        std::uint32_t message = event::pack(m);
        if (note_source_->midi_in_at(m.port, message, offset)) continue;
        m = {m.port, event::packed_status(message), event::packed_data1(message), event::packed_data2(message)};
      }
      if (m.port == queue::FILE_PORT) {
        router_.route(*routes_, m, offset, file_sink);
      } else {
        router_.route(*routes_, m, offset, route_sink);
      }
    }
  }
  if (note_source_) {
    auto source_sink = [this, frames](std::size_t strip, event::BlockEvent e) {
      if (e.offset < frames) deliver_played(strip, e);
    };
    note_source_->render(frames, sample_rate_, source_sink);
  }
}

bool Render::any_solo() const {
  for (const ControlBlock& c : stats_->strips) {
    if (c.solo.load(std::memory_order_relaxed) != 0) return true;
  }
  for (std::size_t lane = 0; lane < LANES; ++lane) {
    if (lane_in_use_[lane] && stats_->lanes[lane].solo.load(std::memory_order_relaxed) != 0) return true;
  }
  return false;
}

void Render::prepare_strips(std::size_t frames, bool release_all, const router::Router::Trail::Places& centred,
                            bool solo) {
  std::uint64_t reached = 0;
  std::uint32_t held = 0;
  for (std::size_t i = 0; i < STRIPS; ++i) {
    Strip& s = strips_[i];
    ControlBlock& control = stats_->strips[i];
    const bool audible = !s.has_anything() || slot_audible(s, control, stats_->lanes, lanes_, solo);
    reached += s.prepare(control, audible, release_all, frames, *stats_, centred[i]);
    held += s.held_total;
  }
  stats_->held_notes.store(held, std::memory_order_relaxed);
  add(stats_->routed_events, reached);

  // Active strips, heaviest (by last block's time) first; equal times keep slot order.
  active_count_ = 0;
  for (std::size_t i = 0; i < STRIPS; ++i) {
    if (!strips_[i].active) continue;
    std::size_t at = active_count_;
    while (at > 0 && strips_[active_[at - 1]].previous_time_ns < strips_[i].previous_time_ns) {
      active_[at] = active_[at - 1];
      --at;
    }
    active_[at] = static_cast<std::uint8_t>(i);
    ++active_count_;
  }
}

void Render::take_input(std::size_t frames) {
  if (!input_ || input_channels_ == 0) return;
  const std::size_t waiting = input_->size() / input_channels_;
  if (waiting <= 2 * frames) return;
  const std::size_t drop = (waiting - frames) * input_channels_;
  for (std::size_t i = 0; i < drop; ++i) input_->pop();
  add(stats_->input_samples_lost, static_cast<std::uint64_t>(drop));
}

void Render::input_chunk(std::size_t n) {
  if (!input_ || input_channels_ == 0) return;
  for (auto& channel : input_buffers_) std::fill_n(channel.begin(), n, 0.0f);
  const std::size_t available = std::min(input_->size() / input_channels_, n);
  for (std::size_t f = 0; f < available; ++f) {
    for (std::size_t c = 0; c < input_channels_; ++c) {
      const float x = input_->pop().value_or(0.0f);
      input_buffers_[c][f] = std::isfinite(x) ? x : 0.0f;
    }
  }
  for (std::size_t c = 0; c < input_channels_; ++c) {
    float peak = 0.0f;
    for (std::size_t f = 0; f < n; ++f) peak = std::max(peak, std::fabs(input_buffers_[c][f]));
    raise_to(stats_->input_peaks[c], peak);
  }
}

void Render::process_strips(std::size_t position, std::size_t n) {
  const std::span<const float* const> inputs(input_ptrs_);
  auto job = [&](std::size_t index, Strip& strip) {
    strip.process_chunk(stats_->strips[index], inputs, position, n);
  };
  const std::span<const std::uint8_t> active(active_.data(), active_count_);
  if (pool_) {
    pool_->for_each_mut(std::span<Strip>(strips_), active, job);
  } else {
    for (const std::uint8_t index : active) job(index, strips_[index]);
  }
}

void Render::finish_lanes(std::size_t n, bool solo) {
  const MixContext mix{master_.left.data(), master_.right.data(), device_ptrs_, n, gain_smoothing_,
                       &level_average_, solo};
  for (std::size_t i = 0; i < STRIPS; ++i) {
    Strip& s = strips_[i];
    ControlBlock& control = stats_->strips[i];
    if (s.instrument) {
      if (s.active) {
        std::uint64_t skipped = 0;
        const std::size_t buses = std::min(s.instrument->output_buses(), BUSES);
        for (std::size_t b = 0; b < buses; ++b) {
          const std::uint8_t lane = s.bus_map[b];
          if (lane >= LANES) continue;
          const plugin::Stereo out = s.instrument->output(b);
          const auto mix_in = [&](std::span<const float> from, float* to) {
            for (std::size_t f = 0; f < std::min(n, from.size()); ++f) {
              if (std::isfinite(from[f])) {
                to[f] += from[f];
              } else {
                ++skipped;
              }
            }
          };
          mix_in(out.left, lanes_[lane].left());
          mix_in(out.right, lanes_[lane].right());
        }
        if (skipped > 0) add(control.bad_samples[0], skipped);
      } else {
        s.lane.zero(n);
      }
      s.lane.finish(control, mix);
    } else if (!s.effects.empty() || s.has_input()) {
      if (!s.active) s.lane.zero(n);
      s.lane.finish(control, mix);
    }
  }
  for (std::size_t lane = 0; lane < LANES; ++lane) {
    if (lane_in_use_[lane]) lanes_[lane].finish(stats_->lanes[lane], mix);
  }
}

template <typename Sample>
void Render::render_buffer(std::span<Sample> buffer) {
  const std::uint64_t started = clock::now_us();
  // The device's own time for the buffer where it states one (JACK's cycle start): the MIDI inputs stamp messages
  // on the same cycle times, so a message lands at a fixed distance from its frame.
  const std::uint64_t device_time = platform::audio::slice_time_us();
  const std::uint64_t t0 = device_time != 0 ? clock::from_steady_us(device_time) : started;
  FlushDenormals flush;
  const std::size_t frames = channels_ > 0 ? buffer.size() / channels_ : 0;
  if (frames == 0) {
    std::fill(buffer.begin(), buffer.end(), Sample{});
    return;
  }

  if (pool_) {
    // The workers run as this thread does; those asleep since the last block start wake now, while this thread
    // does the serial part of the block.
    pool_->follow_caller();
    if (active_count_ > 1) pool_->wake_ahead(active_count_ - 1);
  }
  apply_commands();

  const std::uint64_t duration =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(frames) * 1'000'000.0 / sample_rate_));
  std::uint64_t block_start = t0 > duration ? t0 - duration : 0;
  std::uint64_t span = duration;
  if (has_previous_callback_ && t0 > previous_callback_us_) {
    const std::uint64_t gap = t0 - previous_callback_us_;
    if (gap > (U64_MAX / 4) || 4 * gap > 7 * duration) {
      add(stats_->late_callbacks, std::max<std::uint64_t>(gap / duration - 1, 1));
    }
    if (device_time != 0 && 2 * gap >= duration) {
      // Messages land by the device's own measure of the time since its previous buffer: its clock runs at its own
      // pace, and after a late callback (cycles the server missed) they are spread over the block in order instead
      // of piling up at its first frame, where a short note's on and off would meet and it would not sound.
      block_start = previous_callback_us_;
      span = gap;
    }
  }
  previous_callback_us_ = t0;
  has_previous_callback_ = true;

  for (Strip& s : strips_) {
    s.events.next_block();
    s.read_position = 0;
  }
  take_midi(frames, block_start, span);

  // A lost input raises centre_wheels before release_all: the release it comes with also centres the wheels.
  bool release_all = stats_->release_all.exchange(false, std::memory_order_acquire);
  const bool centre_wheels = release_all && stats_->centre_wheels.exchange(false, std::memory_order_relaxed);
  if (midi_stats_ && midi_stats_->overflow.exchange(0, std::memory_order_relaxed) != 0) release_all = true;
  router::Router::Trail::Places centred{};
  if (release_all) {
    if (centre_wheels) centred = router_.centre_wheels();
    router_.clear_held();
    if (note_source_) note_source_->release_keys(centre_wheels);
    for (auto& word : midi::KEYS_DOWN) word.store(0, std::memory_order_relaxed);
    add(stats_->releases_done, std::uint64_t{1});
  }

  const bool solo = any_solo();
  prepare_strips(frames, release_all, centred, solo);
  take_input(frames);

  const float target_gain = stats_->master_gain.load(std::memory_order_relaxed);
  const bool limiter_on = stats_->limiter_on.load(std::memory_order_relaxed);
  master_.start_block();
  std::uint64_t clipped = 0;

  const std::size_t helpers = active_count_ > 1 ? active_count_ - 1 : 0;
  std::chrono::steady_clock::time_point first_publication{};
  for (std::size_t position = 0; position < frames;) {
    const std::size_t n = std::min(frames - position, chunk_size_);
    if (pool_) {
      // What the workers wait for after this chunk: the next chunk at once, or after the last one the next block,
      // one period after this one's first publication (the workers it needed wake just before it).
      if (position == 0) first_publication = std::chrono::steady_clock::now();
      if (position + n < frames) {
        pool_->expect_at_once(helpers);
      } else {
        pool_->expect(first_publication + std::chrono::microseconds(duration), helpers);
      }
    }
    for (float* channel : device_ptrs_) std::fill_n(channel, n, 0.0f);
    std::fill_n(master_.left.begin(), n, 0.0f);
    std::fill_n(master_.right.begin(), n, 0.0f);
    for (std::size_t lane = 0; lane < LANES; ++lane) {
      if (lane_in_use_[lane]) lanes_[lane].zero(n);
    }
    input_chunk(n);
    process_strips(position, n);
    finish_lanes(n, solo);
    master_.process_chunk(stats_->master, n, target_gain, limiter_on, device_ptrs_, master_first_);

    Sample* out = buffer.data() + position * channels_;
    for (std::size_t f = 0; f < n; ++f) {
      for (std::size_t c = 0; c < channels_; ++c) {
        float x = device_ptrs_[c][f];
        if (clamp_sample(x)) ++clipped;
        out[f * channels_ + c] = to_device<Sample>(x);
      }
    }
    position += n;
  }
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(frames * channels_), buffer.end(), Sample{});

  for (std::size_t i = 0; i < STRIPS; ++i) strips_[i].settle(stats_->strips[i], frames, hold_, tail_cap_);

  add(stats_->blocks, std::uint64_t{1});
  add(stats_->frames, static_cast<std::uint64_t>(frames));
  if (clipped > 0) add(stats_->clipped_samples, clipped);
  master_.publish(*stats_);

  const std::uint64_t now = clock::now_us();
  const std::uint64_t elapsed = now > started ? now - started : 0;
  const std::uint64_t load = elapsed > U64_MAX / 1000 ? U64_MAX : elapsed * 1000 / duration;
  const std::uint32_t stored = static_cast<std::uint32_t>(std::min<std::uint64_t>(load, 0xFFFFFFFFu));
  stats_->dsp_load.store(stored, std::memory_order_relaxed);
  raise_to(stats_->dsp_load_peak, stored);
  if (load > 1000) add(stats_->overloads, std::uint64_t{1});
}

}  // namespace engine::audio
