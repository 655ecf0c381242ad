#include "host/tick.h"

#include <algorithm>

#include <fmt/format.h>

#include "host/log.h"
#include "host/session.h"

namespace kelvane::run {

void report_counters(SeenCounters& seen, const engine::audio::EngineStats& stats,
                     const engine::queue::MidiInStats& midi, const std::string& stream_error) {
  auto overloads = stats.overloads.load(std::memory_order_relaxed);
  if (overloads > seen.overloads) {
    log_event(Level::Warn, kRunTarget, "audio callback took longer than the buffer (possible dropout)",
              field("total", overloads));
    seen.overloads = overloads;
  }
  auto xruns = stats.late_callbacks.load(std::memory_order_relaxed);
  if (xruns > seen.xruns) {
    log_event(Level::Warn, kRunTarget, "the driver skipped audio buffers (xrun)", field("total", xruns));
    seen.xruns = xruns;
  }
  auto stream_errors = stats.stream_errors.load(std::memory_order_relaxed);
  if (stream_errors > seen.stream_errors) {
    log_event(Level::Error, kRunTarget, fmt::format("audio stream error: {}", stream_error), field("total", stream_errors));
    if (seen.stream_errors == 0)
      say(fmt::format("Ошибка аудиоустройства: {} — звук может прерываться или пропасть",
                      stream_error.empty() ? std::string("поток сообщил о сбое") : stream_error));
    seen.stream_errors = stream_errors;
  }
  auto dropped = midi.dropped.load(std::memory_order_relaxed);
  auto overflows = midi.dropped_critical.load(std::memory_order_relaxed);
  if (dropped != seen.dropped || overflows != seen.overflows) {
    log_event(Level::Error, kRunTarget, "MIDI queue overflow", field("dropped", dropped),
              field("dropped_critical", overflows));
    seen.dropped = dropped;
    seen.overflows = overflows;
  }
}

std::string channels_text(std::uint32_t mask) {
  std::string out;
  for (unsigned n = 0; n < 16; ++n) {
    if ((mask >> n & 1u) == 0) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(n + 1);
  }
  return out.empty() ? "—" : out;
}

void update_activity(ChannelActivity& activity, engine::queue::MidiInStats& midi, TickClock::time_point now) {
  auto channels = midi.channels.exchange(0, std::memory_order_relaxed);
  if (channels != 0) {
    activity.recent |= channels;
    activity.last_activity = now;
  } else if (now - activity.last_activity > ChannelActivity::HOLD) {
    activity.recent = 0;
  }
}

namespace {

void report_failure(const std::string& name, const std::string& text) {
  log_event(Level::Error, kRunTarget, fmt::format("MIDI input failed: {}", text), field("port", name));
  say(fmt::format("MIDI-вход {} не открылся: {}", name, text));
}

}  // namespace

bool rescan_ports(midi::MidiInputs& inputs, const std::vector<std::string>& names, engine::audio::EngineStats& stats,
                  RetryRefused retry) {
  bool changed = false;
  auto present = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  // Lost ports, in connection order: gone from the list, or gone and back under the same name, which leaves our
  // connection to the port that went.
  for (std::size_t i = 0; i < inputs.connections().size();) {
    std::string name = inputs.connections()[i].name;
    if (present(name) && inputs.live(i)) {
      ++i;
      continue;
    }
    inputs.disconnect(i);
    for (auto& word : midi::KEYS_DOWN) word.store(0, std::memory_order_relaxed);
    log_event(Level::Warn, kRunTarget, "MIDI input lost, releasing notes", field("port", name));
    say(fmt::format("MIDI-вход отключён: {} — все ноты погашены", name));
    // The keyboard can no longer bring its wheel back: the release centres it wherever it was bent.
    stats.centre_wheels.store(true, std::memory_order_relaxed);
    stats.release_all.store(true, std::memory_order_release);
    changed = true;
  }
  // Ports that refused at an earlier rescan: told once, as gone when they have left since.
  for (const auto& failure : inputs.review_refusals(names)) {
    report_failure(failure.name, failure.error);
    changed = true;
  }
  // New ports, in device order; a name already open (or opened just now) is not opened twice. One that refused is
  // tried again only when asked to.
  for (const auto& name : names) {
    const auto& open = inputs.connections();
    bool connected = std::any_of(open.begin(), open.end(), [&](const auto& c) { return c.name == name; });
    if (connected || !inputs.wants(name) || (retry == RetryRefused::NO && inputs.refused(name))) continue;
    auto status = inputs.connect(name);
    if (status.ok()) {
      log_event(Level::Info, kRunTarget, "MIDI input opened", field("port", name));
      say(fmt::format("MIDI-вход открыт: {}", name));
      changed = true;
    } else if (!inputs.refused(name)) {
      report_failure(name, status.error().chain());
      changed = true;
    }
    // A refusal is quiet: told at a later rescan, once it is clear that the port stays, and then no more.
  }
  return changed;
}

std::vector<config::OpenPort> open_ports(const midi::MidiInputs& inputs) {
  std::vector<config::OpenPort> ports;
  for (const auto& c : inputs.connections()) ports.push_back({c.index, c.name});
  return ports;
}

}  // namespace kelvane::run

namespace kelvane::run {

namespace {

// Editor upkeep and main-thread service of one plug-in.
void service(PluginHandle& handle) {
  if (handle.editor) {
    if (!handle.editor->visible()) {
      handle.close_editor();
    } else {
      handle.plugin().idle();
      if (auto size = handle.plugin().take_resize_request()) handle.editor->set_client_size(platform::at_least_minimum(*size));
    }
  }
  handle.plugin().service();
}

void log_notices(PluginHandle& handle) {
  for (const auto& notice : handle.plugin().take_notices()) log_event(Level::Warn, kRunTarget, notice);
}

// A new failure status: true once per change; none clears it so that the next failure is new again.
std::optional<std::string> new_status(PluginHandle& handle) {
  auto status = handle.plugin().status();
  if (!status) {
    handle.last_status.reset();
    return std::nullopt;
  }
  if (handle.last_status == status) return std::nullopt;
  handle.last_status = status;
  return status;
}

// A rise of the bad-sample counter of this position, stored.
std::optional<std::uint64_t> new_bad_samples(PluginHandle& handle, const engine::audio::ControlBlock& block,
                                             std::size_t position) {
  if (position >= block.bad_samples.size()) return std::nullopt;
  auto total = block.bad_samples[position].load(std::memory_order_relaxed);
  if (total <= handle.nan_seen) return std::nullopt;
  handle.nan_seen = total;
  return total;
}

}  // namespace

void service_plugins(Host& host) {
  for (auto& slot : host.slots) {
    if (slot.instrument) service(*slot.instrument);
    for (auto& effect : slot.effects) service(effect);
  }
  for (auto& effect : host.master) service(effect);
}

bool editor_open(const Host& host) {
  auto shown = [](const PluginHandle& handle) { return handle.editor != nullptr; };
  for (const auto& slot : host.slots) {
    if ((slot.instrument && shown(*slot.instrument)) || std::any_of(slot.effects.begin(), slot.effects.end(), shown))
      return true;
  }
  return std::any_of(host.master.begin(), host.master.end(), shown);
}

void Session::tick() {
  service_plugins(*host);

  host->collect_garbage();

  if (auto v = host->scene_request->exchange(0); v > 0) {
    auto applied = host->apply_scene(v - 1);
    if (!applied.ok()) say(fmt::format("Сцена {}: {}", v, applied.error().chain()));
  }

  if (playback.take_finished()) say("MIDI-файл доиграл");

  auto now = TickClock::now();
  // Every 2 s, and at once when the port layer saw a port come or go (which leaves the ports that refused to the
  // next of those, as a try may itself be news of a port).
  const bool ports_changed = inputs && inputs->ports_changed();
  if (now - last_refresh >= std::chrono::seconds(2)) {
    (void)refresh_ports();
  } else if (ports_changed) {
    (void)rescan(RetryRefused::NO);
  }

  if (now - last_report < std::chrono::milliseconds(500)) return;
  last_report = now;
  report_plugins();
  report_counters(seen, *host->stats, *host->midi_stats, engine ? engine->last_stream_error() : std::string());
  update_activity(activity, *host->midi_stats, now);
}

void Session::report_plugins() {
  auto& stats = *host->stats;
  bool latency_changed = false;
  for (std::size_t i = 0; i < SLOTS; ++i) {
    auto& slot = host->slots[i];
    if (!slot.instrument && slot.effects.empty()) continue;
    auto s = i + 1;
    auto title = host->slot_title(i);
    auto report = [&](PluginHandle& handle, std::size_t position) {
      log_notices(handle);
      auto name = handle.plugin().name();
      if (auto status = new_status(handle)) {
        log_event(Level::Warn, kRunTarget, *status, field("slot", s), field("plugin", name));
        say(fmt::format("Слот {} ({}): {} — остальные слоты играют; перезапуск: restart {} или кнопка в окне", s,
                        title, *status, s));
      }
      if (auto total = new_bad_samples(handle, stats.strips[i], position)) {
        log_event(Level::Warn, kRunTarget, "NaN/Inf replaced with silence", field("slot", s), field("plugin", name),
                  field("total", *total));
        say(fmt::format("Слот {} ({}): «{}» выдал NaN/Inf — заменено тишиной", s, title, name));
      }
      if (handle.plugin().take_latency_changed()) {
        handle.known_latency = handle.plugin().latency();
        latency_changed = true;
      }
    };
    if (slot.instrument) report(*slot.instrument, 0);
    for (std::size_t m = 0; m < slot.effects.size(); ++m) report(slot.effects[m], m + 1);
  }
  for (std::size_t m = 0; m < host->master.size(); ++m) {
    auto& handle = host->master[m];
    log_notices(handle);
    auto name = handle.plugin().name();
    if (auto status = new_status(handle)) {
      log_event(Level::Warn, kRunTarget, fmt::format("master effect: {}", *status), field("plugin", name));
      say(fmt::format("Мастер, эффект {} («{}»): {}", m + 1, name, *status));
    }
    if (new_bad_samples(handle, stats.master, m + 1))
      say(fmt::format("Мастер: «{}» выдал NaN/Inf — заменено тишиной", name));
  }
  if (latency_changed) (void)host->update_pdc();
}

}  // namespace kelvane::run
