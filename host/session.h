#pragma once
// A running project: the host with its engine, the MIDI input ports and the housekeeping state, from open to
// close. Used on the main or console thread only.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "engine/queue.h"
#include "host/host.h"
#include "host/midi_file_playback.h"
#include "host/tick.h"
#include "midi/inputs.h"
#include "platform/audio_device.h"
#include "platform/wakeup.h"
#include "project/config.h"

namespace kelvane::run {

// The audio engine a session runs on.
class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  // Output channels of the device.
  virtual std::uint32_t output_channels() const = 0;
  // Stops the audio; nothing is rendered once it returns.
  virtual void stop() = 0;
  // The text of the device's last stream error; empty before the first.
  virtual std::string last_stream_error() const = 0;
};

// What a session asks of the engine start.
struct EngineRequest {
  config::AudioConfig audio;
  std::unique_ptr<router::RouteList> routes;
  // The master output pair minus 1 (0 stays 0).
  std::uint32_t master_pair = 0;
  float master_db = 0.0f;
  bool input = false;
  std::vector<engine::queue::MidiReceiver> queues;
  std::shared_ptr<engine::queue::MidiInStats> midi_stats;
};

// A started engine: what it shares and what the player is told about it.
struct StartedEngine {
  enum class Input { Off, Opened, Failed };

  std::unique_ptr<AudioEngine> engine;
  std::shared_ptr<engine::audio::EngineStats> stats;
  std::shared_ptr<engine::audio::CommandRing> commands;
  std::shared_ptr<engine::audio::GarbageRing> garbage;
  std::string host;
  std::string device;
  std::uint32_t sample_rate = 48000;
  // Frames of a fixed buffer; none when the device chooses.
  std::optional<std::uint32_t> buffer;
  std::uint32_t channels = 2;
  Input input = Input::Off;
  // The input's description, or why it did not open.
  std::string input_text;
};

// Starts the audio engine on the project's device.
using EngineStarter = std::function<common::Result<StartedEngine>(EngineRequest)>;

// The engine on the project's audio device, of the system's device layer (or another, for tests).
EngineStarter device_engine(const platform::audio::DeviceLayer& layer = platform::audio::system_layer());

// The project as read for a session, with its folders.
struct Prepared {
  config::Config project;
  std::filesystem::path path;
  std::filesystem::path state_folder;
};

// Reads the project (a missing file becomes the default project, said once) and moves a legacy instrument's
// state file into the state folder.
common::Result<Prepared> prepare_project(const std::filesystem::path& path);

// Raised by the console control thread on Ctrl+C, hang-up or termination; never lowered.
inline std::atomic<bool> CTRL_C{false};
// Rings the main loop of run mode awake for what cannot wait for its next pass: CTRL_C raised, a line typed, a
// scene requested by a program change.
inline platform::Wakeup MAIN_WAKEUP;
// Raised once run mode (or the main window) has closed its session.
inline std::atomic<bool> SHUTDOWN_DONE{false};
// Raised before SHUTDOWN_DONE when the run ended in failure (a final save that failed): the process then exits 1.
inline std::atomic<bool> SHUTDOWN_FAILED{false};

// The running engine as the player is shown it.
struct EngineInfo {
  std::string host;
  std::string device;
  std::uint32_t sample_rate = 48000;
  // Frames of a fixed buffer; none when the device chooses.
  std::optional<std::uint32_t> buffer;
};

// The tick's plug-in upkeep, for every plug-in of the host: an editor window the user closed closes its editor and
// goes; an open editor idles and takes its size request; then the plug-in's main-thread service.
void service_plugins(Host& host);

// Whether any plug-in of the host shows its editor in a window of ours (which the tick pumps and idles).
bool editor_open(const Host& host);

class Session {
 public:
  // Opens the project at `path`: reads it, makes the 16 MIDI queues, starts the engine, loads the plug-ins and
  // opens the MIDI inputs (not in a self-test). Fails only when the project cannot be read or the engine not start.
  static common::Result<std::unique_ptr<Session>> open(const std::filesystem::path& path, bool selftest,
                                                       const EngineStarter& start_engine);
  // The same for a project already read.
  static common::Result<std::unique_ptr<Session>> open(Prepared prepared, bool selftest,
                                                       const EngineStarter& start_engine);

  // The steps after the engine has started: transport, host, mixer, the project's plug-ins, MIDI inputs.
  // `senders` are the 16 queues' producers; `links` the engine's shared block, rings, MIDI statistics and rate.
  static std::unique_ptr<Session> start(Prepared prepared, bool selftest, EngineLinks links,
                                        std::unique_ptr<AudioEngine> engine,
                                        std::vector<engine::queue::MidiSender> senders);

  // Stops playback, closes ports and editors, stops the engine and, with `save`, writes states and project. The
  // result is the save's.
  static common::Status close(std::unique_ptr<Session> session, bool save);

  ~Session();

  // Rescans the MIDI input ports and tries the ports that refused again (every 2 s, and when the session opens); on
  // a change sends the new route table (whose error is the result).
  common::Status refresh_ports();
  // The player asks for the MIDI inputs again: a rescan at once that tries the ports that refused, and tells their
  // refusal afresh.
  common::Status retry_ports();

  // The housekeeping heartbeat: editors, plug-in service, garbage, scenes, playback end, ports, reports.
  void tick();

  std::unique_ptr<Host> host;
  FilePlayback playback;
  std::optional<midi::MidiInputs> inputs;
  std::optional<engine::queue::MidiSender> keyboard;
  TickClock::time_point last_refresh;  // of the last refresh_ports
  TickClock::time_point last_report;
  ChannelActivity activity;
  SeenCounters seen;
  std::unique_ptr<AudioEngine> engine;
  // Set by open from the started engine.
  EngineInfo engine_info;

 private:
  Session(std::unique_ptr<Host> host, engine::queue::MidiSender file_sender);
  void load_plugins(bool selftest);
  void report_plugins();
  // A rescan of the MIDI input ports, as refresh_ports; news of a port brings one without `retry` in between.
  common::Status rescan(RetryRefused retry);
};

}  // namespace kelvane::run
