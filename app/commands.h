#pragma once
// The command table's handlers: each takes the arguments after its command word. One file each in app/commands/.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/options.h"
#include "common/result.h"

namespace kelvane {

using Args = std::span<const std::string>;

common::Status cmd_gui(Args args);
common::Status cmd_run(Args args);
common::Status cmd_midi(Args args);
common::Status cmd_devices(Args args);
common::Status cmd_sine(Args args);
common::Status cmd_demo_mid(Args args);
// Writes the demo MIDI file of `demo-mid` and says so.
common::Status write_demo_mid(const std::filesystem::path& path);
common::Status cmd_vst3_info(Args args);
common::Status cmd_vst2_info(Args args);
common::Status cmd_scan(Args args);
common::Status cmd_scan_one(Args args);
common::Status cmd_help(Args args);

// What the commands that use the audio device or the window check before they start: their options, and for the
// window whether its display answers. The dry run (entry.h) answers with these.
common::Status check_gui(Args args);
common::Status check_run(Args args);
common::Status check_sine(Args args);
// Whether the main window could open here; the error is the one opening it would give.
common::Status main_window_can_open();

// Opens the main window and returns when it closes.
common::Status main_window(const GuiOptions& options);
// Plays a project in the console until the user quits.
common::Status run_mode(const RunOptions& options);

}  // namespace kelvane
