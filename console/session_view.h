/*
 * Implements LineHost by passing each call to a Session: mostly to its host, file playback to its
 * playback part, and the channel count to its engine. The view keeps a reference and no data of
 * its own, so answers follow the session as it changes, and the Session has to outlive it. Slot
 * numbers index the host's slots from 0, and the caller has to keep them in range.
 */
#pragma once
// The console's view of a running session: what line commands, the mixer table and the self-test act on.

#include "console/line_commands.h"
#include "host/session.h"

namespace kelvane::run {

class SessionView final : public LineHost {
 public:
  explicit SessionView(Session& session) : s_(session) {}

  // Hands out the live object, not a copy: the self-test sets `release_all` through this
  // reference.
  engine::audio::EngineStats& stats() override { return *s_.host->stats; }
  const engine::queue::MidiInStats& midi_stats() override { return *s_.host->midi_stats; }
  engine::queue::Transport& transport() override { return *s_.host->transport; }
  config::Config& project() override { return s_.host->config; }
  const std::filesystem::path& project_path() override { return s_.host->config_path; }
  // Without an engine the answer is 0 channels, so callers must not divide by it unchecked.
  std::uint32_t output_channels() override { return s_.engine ? s_.engine->output_channels() : 0; }
  std::string slot_title(std::size_t slot) override { return s_.host->slot_title(slot); }
  // Returns a copy, which stays valid when the slot changes; the self-test passes it straight back
  // to `set_instrument`.
  std::optional<std::string> instrument_path(std::size_t slot) override {
    const auto& instrument = s_.host->slots[slot].instrument;
    if (!instrument) return std::nullopt;
    return instrument->path;
  }
  // A borrowed pointer, null for an empty slot. Fetch it again after `set_instrument` instead of
  // keeping it.
  engine::plugin::PluginInstance* instrument(std::size_t slot) override {
    auto& instrument = s_.host->slots[slot].instrument;
    return instrument ? &instrument->plugin() : nullptr;
  }
  std::vector<std::string> instrument_outputs(std::size_t slot) override { return s_.host->slots[slot].bus_names; }
  // The position in the list is the effect's index, and the self-test pairs it with the bypass bit
  // of the same number.
  std::vector<std::string> effect_names(std::size_t slot) override {
    std::vector<std::string> names;
    for (auto& effect : s_.host->slots[slot].effects) names.push_back(effect.plugin().name());
    return names;
  }
  std::vector<std::size_t> output_lanes(std::size_t slot) override { return s_.host->slots[slot].lanes; }
  std::uint32_t total_latency() override { return s_.host->total_latency(); }
  std::uint64_t released() override { return s_.host->released; }
  common::Result<std::size_t> save_all() override { return s_.host->save_all(); }
  common::Status open_editor(std::size_t slot, std::optional<std::size_t> effect) override {
    return s_.host->open_editor(slot, effect);
  }
  common::Status set_instrument(std::size_t slot, std::optional<std::string> path, bool restore) override {
    return s_.host->set_instrument(slot, path, restore);
  }
  common::Status add_effect(std::size_t slot, const std::string& path, bool bypass, bool restore) override {
    return s_.host->add_effect(slot, path, bypass, restore);
  }
  common::Status remove_effect(std::size_t slot, std::size_t effect) override {
    return s_.host->remove_effect(slot, effect);
  }
  common::Status assign_buses(std::size_t slot) override { return s_.host->assign_buses(slot); }
  common::Status update_pdc() override { return s_.host->update_pdc(); }
  common::Status play_file(const std::string& path, bool loop) override { return s_.playback.play_file(path, loop); }
  void stop_file() override { s_.playback.stop_file(); }
  // The ports are listed after the retry and whatever its outcome, so the names are those of all
  // inputs the host now holds, not just new ones.
  std::vector<std::string> retry_midi_inputs() override {
    (void)s_.retry_ports();
    std::vector<std::string> names;
    for (const auto& port : s_.host->input_ports) names.push_back(port.name);
    return names;
  }

 private:
  Session& s_;
};

}  // namespace kelvane::run
