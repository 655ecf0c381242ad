#pragma once
// The bridge's main thread: the loaded plug-in with its editor window and audio thread, and the six commands.

#include <chrono>
#include <memory>
#include <optional>

#include "common/result.h"
#include "engine/plugin.h"
#include "platform/editor_window.h"
#include "ostrel/audio.h"
#include "vst2host/bridge/protocol.h"

namespace ostrel {

using platform::EditorWindow;
using platform::EditorWindowMaker;

// One loaded plug-in. Dropping it closes the editor and destroys its window, stops and joins the audio thread
// (which releases the processor), then releases the instance.
struct Loaded {
  Loaded(std::unique_ptr<engine::plugin::PluginInstance> instance, std::optional<AudioThread> audio)
      : instance(std::move(instance)), audio(std::move(audio)) {}
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  ~Loaded();

  // Closes the editor and destroys its window, when there is one.
  void close_editor();

  std::unique_ptr<EditorWindow> editor;
  std::unique_ptr<engine::plugin::PluginInstance> instance;
  std::optional<AudioThread> audio;
};

// What the main thread holds for the program's life.
struct State {
  explicit State(EditorWindowMaker make_window) : make_window(std::move(make_window)) {}

  EditorWindowMaker make_window;
  std::unique_ptr<Loaded> current;
  std::chrono::steady_clock::time_point last_service = std::chrono::steady_clock::now();
};

// Runs one request on the main thread: the filled reply, or the error for the reply. A failed request changes
// nothing (a load's block size excepted).
common::Result<vst2host::bridge::Reply> handle(State& state, const vst2host::bridge::Request& request);

// Editor upkeep, at most every 33 ms: idles a visible editor and applies its size request; closes the editor
// and destroys the window once the user has hidden it.
void service_editor(State& state, std::chrono::steady_clock::time_point now);

// The block size a load asks for: 0 gives 1024, others are clamped to 16..1024.
std::uint32_t block_size_for(std::uint32_t max_block);

}  // namespace ostrel
