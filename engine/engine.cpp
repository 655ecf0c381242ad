/*
 * Turns the chosen audio settings into a playing output stream, with an optional input stream
 * beside it. Engine::start gathers what the render needs (rings, block size, worker pool, input
 * ring) before building it, then moves the render into the device callback, so the output stream
 * keeps it alive. The returned Engine reaches the render through the shared stats and the two
 * rings. Failure on the output side ends the start, while a failing input is recorded in
 * input_status and playback goes on without it.
 */
#include "engine/engine.h"

#include <algorithm>

#include "engine/plugin.h"
#include "engine/pool.h"
#include "engine/render.h"

namespace engine::audio {
namespace {

using common::Error;
using common::Result;
using platform::audio::DataCallback;
using Format = platform::audio::SampleFormat;

// The callback holds a shared pointer to the render, so the render lives as long as the stream's
// callback does.
template <typename T>
platform::audio::OutputCallback render_callback(std::shared_ptr<Render> render) {
  return DataCallback<T>([render = std::move(render)](std::span<T> buffer) { render->render(buffer); });
}

}  // namespace

// A reported 8 gives 16, 480 stays 480 and 4096 gives 1024.
std::uint32_t block_size_for(std::optional<std::uint32_t> reported) {
  return reported ? std::clamp<std::uint32_t>(*reported, 16, plugin::MAX_BLOCK_SIZE) : plugin::MAX_BLOCK_SIZE;
}

Result<Engine> Engine::start(const backend::AudioSettings& settings, EngineSetup setup,
                             std::vector<queue::MidiReceiver> queues, std::shared_ptr<queue::MidiInStats> midi_stats,
                             const platform::audio::DeviceLayer& layer) {
  auto resolved = KV_TRY(backend::resolve(settings, layer));

  Engine engine;
  engine.stats = std::make_shared<EngineStats>();
  engine.stats->master_gain.store(master_gain_from_db(setup.master_db));
  engine.errors_ = std::make_shared<StreamErrorText>();
  // Captures the shared pointers and not the engine, because the local engine is moved out on
  // return while the streams keep calling this. Both streams get the same handler, so their errors
  // share one count and one text.
  auto on_error = [stats = engine.stats, errors = engine.errors_](std::string_view text) {
    add(stats->stream_errors, std::uint64_t{1});
    errors->record(text);
  };

  // The input opens ahead of the render because the render's set-up needs its ring and channel
  // count.
  std::optional<OpenedInput> input;
  if (setup.input) {
    auto opened = open_input(settings.host, resolved, engine.stats, on_error, layer);
    if (opened.ok()) {
      input = std::move(opened).value();
      engine.input_status = {InputState::Opened, input->description};
      engine.stats->input_channels.store(static_cast<std::uint32_t>(input->channels));
    } else {
      engine.input_status = {InputState::Failed, opened.error().chain()};
    }
  }

  EngineRings rings;
  engine.commands = rings.commands;
  engine.garbage = rings.garbage;

  const std::uint32_t block_size = block_size_for(resolved.reported.buffer_frames);
  plugin::BLOCK_SIZE.store(block_size);
  engine.stats->block_size.store(block_size);

  auto pool = std::make_unique<pool::Pool>(pool::Pool::default_workers());
  engine.stats->workers.store(static_cast<std::uint32_t>(pool->workers()));

  Render::Setup render_setup;
  render_setup.sample_rate = resolved.config.sample_rate;
  render_setup.channels = resolved.config.channels;
  // The render counts pairs from 1, so pair 0 becomes 1. UINT32_MAX is passed through, since
  // adding 1 would wrap it to 0.
  render_setup.master_pair = setup.master_pair == UINT32_MAX ? UINT32_MAX : setup.master_pair + 1;
  render_setup.chunk_size = block_size;
  render_setup.midi = std::move(queues);
  render_setup.midi_stats = std::move(midi_stats);
  render_setup.stats = engine.stats;
  render_setup.routes = std::move(setup.routes);
  render_setup.rings = rings;
  if (pool->workers() > 0) render_setup.pool = std::move(pool);
  if (input) {
    render_setup.input_channels = input->channels;
    render_setup.input = input->ring;
  }
  auto render = std::make_shared<Render>(std::move(render_setup));

  platform::audio::OutputCallback callback;
  switch (resolved.format) {
    case Format::I16: callback = render_callback<std::int16_t>(std::move(render)); break;
    case Format::I32: callback = render_callback<std::int32_t>(std::move(render)); break;
    case Format::F32: callback = render_callback<float>(std::move(render)); break;
    case Format::F64: callback = render_callback<double>(std::move(render)); break;
    default: return Error::format("неподдерживаемый формат сэмплов {}", resolved.format_name);
  }
  engine.output_ = KV_TRY(resolved.device->build_output_stream(resolved.config, std::move(callback), on_error));
  KV_TRY_CTX(engine.output_->play(), "не удалось запустить аудиопоток");

  // Started last, when the output already plays; a failure here resets the published channel count
  // to 0 and leaves the output running.
  if (input) {
    engine.input_ = std::move(input->stream);
    if (auto started = engine.input_->play(); !started.ok()) {
      engine.input_status = {InputState::Failed, "вход не запустился: " + started.error().chain()};
      engine.stats->input_channels.store(0);
    }
  }

  engine.host = resolved.host;
  engine.device = resolved.name;
  engine.format = resolved.format_name;
  engine.buffer = resolved.reported.buffer_frames;
  engine.sample_rate = resolved.config.sample_rate;
  engine.channels = resolved.config.channels;
  return engine;
}

// Moving each pointer into a local empties the member first, which makes a second call, or the
// destructor of a moved-from Engine, do nothing.
void Engine::stop() {
  if (auto output = std::move(output_)) {
    (void)output->pause();
    output.reset();
  }
  if (auto input = std::move(input_)) {
    (void)input->pause();
    input.reset();
  }
}

}  // namespace engine::audio
