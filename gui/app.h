#pragma once
// The main window's application object: the state that every view of the window reads and changes, created once
// when the window opens and dropped after it has closed. Operations are methods that tests call without a window;
// the drawing methods call them.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/channels.h"
#include "gui/close_question.h"
#include "gui/keyboard.h"
#include "gui/layout.h"
#include "gui/quick_list.h"
#include "host/plugin_folders.h"
#include "host/session.h"
#include "platform/key_input.h"
#include "platform/process_lock.h"
#include "style-editor/style_editor.h"

namespace kelvane::run::gui {

using Clock = std::chrono::steady_clock;

// What one frame of the window gives the App.
class Frame {
 public:
  virtual ~Frame() = default;
  virtual Clock::time_point now() const = 0;
  // The frame's key presses; a reader marks those it consumes before drawing begins.
  virtual platform::FrameInput& input() = 0;
  // Hands the toolkit what no reader consumed and starts the toolkit's frame.
  virtual void begin_drawing() = 0;
};

// The 16 slot names that the Styles and Song tabs offer as playback targets.
using SlotTitles = std::array<std::string, 16>;

struct App {
  // The creation step: the session for the project, the pending audio settings and device lists, the quick plug-in
  // list from `plugin_folders`. The fonts and the theme are the window's (install_look).
  static std::unique_ptr<App> create(const std::filesystem::path& project_path, std::uint8_t tab,
                                     EngineStarter engine_starter, const scan::Folders& plugin_folders);

  // One frame: the session's tick and the meters, then the panels.
  void update(Frame& frame);
  // The window's last frame before on_exit: it says that the window closes and, with a session, that it waits for
  // the plug-ins' sound and the project to be saved (a plug-in in a bridge may take its time to answer).
  void closing_frame(Frame& frame);
  // The window is closing: the editor's last messages go to the log, the session is closed with saving and the
  // project's lock released, then shutdown is reported done. The result is the save's.
  common::Status on_exit();

  // --- Closing ---
  // The window was asked to close (its close box, Alt+F4, the taskbar): what the editor records ends and is written
  // first; then it may close at once, or the close question asks about the unsaved style and song.
  void ask_to_close();
  // Whether the window may close now: nothing unsaved held it, or every question was answered.
  bool may_close() const { return close_question.agreed(); }

  // --- Tool bar operations ---
  // Releases every sounding note.
  void panic();
  // Saves every plug-in state and the project.
  void save();
  // Moves the project to `path` and saves it there, holding its lock from then on; a project another copy has open
  // there is not written over.
  void save_as(const std::filesystem::path& path);
  // Closes the running session with saving and opens the project at `path`, holding its lock from then on; a project
  // another copy has open stays closed, and the running session plays on.
  void open_project(const std::filesystem::path& path);
  // Switches to stored scene `index` (0-based).
  void switch_scene(std::size_t index);

  // --- Audio and MIDI ---
  // Chooses the pending audio host: another host empties the device and lists its devices.
  void choose_audio_host(const std::string& name);
  // The input monitor of one frame: each open input's peak, taken by exchange, held in input_meters.
  void hold_input_peaks(engine::audio::EngineStats& stats);
  // Apply: the running session closes with saving, the pending settings become the project's audio record, and a
  // new session opens from the file. Each failure is said and the steps go on.
  void apply_audio();

  // --- Slots ---
  // The plug-in drop-down: the open-file and pick-folder dialogs, then the quick list. The path chosen in this
  // frame, if any.
  std::optional<std::string> plugin_picker(const char* id, std::size_t number, const std::string& label);

  // --- Mixer ---
  // Loads a master effect from `path` and opens its editor, saying how it went.
  void add_master_effect(const std::string& path);

  // --- On-screen keyboard ---
  // One frame's pointer on the keys: `pressed_at` is its position while the primary button holds the keyboard,
  // none otherwise. A new key releases the held note, then plays; a gap or a release releases.
  void keyboard_pointer(const KeyboardGeometry& keys, std::optional<ImVec2> pressed_at);
  // Plays a key, transposed, through the session's keyboard queue; it lights only when the queue took it.
  void keyboard_note_on(KeyHit hit);
  // Releases the note that the held key sent, whether or not the queue takes the release.
  void keyboard_note_off();

  // The style and song editor with the arranger, made once from "styles.json" in the first project's folder.
  style_editor::StyleEditor editor;
  // The running session; none while audio is not running.
  std::unique_ptr<Session> session;
  std::filesystem::path project_path;
  // The lock of project_path while the window works on it, so that a copy started on the project ends before it
  // touches it; the window's start-up takes it before the session opens (an App made without one holds none).
  platform::ProcessLock project_lock;
  std::vector<Found> quick_plugins;
  // Pending audio settings, apart from the project until applied.
  std::string audio_host;
  std::string audio_device;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> buffer_size;
  bool audio_input = true;
  std::vector<std::string> host_names;
  std::vector<std::string> device_names;
  // Meters and lights, refreshed at most every 50 ms.
  Clock::time_point meters_at;
  // Whether a plug-in file is a 32-bit one, by path.
  std::map<std::string, bool> arch_cache;
  std::array<std::pair<float, float>, 16> strip_peaks{};
  std::pair<float, float> master_peak{};
  // Microseconds.
  std::array<float, 16> strip_time{};
  std::array<float, 16> channel_lights{};
  std::array<float, 16> input_meters{};
  float limiter_gain = 1.0f;
  // Per mille of the block duration.
  float dsp_peak = 0.0f;
  bool log_open = false;
  // The note held with the pointer on the on-screen keyboard: (drawn key, the note its note-on sent).
  std::optional<std::pair<std::uint8_t, std::uint8_t>> mouse_note;
  std::uint8_t tab = 0;
  // What the style editor tells the live tabs, taken from it each frame after its pump: the style parts' bindings
  // and MIDI output (Channels tab), and the accompaniment's split point while the accompaniment is on (the
  // keyboard's left zone).
  StyleParts style_parts;
  std::optional<std::uint8_t> accompaniment_split;
  // The questions of a close while the style or the song holds unsaved work.
  CloseQuestion close_question;

 private:
  explicit App(style_editor::StyleEditor made) : editor(std::move(made)) {}

  // Attaches the editor to the running session: its players' note source goes to the engine; a refused send is said.
  void attach_editor();
  // Before the running session makes way for another (open project, Apply): what the editor records ends and is
  // written, as the players go with the session; the pointer's note is forgotten; the session closes with saving.
  void close_session();
  // The editor's part of the frame: the pump over the frame's input, what the tabs read of it, the tempo hand-over.
  void pump_editor(platform::FrameInput& input);

  // The project's audio record as pending settings.
  void read_pending_audio(const config::AudioConfig& audio);

  // The panels, laid out in the window's display area.
  void draw_panels();
  void title_bar(Box body);
  void tool_bar(Box body);
  void status_bar(Box body);
  void log_panel(Box body);
  void tab_area();
  void tab_mixer();
  void tab_channels();
  void tab_scenes();
  void tab_layers();
  void tab_audio();
  void tab_slots(const std::vector<config::LayerConfig>& effective);
  // The keyboard panel's body; `split` while the accompaniment is on.
  void keyboard(Box body, std::optional<std::uint8_t> split);
  // The grip on the side panel's right edge that drags its width.
  void side_grip(Box side);
  // The waiting close question over the whole window, its answer acted on.
  void close_question_ui();

  EngineStarter engine_starter_;
  // The open log panel's height, as the user dragged it.
  float log_height_ = kLogOpenHeight;
  // The side panel's width, as the user dragged it.
  float side_width_ = kSideWidth;
};

// The start tab of a name: "slots" 1, "mixer" 2, "layers" 3, "scenes" 4, "audio" 5, "styles" 6, "song" 7, compared
// exactly; any other name or none gives tab 0.
std::uint8_t start_tab(const std::optional<std::string>& name);

// The meter refresh of one frame: nothing before 50 ms have passed since the last one (a clock that went back
// counts as no time); then the engine's peaks, times, loads, limiter and the MIDI channel lights, each taken with
// an exchange, decayed into the App's meters.
void refresh_meters(App& app, engine::audio::EngineStats& stats, Clock::time_point now);

// The folder of a project file, where its logs and the editor settings "styles.json" go: empty, the current folder,
// for a bare file name.
std::filesystem::path project_folder(const std::filesystem::path& project_path);

// The editor settings file of a project: "styles.json" in its folder.
std::filesystem::path editor_settings_path(const std::filesystem::path& project_path);

// Whether slot 1's instrument takes the voices a style sends. Without a settings file the arranger then sends them;
// otherwise it starts sending none, as their program changes would replace the sounds a new project gives the
// default instrument's channels.
bool takes_style_voices(const config::Config& project);

// The slot titles of the running host, or "—" for each without one.
SlotTitles slot_titles(const Session* session);

}  // namespace kelvane::run::gui
