#pragma once
// Scenes: a stored set of layers, strip mixer values and master level, applied while everything plays.

#include <cstddef>

#include "common/result.h"
#include "engine/stats.h"
#include "project/config.h"

namespace kelvane::run {

// Puts scene n into the project and the live mixer: its layers (when it has any), its first 16 strip mixes
// (levels and pans clamped), the master gain and level, and the project's current scene. A missing or empty
// scene fails with "сцена {} пустая — сначала сохраните её" and changes nothing.
common::Status put_scene(config::Config& config, engine::audio::EngineStats& stats, std::size_t n);

// "Сцена {}{}": the scene's number, then ": " and its name when it has one.
std::string scene_message(const config::SceneConfig& scene, std::size_t n);

}  // namespace kelvane::run
