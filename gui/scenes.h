#pragma once
// The Scenes tab's operations on the host's project: eight scenes shown, their status, storing the live layers and
// mix into one, and the program-change channel.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/host.h"

namespace kelvane::run::gui {

inline constexpr std::size_t kShownScenes = 8;

// Appends empty scenes until the project has `count`.
void lengthen_scenes(config::Config& project, std::size_t count);

// A scene with layers or mixer values.
bool has_content(const config::SceneConfig& scene);
// "слоёв {}" for a scene with content, else "пусто".
std::string scene_status(const config::SceneConfig& scene);

// Stores the layers in force, the live strips and the master level into scene `index` (0-based), keeping its
// name; makes it current and says so.
void store_scene(Host& host, std::size_t index);

// "выкл" or the channel.
std::string scene_channel_text(std::optional<std::uint8_t> channel);

}  // namespace kelvane::run::gui
