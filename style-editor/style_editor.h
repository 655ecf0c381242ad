#pragma once
// The style editor and arranger state the main window owns for its whole life: the settings, the voice list, the
// open style with its player data, the Style tab's selection and tools, the song document, the handles of the style
// player, the song player and the MIDI output thread, and the messages waiting for the log. GUI thread only.
//
//   StyleEditor editor = StyleEditor::create(project_folder / "styles.json");
//   engine_commands.push(engine::audio::SetNoteSource{editor.attach()});
//   every frame: editor.handle_keys(input); ...; log(std::exchange(editor.messages, {}));

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cached.h"
#include "editing/note_id.h"
#include "editing/piano_roll.h"
#include "editing/quantize.h"
#include "editing/song_state.h"
#include "editing/doc.h"
#include "editing/step_panel.h"
#include "editing/stepui.h"
#include "editing/style_part.h"
#include "editing/voices.h"
#include "midi/out.h"
#include "platform/key_input.h"
#include "song-engine/band.h"
#include "song-engine/step.h"
#include "sty-format/edit.h"
#include "style-editor/channel_bars.h"
#include "style-editor/edit_bars.h"
#include "style-editor/edit_page.h"
#include "style-editor/midi_import.h"
#include "style-editor/new_style.h"
#include "style-editor/page_facts.h"
#include "style-editor/voices_panel.h"
#include "style-editor/panel.h"
#include "style-editor/settings.h"
#include "style-editor/style_doc.h"
#include "style-engine/learn.h"
#include "style-engine/player.h"
#include "style-engine/style_data.h"

namespace style_editor {

enum class Mode : std::uint8_t { Play = 0, Editor = 1 };

// The style player's data built from a style: the data, each section's bars and the section index.
struct BuiltData {
  style_engine::StyleData data;
  std::vector<std::uint64_t> section_bars;
  style_engine::SectionMap section_map;
};

// A preset of the bindings grid (bindings.h).
struct BindingPreset;

// The keys part last sent to the style player: none while nothing was sent since attach, else off (none) or on
// with its channel.
using SentKeysPart = std::optional<std::optional<std::uint8_t>>;

struct StyleEditor {
  // Settings, files and messages.
  std::filesystem::path settings_path;
  SettingsFile settings_file{settings_path};
  Settings settings;
  voices::VoiceList voices;
  std::vector<std::string> messages;
  // A pointer button is held in this frame (the pump reads it): settings saves wait for its release.
  bool pointer_held = false;
  bool settings_pending = false;  // a save asked for while the pointer was held
  // The clock of the pump's deadlines; replaceable for tests.
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

  // Style document and player data.
  std::optional<StyleDoc> doc;
  // Moves with every installed document, so that nothing derived from one is taken for another's.
  std::uint64_t doc_serial = 0;
  std::optional<style_engine::StyleData> style_data;
  std::optional<std::vector<std::uint64_t>> section_bars;
  std::optional<style_engine::SectionMap> section_map;
  std::uint64_t data_changes = 0;
  std::vector<std::string> problems;
  std::optional<std::filesystem::path> overwrite_path;
  // A new or opened style waiting for the question before the open one's unsaved work is dropped.
  std::optional<Replacement> pending_replace;
  double style_tempo = 120.0;
  std::size_t play_section = 0;
  Mode mode = Mode::Play;

  // Style tab.
  std::size_t section = 0;
  std::uint8_t part = 2;
  std::uint8_t mute_mask = 0;
  std::uint8_t solo_mask = 0;
  std::optional<std::uint8_t> keys_part;
  std::optional<std::uint8_t> part_mutes;
  piano::PianoRoll style_roll = new_style_roll();
  quantize::Quantize style_quantize;
  quantize::VelocityLevel style_level;
  std::vector<sty_format::edit::Note> clipboard;
  std::size_t copy_target = 0;
  std::uint64_t length_edit = 0;
  // What length_edit last followed; none for a new document.
  std::optional<editor::LengthFollowed> length_followed;
  std::optional<NewStyleForm> new_form;
  std::string voice_filter;
  std::string channel_voice_search;
  std::optional<MidiImport> midi_import;
  std::optional<stepui::StepSession> style_step;
  stepui::StepTarget step_follow;
  bool step_bar_shown = false;
  std::optional<doc::PatternRec> pattern_rec;
  doc::RecMode rec_mode = doc::RecMode::Replace;
  std::vector<style_engine::RecordedNote> rec_notes;
  common::Cached<editor::PageFactsKey, editor::PageFacts> page_cache;
  // Moves with every MIDI file loaded for import.
  std::uint64_t import_serial = 0;
  common::Cached<editor::ImportFactsKey, editor::ImportFacts> import_cache;

  // Players, output and learning.
  std::optional<style_engine::StyleControl> style_control;
  std::optional<midi::out::MidiOut> out_thread;
  std::vector<std::string> out_ports;
  // Where out_ports come from; it asks the MIDI port layer, which may wait on the audio server. Replaceable for
  // tests.
  std::function<std::vector<std::string>()> list_out_ports = midi::out::output_port_names;
  // The style player's own ACMP switches (a learned trigger's) taken into settings.input.acmp since attach: the
  // input settings sent carry it, so that the player never takes an ACMP state older than its own.
  std::uint32_t acmp_switches = 0;
  std::optional<std::int32_t> sent_transpose;
  SentKeysPart sent_keys_part;
  std::optional<std::uint8_t> sent_part_mutes;
  std::optional<style_engine::learn::Action> key_learn;
  // Set by the window before each pump: the Styles tab is the tab shown. The editing shortcuts need it.
  bool styles_tab_shown = false;

  // Song editor.
  bool song_step_shown = false;
  song::SongState song;

  // The editor from the settings file at the path; reopens the last style and song. Never fails.
  static StyleEditor create(std::filesystem::path settings_path);

  // The Style tab's roll as a new document finds it.
  static piano::PianoRoll new_style_roll() { return piano::PianoRoll(100.0f, 9.0f, 320.0f); }

  // Writes the whole settings file; a failure is only logged. While a pointer button is held (a drag) the write
  // waits: the pump makes it in the first frame without one, or flush_settings at exit.
  void save_settings();
  // Writes a save that is still waiting.
  void flush_settings();

  // Attaching the players (attach.cpp): new style and song players with their rings, the MIDI output thread
  // restarted over both, every setting sent. The band is for the engine's SetNoteSource; the MIDI output is
  // silenced whenever that engine's `releases` count grows.
  std::unique_ptr<song_engine::Band> attach(midi::out::ReleaseCount releases = {});
  // The same over rings the caller made.
  std::unique_ptr<song_engine::Band> attach(const style_engine::PlayerRings& style_rings,
                                            const song_engine::SongRings& song_rings,
                                            midi::out::ReleaseCount releases = {});
  static BuiltData build_data(const Settings& settings, const sty_format::Style& style);
  static style_engine::VoiceRouting routing(const Settings& settings);
  static style_engine::to_player::TriggerTable trigger_map(const Settings& settings);
  // Pushes an edited style to the style player once per change, keeping the play section by name.
  void sync_player();
  // Sends a part's voice (channel 8-15; bank MSB, LSB, program from 0) through the part's voice mode.
  void send_voice(std::uint8_t channel, const sty_format::edit::Voice& voice);

  // The per-frame pump (pump.cpp): player replies, takes, step input, learned triggers, the style player's ACMP
  // switches, follow settings, keys.
  void handle_keys(platform::FrameInput& input);
  // Ends what records now as its stop button does and writes it into its document, for whoever is about to ask
  // about unsaved work or to take the players away: the style's recording at once, the song's take once the song
  // player has sent its end and the take's last messages (song_take.cpp). That is waited for here, at most
  // kTakeEndWait: with the audio stopped or lost the take ends with what arrived.
  void end_recordings();
  static constexpr std::chrono::milliseconds kTakeEndWait{500};

  // The editing kit's operations on the open style.
  void undo();
  void redo();
  void set_track(const std::string& label, std::vector<sty_format::edit::Note> notes);
  void paste();
  void level_velocity(bool selected);
  void quantize(bool selected);

  // Step entry and recording takes of the editing kit.
  std::optional<stepui::StepTarget> style_step_follow();
  void style_step_action(std::uint8_t action);
  void style_step_key(const song_engine::rec::StepKey& key);
  void step_action(std::uint8_t action);
  void after_step_controls(const stepui::StepPanelResult& result);
  void stop_recording();
  // The Style tab's step toggle clicked while it showed `shown_on` (step_bar.cpp): acted on only when that matches
  // the session. Off drops the style session; on (with a style and a valid section) drops the song editor's, stops a
  // playing style and opens one at 0 of the selected section and part, `section_length` long. The song player hears
  // the step mode either way.
  void style_step_switch(bool shown_on, std::uint64_t section_length);
  // The style roll's pending audition, taken: the section's voice of the part (else the SInt voice) through the
  // part's voice routing, and the key at its velocity (at least 1) for 20000 frames on the part.
  void roll_audition();

  // The style document (style_doc.cpp).
  void open(const std::filesystem::path& path);
  // Installs a document with its player data and resets what belonged to the old one.
  DocFiles::Installed set_doc(StyleDoc document);
  // The open dialog, then the chosen file in place of the open style (replace_doc).
  void pick_and_open();
  // The open style has changes no file holds: what shows "изменён", and what is asked about before it is dropped.
  bool style_unsaved() const;
  // A new style from the form or a file in place of the open style: a running recording is stopped and written first
  // (stop_recording); then at once, or after the question while the open one is unsaved (pending_replace, replacing
  // one waiting).
  void replace_doc(Replacement replacement);
  // The question's "Отбросить": the waiting style takes the open one's place; "Отмена": it is dropped.
  void replace_confirm();
  void replace_cancel();
  void save_to(const std::filesystem::path& path);
  void save_as_dialog();
  void overwrite_replace();
  void overwrite_cancel();
  // The document's files as the editor holds them, for one call; the dialog runner is replaceable for tests.
  DocFiles doc_files();
  FileDialogRunner file_dialog = platform::file_dialog;

  // The arranger side panel and the Styles page in play mode (arranger.cpp): the player as the frame sees it, the
  // hover text of an action's bindings, and what their controls change. Player messages go out only while
  // attached; settings changes are saved either way.
  panel::Snapshot snapshot() const;
  // "MIDI: {trigger} · клавиша {key}", either alone, or "Назначений нет (MIDI Learn и клавиши — ниже)".
  std::string hint(style_engine::learn::Action action) const;
  // The style's own tempo rounded, for a double click; none without a document.
  std::optional<double> file_tempo() const;
  // The panel's tempo: clamped to 20-400; a change is sent in whole BPM.
  void panel_tempo(double bpm);
  // The page's tempo field: clamped to 20-400; a change is sent as it is.
  void page_tempo(double bpm);
  // The global transpose cell takes the value clamped to -12..12 when it differs, and the log hears of it.
  void set_transposer(int value);
  // Auto fill on or off: saved, and the input settings sent.
  void set_auto_fill(bool on);
  // The right hand to the plug-ins (0) or to the MIDI output on channel 1-16: saved, sent and said.
  void route_right_hand(std::uint8_t melody);
  // A section chip or button of the side panel: a main chosen while stopped becomes the play section, then the
  // action goes out as the page's does.
  void panel_action(style_engine::learn::Action action);
  // The action to the player. ACMP is a setting: it is flipped and saved, and the player gets the new state.
  void send_action(style_engine::learn::Action action);
  // A section without an action chosen on the page: it becomes the play section.
  void select_section(std::size_t index);
  // The page's mode row: the mode, persisted when it changes.
  void set_mode(Mode next);
  // The input row's changes against the settings before it: sent and saved when any differs.
  void input_changed(const InputConfig& before);
  // MIDI Learn armed for an action, or cancelled (none) from a row.
  void learn(std::optional<style_engine::learn::Action> action, std::size_t row);
  // The action's MIDI trigger removed: the trigger table rebuilt and sent, saved.
  void remove_trigger(style_engine::learn::Action action);
  // The action's PC key removed, saved.
  void remove_key(style_engine::learn::Action action);
  // The default PC keys in place of every key; the MIDI triggers stay.
  void default_pc_keys();
  // The PC key capture for an action started, or stopped when it was capturing already.
  void toggle_key_learn(style_engine::learn::Action action);
  // The page's housekeeping: returned data released, recorded notes into a running pattern recording (else
  // dropped); learned bindings stay for the pump.
  void collect_page_replies();

  // Drawing in the current toolkit window (view/): the side panel, the Styles tab with the 16 slot titles, and the
  // play page's input row and controls panel.
  void panel();
  void ui(const std::array<std::string, 16>& slot_titles);
  void input_ui();
  void controls_ui();
  // The pending overwrite question of a save, and the pending question before unsaved work is dropped, each with its
  // two buttons; at most `width` wide when given.
  void overwrite_question();
  void discard_question(float width = 0.0f);

  // Part bindings and the MIDI output (bindings.cpp). Each change is saved and, with a style player, sent.
  // Part 0..7 plays where the binding says.
  void set_binding(std::size_t part, BindingConfig binding);
  // Every binding that differs from the preset's takes it, one after the other.
  void apply_binding_preset(const BindingPreset& preset);
  // After the MIDI output settings changed from `before`: the output thread opens or closes the port when that
  // changed, the style player gets the right hand's thru.
  void midi_out_changed(const MidiOutConfig& before);
  // The port list offered: the system's output ports now.
  void refresh_out_ports();
  // "MIDI-выход: {}" with the output thread's status while it has one; else empty.
  std::string out_status_text() const;
  // Per part, its note-ons in the play section of the player data: "{} нот", "—" for none, empty without a
  // document or such a section.
  std::array<std::string, kStyleParts> section_note_texts() const;

  // The edit page's file and recording bars (edit_bars.cpp).
  // The open style's name, identity and modified mark; none without a document.
  std::optional<FileBarInfo> file_bar_info() const;
  // The line about the style's structure: the problems that refused the last save, else those the last save kept
  // from when the style was opened; none when there are none.
  std::optional<ProblemLine> problem_line() const;
  // "Сохранить": the overwrite question for the document's own file.
  void ask_overwrite();
  // The player's section named like the selected document section: the first one; none without it.
  std::optional<std::size_t> record_target() const;
  bool style_playing() const;
  // "▶ Играть секцию" / "■ Стоп": starts the target section in a loop, or stops (ending a recording first).
  void section_play_button();
  // "● Запись": starts recording the selected part over its looping section, or stops the recording.
  void record_button();
  void start_recording();
  // Each changed setting is saved; the metronome is also sent to the style player.
  void set_auto_quant(const AutoQuantConfig& auto_quant);
  void set_metronome_on(bool on);
  void set_metronome_channel(std::uint8_t channel);

  // Drawing (style-editor/view/, in the view library): the MIDI output block, then the bindings grid and its
  // presets, with the 16 slot titles (slot 1 first).
  void bindings_ui(std::span<const std::string> slot_titles);
  void midi_out_ui();
  // The Style tab's quantize and velocity panel, and its step bar for the selected section and part.
  void quantize_ui();
  void style_step_ui(const stepui::StepBar& bar);
  // The edit page's first row, and its recording row with the hint below it.
  void file_bar();
  void transport_bar();

  // The edit page (edit_page_ops.cpp and its neighbours), as rules on the editor's state; drawn by editor_ui.
  // Before the page draws: the selected section corrected to a playable one, and the frame's requests for the
  // player (the keyboard's part, the silent parts).
  void edit_page_requests();
  // "Новый стиль…": a fresh form in place of an open one.
  void open_new_form();
  // The form's "Отмена": the form closes, and a question waiting to make its style goes with it.
  void close_new_form();
  // "Создать": the form's style in place of the open one (replace_doc), the form closed once it is installed.
  void create_from_form();
  // Before the section-length field is drawn: length_edit keeps the user's value while the selected section, part
  // and the section's length stay; else it takes the section's length.
  void follow_section_length();
  // "Применить": the selected section made `length_edit` bars long as "длина секции".
  void apply_section_length();
  // The voice bar's edited voice written into the section's own setup or the SInt setup and sent; with `audition`
  // the part then sounds it.
  void apply_channel_voice(const sty_format::edit::Voice& voice, bool audition);
  // A mixer knob's change: into the style as "микшер / эффекты" and to the part at once.
  void turn_knob(std::uint8_t controller, std::uint8_t value);
  // Sounds a note of the part (key 38 for the drums, else 60) with the voice through the part's voice routing.
  void audition_part(std::uint8_t part, const sty_format::edit::Voice& voice);
  // The voices panel's actions of one frame, in order.
  void apply_voice_actions(const std::vector<editor::VoiceAction>& actions);
  // The voice map after its grid: a changed field reaches the player data at once and the settings file when the
  // field is let go; rows deleted or added save at once.
  void voice_map_changed(bool values_changed, bool edit_ended, bool rows_changed);
  // What the page derives from the open style for section min(section, sections - 1) and the part, kept while the
  // document's state stays; needs a document with sections. A later edit or selection changes what it refers to.
  const editor::PageFacts& page_facts();
  // What the import panel shows of the loaded file for the track choice; needs a loaded file.
  const editor::ImportFacts& import_facts();
  // The roll's playhead: the player's tick while it plays the pattern named like the selected section.
  std::optional<std::uint64_t> roll_playhead() const;
  // The notes a running recording of the selected section and part has captured so far; empty otherwise.
  std::vector<sty_format::edit::Note> take_preview() const;
  // The roll toolbar's track copy into `copy_target`.
  void copy_track_to_target();
  // The CASM panel's actions: a new CASM, the part's channel added to the section's CSEG.
  void create_casm();
  void add_part_channel();
  // The import panel: the file dialog, a file loaded, and the chosen bars imported.
  void pick_midi_file();
  void load_midi(const std::filesystem::path& path);
  void import_midi();

  // The edit page's drawing (view/): the page, and its pieces in page order.
  void editor_ui();
  void new_form_ui();
  void section_bar(const std::vector<editor::PlayableSection>& sections, bool recording);
  void channel_voice_bar();
  void channel_mixer_bar();
  void voices_ui();
  void voice_map_ui();
  void casm_ui();
  void import_ui();

  // Song pieces. A song file opened as the document; the settings remember it for the next start unless it was
  // cut short. True when it opened.
  bool open_song(const std::filesystem::path& path);
  void chord_step(const std::optional<song_engine::step::StepEdit>& edit);
  // The loaded style's player data; none without a style document.
  const style_engine::StyleData* loaded_style() const;
  // Whether a marker text names a section: the 17 built-in names and the loaded style's own sections.
  bool section_test(std::string_view text) const;
  // The section names the song editor offers: the loaded style's in its order, else the 17 built-in ones.
  std::vector<std::string> chord_section_names() const;

  // The style the tab edits, borrowed for one kit call.
  StylePart style_part();

 private:
  explicit StyleEditor(std::filesystem::path path) : settings_path(std::move(path)) {}

  // The replacement made: the file opened, or the form's style installed and the form closed.
  void make_replacement(const Replacement& replacement);

  // The edit page's pieces drawn over the editing kit's views: the roll block with its toolbar, the roll itself and
  // the voice bar's picker (true when a voice was chosen).
  void roll_block(const editor::TrackView& view);
  void style_roll_view(const editor::TrackView& view);
  bool channel_voice_picker(sty_format::edit::Voice& voice);

  void play_page();
  stepui::StyleStep style_step_view();
  stepui::SongStep song_step_view();

  // Pump steps.
  // Frees the song data the player returned and takes its recording messages: a running take's into the take (a take
  // message without a take is dropped), the step input's into `steps`. Whether the take's end was among them.
  bool receive_song_messages(std::vector<song_engine::RecMsg>& steps);
  // Whether the running take has been seen not recording nor counting in for the watch time since the watch began.
  bool take_abandoned(std::chrono::steady_clock::time_point now);
  void keep_step_sessions_alive();
  void step_message(const song_engine::RecMsg& message);
  // Every note was released: the step sessions forget their held keys, and a chord being held is dropped, said.
  void forget_step_keys();
  void finish_song_take();
  void send_style_follow();
  void collect_style_replies();
  // The style player's latest ACMP switch of its own into the settings, saved.
  void take_acmp_switch();
  // Recorded notes of the style player into a running pattern recording; dropped without one.
  void take_recorded_notes();
  void handle_pc_keys(platform::FrameInput& input);
  void editing_shortcuts(platform::FrameInput& input);
};

}  // namespace style_editor
