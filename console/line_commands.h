#pragma once
// Console line commands: splitting a typed line, targets, numbers, the help text and the interpreter.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "engine/plugin.h"
#include "engine/queue.h"
#include "engine/stats.h"
#include "project/config.h"

namespace kelvane::run {

// A parsed target argument: "N" a slot, "N.M" effect M of slot N, "N:B" separate output strip B of slot N.
// Numbers are 0-based: slot 0-15, effect 0-3, output index B - 1 (1-31).
struct Target {
  enum class Kind { Slot, Effect, Output };
  Kind kind = Kind::Slot;
  std::size_t slot = 0;
  std::size_t index = 0;
  bool operator==(const Target&) const = default;
};

common::Result<Target> parse_target(std::string_view arg);

// "Слот N", "Слот N, эффект M" or "Слот N, выход B".
std::string target_name(const Target& target);

// Trims white space, then drops every double quote at the start and every one at the end.
std::string_view unquote(std::string_view text);

// The twelve lines of the command help, without a final line feed.
const std::string& help_text();

// A line split into its command word (lower case), the argument text and the arguments.
struct SplitLine {
  std::string word;
  std::string_view rest;
  std::vector<std::string_view> args;
};
SplitLine split_line(std::string_view line);

// A decimal floating-point argument ("," taken as "."). A text that does not parse fails with `context` and
// "invalid float literal"; not-a-number and infinities fail too, so that nothing non-finite reaches the mix.
common::Result<double> parse_number(std::string_view arg, std::string_view context);

// An unsigned 32-bit decimal with an optional "+".
common::Result<std::uint32_t> parse_u32(std::string_view arg);

// What the console (line commands, mixer table, self-test) needs of the running host.
class LineHost {
 public:
  virtual ~LineHost() = default;

  virtual engine::audio::EngineStats& stats() = 0;
  virtual const engine::queue::MidiInStats& midi_stats() = 0;
  virtual engine::queue::Transport& transport() = 0;
  virtual config::Config& project() = 0;
  virtual const std::filesystem::path& project_path() = 0;
  // Output channels of the audio device.
  virtual std::uint32_t output_channels() = 0;

  virtual std::string slot_title(std::size_t slot) = 0;
  // The path of the slot's instrument; none when the slot holds none.
  virtual std::optional<std::string> instrument_path(std::size_t slot) = 0;
  // The slot's instrument; null when the slot holds none.
  virtual engine::plugin::PluginInstance* instrument(std::size_t slot) = 0;
  // The instrument's output names, main output first; empty without an instrument.
  virtual std::vector<std::string> instrument_outputs(std::size_t slot) = 0;
  // The slot's effect names in chain order.
  virtual std::vector<std::string> effect_names(std::size_t slot) = 0;
  // The mixer lanes of the slot's separate outputs: entry k carries output k + 2.
  virtual std::vector<std::size_t> output_lanes(std::size_t slot) = 0;
  virtual std::uint32_t total_latency() = 0;
  // Processors released on the main thread after they came back from the audio thread.
  virtual std::uint64_t released() = 0;

  // Number of plug-in states written.
  virtual common::Result<std::size_t> save_all() = 0;
  // The editor of the slot's instrument, or of one of its effects.
  virtual common::Status open_editor(std::size_t slot, std::optional<std::size_t> effect) = 0;
  // Loads (or, without a path, removes) the slot's instrument.
  virtual common::Status set_instrument(std::size_t slot, std::optional<std::string> path, bool restore) = 0;
  virtual common::Status add_effect(std::size_t slot, const std::string& path, bool bypass, bool restore) = 0;
  virtual common::Status remove_effect(std::size_t slot, std::size_t effect) = 0;
  virtual common::Status assign_buses(std::size_t slot) = 0;
  virtual common::Status update_pdc() = 0;
  virtual common::Status play_file(const std::string& path, bool loop) = 0;
  virtual void stop_file() = 0;
  // Tries the MIDI input ports again at once, those that refused too; answers the names of the open ones.
  virtual std::vector<std::string> retry_midi_inputs() = 0;
};

// The control block a target addresses: the slot's strip for a slot or an effect, the lane of a separate output.
common::Result<engine::audio::ControlBlock*> strip_of(LineHost& host, const Target& target);

// The project's record of a slot, lengthening the slot list when needed.
config::SlotConfig& slot_cfg(config::Config& project, std::size_t slot);

// Interprets one line: true to go on, false to quit, or the error to print.
common::Result<bool> handle_line(LineHost& host, std::string_view line);

}  // namespace kelvane::run
