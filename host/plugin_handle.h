#pragma once
// The main-thread handle of one loaded plug-in. Its processor belongs to the audio thread from the command that
// installs it until it comes back as garbage.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "engine/plugin.h"
#include "platform/editor_window.h"

namespace kelvane::run {

class PluginHandle {
 public:
  // The handle of a fresh load; known_latency is read now, before any state restore.
  PluginHandle(std::string path, std::unique_ptr<engine::plugin::PluginInstance> instance);
  PluginHandle(PluginHandle&& other) noexcept = default;
  PluginHandle& operator=(PluginHandle&& other) noexcept;
  // Closes the editor (and its window), then destroys the instance.
  ~PluginHandle();

  // Writes the plug-in's state file through a temporary file and a rename.
  common::Status save_state(const std::filesystem::path& file);

  // Shows and raises an open editor window, else opens the editor in a new window (or, for plug-ins that keep
  // their own window, asks the plug-in).
  common::Status open_editor(const std::string& title, const platform::EditorWindowMaker& make_window);

  // Closes an editor shown in a host window and destroys the window; without one, closes an editor that the
  // plug-in keeps in its own window.
  void close_editor();

  engine::plugin::PluginInstance& plugin() const { return *instance; }

  std::unique_ptr<platform::EditorWindow> editor;
  // The path exactly as it was given to the load.
  std::string path;
  // The failure status last reported, if any.
  std::optional<std::string> last_status;
  std::unique_ptr<engine::plugin::PluginInstance> instance;
  // Bad samples of this position last reported.
  std::uint64_t nan_seen = 0;
  std::uint32_t known_latency = 0;

 private:
  void release();
};

}  // namespace kelvane::run
