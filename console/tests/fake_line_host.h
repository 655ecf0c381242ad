/*
 * Gives the console tests a host whose state is made of plain public fields that a test fills
 * beforehand and reads afterwards. Stats, transport and project are handed out by reference, so
 * whatever a command writes lands directly in those fields. Plug-in operations load nothing: they
 * go through record, which logs the call as text and can answer with one prepared failure. A few
 * of them also update the slot, so that a later question about its title or effects gets a
 * matching answer.
 */
#pragma once
// A host for line-command tests: real mixer block, transport and project; plug-in operations recorded.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/line_commands.h"
#include "host/log.h"
#include "host/tests/said.h"

namespace kelvane::run::testing {

struct FakeSlot {
  std::optional<std::string> instrument;
  std::vector<std::string> outputs;
  std::vector<std::string> effects;
  // Indexes into stats_block.lanes, the first for output 2: with {7, 9}, output 3 is lane 9.
  std::vector<std::size_t> lanes;
};

class FakeLineHost : public LineHost {
 public:
  engine::audio::EngineStats stats_block;
  engine::queue::MidiInStats midi_block;
  // Not owned and not tied to slots: a test that needs both a path and an instance sets both.
  std::array<engine::plugin::PluginInstance*, 16> instruments{};
  std::uint64_t released_count = 0;
  engine::queue::Transport transport_block{120.0};
  config::Config config;
  std::filesystem::path path = "/tmp/project/kelvane.config.json";
  std::uint32_t channels = 2;
  std::array<FakeSlot, 16> slots;
  std::vector<std::string> calls;
  // The open MIDI inputs a retry answers.
  std::vector<std::string> midi_inputs;
  // The next plug-in operation fails with this text.
  std::optional<std::string> fail;

  engine::audio::EngineStats& stats() override { return stats_block; }
  const engine::queue::MidiInStats& midi_stats() override { return midi_block; }
  engine::plugin::PluginInstance* instrument(std::size_t slot) override { return instruments[slot]; }
  std::uint64_t released() override { return released_count; }
  engine::queue::Transport& transport() override { return transport_block; }
  config::Config& project() override { return config; }
  const std::filesystem::path& project_path() override { return path; }
  std::uint32_t output_channels() override { return channels; }
  std::string slot_title(std::size_t slot) override {
    auto& s = slots[slot];
    // The title is the file name without folder and extension: "/p/My Synth.so" gives "My Synth".
    return s.instrument ? std::filesystem::path(*s.instrument).stem().string() : "—";
  }
  std::optional<std::string> instrument_path(std::size_t slot) override { return slots[slot].instrument; }
  std::vector<std::string> instrument_outputs(std::size_t slot) override { return slots[slot].outputs; }
  std::vector<std::string> effect_names(std::size_t slot) override { return slots[slot].effects; }
  std::vector<std::size_t> output_lanes(std::size_t slot) override { return slots[slot].lanes; }
  std::uint32_t total_latency() override { return 64; }

  common::Result<std::size_t> save_all() override {
    KV_TRY(record("save_all"));
    return std::size_t{3};
  }
  common::Status open_editor(std::size_t slot, std::optional<std::size_t> effect) override {
    return record(fmt::format("open_editor {} {}", slot, effect ? std::to_string(*effect) : "-"));
  }
  common::Status set_instrument(std::size_t slot, std::optional<std::string> p, bool restore) override {
    // A prepared failure returns here, so the slot keeps its old instrument.
    KV_TRY(record(fmt::format("set_instrument {} [{}] {}", slot, p.value_or("-"), restore)));
    slots[slot].instrument = p;
    return common::ok();
  }
  common::Status add_effect(std::size_t slot, const std::string& p, bool bypass, bool restore) override {
    KV_TRY(record(fmt::format("add_effect {} [{}] {} {}", slot, p, bypass, restore)));
    // Stores the title alone; the bypass flag appears in the call text but sets no bit in the
    // strip's mask.
    slots[slot].effects.push_back(std::filesystem::path(p).stem().string());
    return common::ok();
  }
  common::Status remove_effect(std::size_t slot, std::size_t effect) override {
    // The effect list keeps its entry, so a test can check the call but not a shorter list.
    return record(fmt::format("remove_effect {} {}", slot, effect));
  }
  common::Status assign_buses(std::size_t slot) override { return record(fmt::format("assign_buses {}", slot)); }
  common::Status update_pdc() override { return record("update_pdc"); }
  common::Status play_file(const std::string& p, bool loop) override {
    return record(fmt::format("play_file [{}] {}", p, loop));
  }
  // Returns no status, so it skips record and leaves a prepared failure waiting for the next
  // operation.
  void stop_file() override { calls.push_back("stop_file"); }
  std::vector<std::string> retry_midi_inputs() override {
    calls.push_back("retry_midi_inputs");
    return midi_inputs;
  }

 private:
  common::Status record(std::string call) {
    // Logged before the failure check, so calls also holds the operations that failed.
    calls.push_back(std::move(call));
    // The exchange empties fail: one failure, then success again.
    if (fail) return common::Error(*std::exchange(fail, std::nullopt));
    return common::ok();
  }
};

}  // namespace kelvane::run::testing
