#pragma once
// Creating a playing VST 3 instance from a module: class choice, component and controller, buses, MIDI controller
// assignments, processing objects, setup and activation.

#include <filesystem>
#include <memory>

#include "common/result.h"
#include "engine/plugin.h"
#include "engine/queue.h"
#include "platform/editor_window.h"
#include "vst3host/plug_frame.h"

namespace vst3host::instance {

// The instance and processor of the module's chosen class at the sample rate, prepared for
// engine::plugin::BLOCK_SIZE frames, with the shared transport for its time information. The editor's window is
// sized through `sizer` when the plug-in asks.
common::Result<engine::plugin::LoadedPlugin> create(const std::filesystem::path& path, double sample_rate,
                                                    std::shared_ptr<engine::queue::Transport> transport,
                                                    PlugFrame::WindowSizer sizer = platform::set_client_size);

}  // namespace vst3host::instance
