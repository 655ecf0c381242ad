// The meter refresh: the engine's shared cells taken with exchanges and decayed per refresh, not per frame.

#include <algorithm>
#include <cmath>

#include "engine/queue.h"
#include "gui/app.h"

namespace kelvane::run::gui {
namespace {

using namespace std::chrono_literals;

constexpr auto kMeterPeriod = 50ms;

// The new peak, or the old one decayed when that is higher; a decay that is not a number gives way.
float decayed(float fresh, float old, float factor) {
  const float kept = factor * old;
  if (std::isnan(kept)) return fresh;
  return std::max(fresh, kept);
}

std::pair<float, float> decayed(std::atomic<float>& left, std::atomic<float>& right, std::pair<float, float> old) {
  const float l = engine::audio::take(left);
  const float r = engine::audio::take(right);
  return {decayed(l, old.first, 0.8f), decayed(r, old.second, 0.8f)};
}

}  // namespace

void refresh_meters(App& app, engine::audio::EngineStats& stats, Clock::time_point now) {
  const auto passed = now > app.meters_at ? now - app.meters_at : Clock::duration::zero();
  if (passed < kMeterPeriod) return;
  app.meters_at = now;
  for (std::size_t i = 0; i < app.strip_peaks.size(); ++i) {
    auto& strip = stats.strips[i];
    app.strip_peaks[i] = decayed(strip.peak_left, strip.peak_right, app.strip_peaks[i]);
  }
  app.master_peak = decayed(stats.master_peak_left, stats.master_peak_right, app.master_peak);
  app.limiter_gain = engine::audio::take(stats.limiter_min_gain, 1.0f);
  for (std::size_t i = 0; i < app.strip_time.size(); ++i) {
    const float micros = static_cast<float>(engine::audio::take(stats.strips[i].time_peak)) / 1000.0f;
    app.strip_time[i] = decayed(micros, app.strip_time[i], 0.95f);
  }
  app.dsp_peak = decayed(static_cast<float>(engine::audio::take(stats.dsp_load_peak)), app.dsp_peak, 0.97f);
  const std::uint32_t active = midi::CHANNEL_ACTIVITY.exchange(0, std::memory_order_relaxed);
  for (std::size_t n = 0; n < app.channel_lights.size(); ++n) {
    app.channel_lights[n] = (active >> n) & 1u ? 1.0f : std::max(app.channel_lights[n] - 0.12f, 0.0f);
  }
}

}  // namespace kelvane::run::gui
