#pragma once
// A session's engine played by the test: the engine's real render with no device, one buffer per block() call.

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "engine/render.h"
#include "host/session.h"

namespace kelvane::run::testing {

// The audio thread played by the test: each block() applies commands and renders one buffer.
class RenderEngine : public AudioEngine {
 public:
  RenderEngine(engine::audio::Render::Setup setup, bool& stopped)
      : render_(std::move(setup)), buffer_(256 * 2), stopped_(stopped) {}
  std::uint32_t output_channels() const override { return 2; }
  void stop() override { stopped_ = true; }
  std::string last_stream_error() const override { return {}; }

  // Renders one buffer; answers its peak.
  float block() {
    render_.render(std::span<float>(buffer_));
    float peak = 0.0f;
    for (float x : buffer_) peak = std::max(peak, std::abs(x));
    return peak;
  }

 private:
  engine::audio::Render render_;
  std::vector<float> buffer_;
  bool& stopped_;  // kept by the starter: the engine goes with its session
};

// Starts RenderEngines in place of a device and remembers the last one and what it was asked.
struct RenderStarter {
  RenderEngine* engine = nullptr;
  bool stopped = false;
  float master_db = 0.0f;
  StartedEngine::Input input = StartedEngine::Input::Off;

  // The starter; it refers to this object, which must outlive the sessions it starts.
  EngineStarter starter() {
    return [this](EngineRequest request) -> common::Result<StartedEngine> {
      master_db = request.master_db;
      StartedEngine started;
      started.stats = std::make_shared<engine::audio::EngineStats>();
      engine::audio::EngineRings rings;
      started.commands = rings.commands;
      started.garbage = rings.garbage;
      engine::audio::Render::Setup setup;
      setup.stats = started.stats;
      setup.rings = rings;
      setup.midi = std::move(request.queues);
      setup.midi_stats = request.midi_stats;
      setup.routes = std::move(request.routes);
      auto render = std::make_unique<RenderEngine>(std::move(setup), stopped);
      engine = render.get();
      started.engine = std::move(render);
      started.host = "JACK";
      started.device = "Test";
      started.buffer = 256;
      started.input = input;
      started.input_text = "in 1-2";
      return started;
    };
  }
};

}  // namespace kelvane::run::testing
