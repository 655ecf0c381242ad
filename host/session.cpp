/*
 * Opens a project into a running session and closes it again. open() makes the MIDI queues, starts
 * the engine through the given starter and passes the results to start(), which builds the host,
 * loads the plug-ins and attaches the MIDI inputs. The engine comes first because the host works
 * through the links that its start returns. close() stops the MIDI sources, closes the editors and
 * stops the engine before it saves. Ports are rescanned in between, and a change sends the engine
 * new routes.
 */
#include "host/session.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "engine/engine.h"
#include "host/log.h"
#include "host/state_files.h"
#ifndef _WIN32
#include "host/new_project_state.h"
#endif
#include "midi/inputs.h"

namespace kelvane::run {

namespace {

namespace fs = std::filesystem;

double seconds_since(TickClock::time_point from) {
  return std::chrono::duration<double>(TickClock::now() - from).count();
}

// The project's mixer into the engine's strip controls and master.
void copy_mixer(const config::Config& project, engine::audio::EngineStats& stats, bool selftest) {
  // Project slots beyond the engine's strips have no controls and are passed over.
  for (std::size_t i = 0; i < std::min(project.slots.size(), engine::audio::STRIPS); ++i) {
    const auto& slot = project.slots[i];
    auto& strip = stats.strips[i];
    strip.volume.store(std::clamp(slot.volume_db, config::kMinLevelDb, config::kMaxLevelDb));
    strip.pan.store(std::clamp(slot.pan, -1.0f, 1.0f));
    strip.mute.store(slot.mute ? 1 : 0);
    strip.solo.store(slot.solo ? 1 : 0);
    // An output that names no pair stores 0.
    strip.output_pair.store(slot.output.pair().value_or(0));
    std::uint32_t mask = 0;
    // One bit for each effect, so the count stops at the 32 bits of the mask: with effects 0 and 2
    // bypassed the mask is 1 + 4 = 5. A shift by 32 or more would be undefined.
    for (std::size_t m = 0; m < std::min<std::size_t>(slot.effects.size(), 32); ++m) {
      if (slot.effects[m].bypass) mask |= 1u << m;
    }
    strip.bypass_mask.store(mask);
  }
  // A gain of 0.001 is -60 dB, the level that open() asks of the engine for a self-test.
  stats.master_gain.store(selftest ? 0.001f : engine::audio::master_gain_from_db(project.master.volume_db));
  stats.limiter_on.store(project.limiter);
}

// The engine playing on a device.
class DeviceEngine : public AudioEngine {
 public:
  explicit DeviceEngine(engine::audio::Engine engine) : engine_(std::move(engine)) {}
  std::uint32_t output_channels() const override { return engine_.channels; }
  void stop() override { engine_.stop(); }
  std::string last_stream_error() const override { return engine_.last_stream_error(); }

 private:
  engine::audio::Engine engine_;
};

}  // namespace

// The starter keeps a reference to `layer`, not a copy, so the layer must outlive the starter and
// any later call of it.
EngineStarter device_engine(const platform::audio::DeviceLayer& layer) {
  return [&layer](EngineRequest request) -> common::Result<StartedEngine> {
    engine::backend::AudioSettings settings{request.audio.host, request.audio.device, request.audio.sample_rate,
                                            request.audio.buffer_size};
    engine::audio::EngineSetup setup{std::move(request.routes), request.master_pair, request.master_db,
                                     request.input};
    auto engine =
        KV_TRY(engine::audio::Engine::start(settings, std::move(setup), std::move(request.queues), request.midi_stats,
                                            layer));
    StartedEngine started;
    switch (engine.input_status.state) {
      case engine::audio::InputState::Opened:
        started.input = StartedEngine::Input::Opened;
        break;
      case engine::audio::InputState::Failed:
        started.input = StartedEngine::Input::Failed;
        break;
      case engine::audio::InputState::Off:
        break;
    }
    started.input_text = engine.input_status.text;
    started.stats = engine.stats;
    started.commands = engine.commands;
    started.garbage = engine.garbage;
    started.host = engine.host;
    started.device = engine.device;
    started.sample_rate = engine.sample_rate;
    started.buffer = engine.buffer;
    started.channels = engine.channels;
    // Last, because the fields above are read from `engine` before it is moved into its wrapper.
    started.engine = std::make_unique<DeviceEngine>(std::move(engine));
    return started;
  };
}

// Reads the project and gets its state folder ready without touching the engine, so a project that
// cannot be read fails before any sound starts. Relative state folders are taken from the project
// file's folder.
common::Result<Prepared> prepare_project(const fs::path& path) {
  fs::path folder = path.parent_path();
  auto loaded = KV_TRY(config::load(path));
  if (loaded.created) say(fmt::format("Создан конфиг по умолчанию: {}", path.string()));
  Prepared prepared{std::move(loaded.config), path, {}};
  prepared.state_folder = folder / prepared.project.state_dir;
#ifndef _WIN32
  // The new project's instrument here is ZynAddSubFX.
  if (loaded.created) write_new_project_state(prepared.project, prepared.state_folder);
#endif
  if (loaded.legacy_state_file) {
    fs::path old_file = folder / *loaded.legacy_state_file;
    fs::path new_file = config::instrument_state_path(prepared.state_folder, 0);
    std::error_code ec;
    // Copies only where slot 1 has no state yet, so that a sound saved since is not overwritten at
    // the next start. The old file stays where it is.
    if (fs::exists(old_file, ec) && !fs::exists(new_file, ec)) {
      // Errors go into `ec` and not into an exception: a failed copy leaves the project to open
      // without the old sound.
      fs::create_directories(prepared.state_folder, ec);
      if (fs::copy_file(old_file, new_file, ec))
        say(fmt::format("Конфиг этапа 1 перенесён: инструмент стал слотом 1, звук из {}", old_file.string()));
    }
  }
  return prepared;
}

common::Result<std::unique_ptr<Session>> Session::open(const fs::path& path, bool selftest,
                                                       const EngineStarter& start_engine) {
  return open(KV_TRY(prepare_project(path)), selftest, start_engine);
}

// Starts the engine for a prepared project, reports what it opened and hands everything to
// start(). A starter that fails ends the call before a plug-in is loaded.
common::Result<std::unique_ptr<Session>> Session::open(Prepared prepared, bool selftest,
                                                       const EngineStarter& start_engine) {
  // The receivers go to the engine and the senders to the session, while both sides share the
  // stats.
  auto queues = engine::queue::make_midi_queues();
  // A reference into `prepared`, good only until `prepared` is moved into start() below.
  const auto& project = prepared.project;
  EngineRequest request;
  request.audio = project.audio;
  // No MIDI port is open yet, so the first routes are made for an empty port list; rescan() sends
  // new ones once ports are found.
  request.routes = std::make_unique<router::RouteList>(project.routes({}));
  // The project counts output pairs from 1 and the engine from 0: pair 3 becomes 2, and 0 or less
  // falls back to the first pair.
  request.master_pair = project.master.output_pair > 0 ? static_cast<std::uint32_t>(project.master.output_pair - 1) : 0;
  request.master_db = selftest ? -60.0f : project.master.volume_db;
  request.input = project.audio.input;
  request.queues = std::move(queues.receivers);
  request.midi_stats = queues.stats;
  auto started = KV_TRY(start_engine(std::move(request)));

  switch (started.input) {
    case StartedEngine::Input::Opened:
      log_event(Level::Info, kRunTarget, "audio input opened", field("input", started.input_text));
      say(fmt::format("Вход: {}", started.input_text));
      break;
    // A failed input is only a warning, since the instruments can play without it.
    case StartedEngine::Input::Failed:
      log_event(Level::Warn, kRunTarget, fmt::format("audio input not opened: {}", started.input_text));
      say(fmt::format("Вход (микрофон) не открылся: {} — инструменты играют как обычно", started.input_text));
      break;
    case StartedEngine::Input::Off:
      break;
  }
  const std::string buffer = engine::backend::buffer_text(started.buffer, started.sample_rate);
  say(fmt::format("Аудио: {} · {} · {} Гц · буфер {} · выходов {}", started.host, started.device,
                  started.sample_rate, buffer, started.channels));
  log_event(Level::Info, kRunTarget, "audio started", field("host", started.host), field("device", started.device),
            field("rate", started.sample_rate), field("buffer", buffer));

  // The transport and the scene request do not exist yet: start() makes them before the host takes
  // the links.
  EngineLinks links{started.stats, started.commands, started.garbage, queues.stats, nullptr, nullptr,
                    static_cast<double>(started.sample_rate)};
  auto session =
      start(std::move(prepared), selftest, std::move(links), std::move(started.engine), std::move(queues.senders));
  session->engine_info = {started.host, started.device, started.sample_rate, started.buffer};
  return session;
}

Session::Session(std::unique_ptr<Host> h, engine::queue::MidiSender file_sender)
    : host(std::move(h)), playback(std::move(file_sender)) {}

Session::~Session() = default;

// Builds the session around an engine that has already been started. The order matters: the mixer
// is copied before plug-ins are loaded, the host exists before load_plugins() uses it, and the
// ports are scanned last, when `inputs` is there to hold them.
std::unique_ptr<Session> Session::start(Prepared prepared, bool selftest, EngineLinks links,
                                        std::unique_ptr<AudioEngine> engine,
                                        std::vector<engine::queue::MidiSender> senders) {
  const auto& project = prepared.project;
  // A tempo outside the engine's range is pulled to the nearest limit, so the transport never
  // starts with one.
  links.transport = std::make_shared<engine::queue::Transport>(
      std::clamp(project.tempo_bpm, engine::queue::MIN_TEMPO, engine::queue::MAX_TEMPO));
  links.scene_request = std::make_shared<engine::queue::SceneRequest>(0);
  copy_mixer(project, *links.stats, selftest);
  // Own references to both, because `links` is moved into the host before the MIDI inputs need
  // them.
  auto transport = links.transport;
  auto scene_request = links.scene_request;
  auto host = std::make_unique<Host>(prepared.project, prepared.path, prepared.state_folder, std::move(links));
  std::unique_ptr<Session> session(
      new Session(std::move(host), std::move(senders.at(engine::queue::FILE_PORT))));
  session->engine = std::move(engine);
  session->keyboard.emplace(std::move(senders.at(engine::queue::KEYBOARD_PORT)));
  session->load_plugins(selftest);

  const auto& midi = session->host->config.midi;
  // Leaves the first INPUT_PORT_QUEUES senders for the MIDI inputs. It has to follow the two moves
  // above, which pick their senders by index.
  senders.erase(senders.begin() + engine::queue::INPUT_PORT_QUEUES, senders.end());
  std::uint8_t scene_channel = 0;
  std::shared_ptr<engine::queue::SceneRequest> scene;
  // Channels 1 to 16 become 0 to 15, so 10 is stored as 9. With no channel set, or one out of
  // range, `scene` stays null and the inputs get no scene request to write to.
  if (auto c = session->host->config.scene_channel; c && *c >= 1 && *c <= 16) {
    scene_channel = static_cast<std::uint8_t>(*c - 1);
    scene = scene_request;
  }
  // Without the project's clock setting the inputs get no transport, and so no way to set its
  // tempo.
  session->inputs.emplace(midi.inputs, std::move(senders), midi.clock ? transport : nullptr, scene_channel, scene,
                          &MAIN_WAKEUP);
  auto now = TickClock::now();
  // refresh_ports() below puts the current time here, so the time ten seconds back remains only in
  // a self-test.
  session->last_refresh = now - std::chrono::seconds(10);
  session->last_report = now;
  session->activity.last_activity = now;
  // A failure does not stop the start; rescan() has logged it by then.
  if (!selftest) (void)session->refresh_ports();
  return session;
}

// Loads slot by slot, in the order instrument, input, effects, editor, and the master effects
// last. A plug-in that fails is logged and reported on the console, and loading goes on, so one
// missing file does not keep the project from opening.
void Session::load_plugins(bool selftest) {
  auto began = TickClock::now();
  // Copies, so that the loops go through what the project asked for even if the host's own records
  // change during loading.
  auto records = host->config.slots;
  auto master_effects = host->config.master.effects;
  for (std::size_t i = 0; i < std::min(records.size(), SLOTS); ++i) {
    const auto& record = records[i];
    auto s = i + 1;
    if (!record.instrument.empty()) {
      auto at = TickClock::now();
      auto loaded = host->set_instrument(i, record.instrument, true);
      if (loaded.ok()) {
        say(fmt::format("Слот {:>2}: {} — {:.1f} с", s, host->slots[i].instrument->plugin().name(), seconds_since(at)));
      } else {
        auto text = loaded.error().chain();
        log_event(Level::Error, kRunTarget, fmt::format("instrument not loaded: {}", text), field("slot", s));
        say(fmt::format("Слот {:>2}: инструмент не загружен — {}", s, text));
      }
    }
    if (!record.input.empty()) {
      auto input = host->set_input(i, record.input);
      if (!input.ok()) say(fmt::format("Слот {:>2}: {}", s, input.error().chain()));
    }
    for (const auto& effect : record.effects) {
      auto added = host->add_effect(i, effect.path, effect.bypass, true);
      if (!added.ok()) {
        auto text = added.error().chain();
        log_event(Level::Error, kRunTarget, fmt::format("effect not loaded: {}", text), field("slot", s));
        say(fmt::format("Слот {:>2}: эффект {} не загружен — {}", s, effect.path, text));
      }
    }
    // A self-test opens no windows, and a slot whose instrument failed to load has no editor to
    // show.
    if (!selftest && record.open_editor && host->slots[i].instrument) {
      if (auto& plugin = host->slots[i].instrument->plugin(); !plugin.has_editor()) {
        // A project that asks for an editor the plug-in lacks (one made before that was known) starts quietly.
        log_event(Level::Info, kRunTarget, "no editor to open", field("slot", s), field("plugin", plugin.name()));
      } else if (auto opened = host->open_editor(i, std::nullopt); !opened.ok()) {
        say(fmt::format("Слот {}: окно не открылось — {}", s, opened.error().chain()));
      }
    }
  }
  for (const auto& effect : master_effects) {
    auto added = host->add_master_effect(effect.path, effect.bypass, true);
    if (!added.ok()) {
      auto text = added.error().chain();
      log_event(Level::Error, kRunTarget, fmt::format("master effect not loaded: {}", text));
      say(fmt::format("Мастер: эффект {} не загружен — {}", effect.path, text));
    }
  }
  // Counted from what the host holds now and not from the project's records, so plug-ins that
  // failed are left out.
  std::size_t count = host->master.size();
  for (const auto& slot : host->slots) count += slot.effects.size() + (slot.instrument ? 1 : 0);
  auto seconds = seconds_since(began);
  say(fmt::format("Загружено плагинов: {} за {:.1f} с.", count, seconds));
  log_event(Level::Info, kRunTarget, "project loaded", field("plugins", count),
            field("ms", static_cast<std::uint64_t>(seconds * 1000.0)));
}

// Takes the session over, so it is destroyed on return whether or not the save succeeds. A null
// session is a success with nothing to do.
common::Status Session::close(std::unique_ptr<Session> session, bool save) {
  if (!session) return common::ok();
  auto& host = *session->host;
  // Read while the engine is still there; a session without input channels logs nothing.
  if (host.stats->input_channels.load() != 0) {
    log_event(Level::Info, kRunTarget, "audio input statistics", field("samples", host.stats->input_samples_received.load()),
              field("dropped", host.stats->input_samples_lost.load()));
  }
  // The file player and the MIDI inputs stop first, so that they send no more events to an engine
  // about to stop.
  session->playback.stop_file();
  if (session->inputs) session->inputs->close_all();
  // Editors close while their plug-ins are still loaded and before the state is saved.
  for (auto& slot : host.slots) {
    if (slot.instrument) slot.instrument->close_editor();
    for (auto& effect : slot.effects) effect.close_editor();
  }
  for (auto& effect : host.master) effect.close_editor();
  if (session->engine) session->engine->stop();
  // After the stop, so that what the audio thread handed back up to its end is collected before
  // the host saves.
  host.collect_garbage();
  if (!save) return common::ok();
  auto saved = host.save_all();
  // The failure is both shown here and returned, with the cause kept in the error's chain.
  if (!saved.ok()) {
    auto text = saved.error().chain();
    log_event(Level::Error, kRunTarget, fmt::format("not saved: {}", text));
    say(fmt::format("Не сохранено: {}", text));
    return std::move(saved).error().context("не сохранено");
  }
  say(fmt::format("Сохранено: звук {} плагинов и проект {}", *saved, host.config_path.string()));
  return common::ok();
}

// Drops the remembered refusals first, so that ports which would not open before are tried afresh.
common::Status Session::retry_ports() {
  if (inputs) inputs->forget_refusals();
  return refresh_ports();
}

common::Status Session::refresh_ports() {
  // Set before the scan, so a scan that fails also counts as the latest refresh.
  last_refresh = TickClock::now();
  return rescan(RetryRefused::YES);
}

// Looks for port changes and, when there are some, rebuilds the routes for the ports now open.
// Without `inputs`, or when nothing changed, it succeeds and sends nothing.
common::Status Session::rescan(RetryRefused retry) {
  if (!inputs) return common::ok();
  if (!rescan_ports(*inputs, midi::port_names(), *host->stats, retry)) return common::ok();
  // Stored before the routes are made, because they are worked out from this list.
  host->input_ports = open_ports(*inputs);
  auto routes = std::make_unique<router::RouteList>(host->config.routes(host->input_ports));
  // The finished list is handed over whole as a command, so the engine does not have to build it.
  auto sent = host->send(engine::audio::SetRoutes{std::move(routes)});
  if (!sent.ok()) {
    log_event(Level::Error, kRunTarget, fmt::format("routes: {}", sent.error().chain()));
    return sent;
  }
  return common::ok();
}

}  // namespace kelvane::run
