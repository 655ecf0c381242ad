/*
 * Applies a stored scene to the project and to the live mixer, whose atomic controls are written
 * while the engine plays, and words the message for it. Scenes are numbered from 0 in the code and
 * from 1 in the texts.
 */
#include "host/scenes.h"

#include <algorithm>

#include <fmt/format.h>

namespace kelvane::run {

common::Status put_scene(config::Config& config, engine::audio::EngineStats& stats, std::size_t n) {
  // The range test comes first, so that a number past the end is never used as an index.
  if (n >= config.scenes.size() || (config.scenes[n].layers.empty() && config.scenes[n].mixer.empty())) {
    return common::Error::format("сцена {} пустая — сначала сохраните её", n + 1);
  }
  const config::SceneConfig scene = config.scenes[n];
  // A scene without layers leaves the project's current ones in place.
  if (!scene.layers.empty()) config.layers = scene.layers;
  // With 4 stored mixes strips 0 to 3 change and the others keep their values.
  const std::size_t strips = std::min(scene.mixer.size(), engine::audio::STRIPS);
  for (std::size_t i = 0; i < strips; ++i) {
    const auto& mix = scene.mixer[i];
    auto& strip = stats.strips[i];
    // Relaxed order: each control stands alone, and a reader may see some strips changed before
    // others.
    strip.volume.store(std::clamp(mix.volume_db, config::kMinLevelDb, config::kMaxLevelDb), std::memory_order_relaxed);
    strip.pan.store(std::clamp(mix.pan, -1.0f, 1.0f), std::memory_order_relaxed);
    strip.mute.store(mix.mute ? 1 : 0, std::memory_order_relaxed);
    strip.solo.store(mix.solo ? 1 : 0, std::memory_order_relaxed);
  }
  stats.master_gain.store(engine::audio::master_gain_from_db(scene.master_db), std::memory_order_relaxed);
  config.master.volume_db = scene.master_db;
  config.scene = n;
  return common::ok();
}

std::string scene_message(const config::SceneConfig& scene, std::size_t n) {
  return fmt::format("Сцена {}{}", n + 1, scene.name.empty() ? std::string() : fmt::format(": {}", scene.name));
}

}  // namespace kelvane::run
