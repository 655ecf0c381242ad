// Attaching the players: fresh song and style players with their rings, every setting sent, the MIDI output thread
// restarted over both players' output, and the band that holds both for the engine.

#include <memory>
#include <utility>

#include "song-engine/control.h"
#include "song-engine/player.h"
#include "style-editor/bindings.h"
#include "style-editor/player_messages.h"
#include "style-editor/style_editor.h"

namespace style_editor {

namespace sp = song_engine::to_player;
namespace st = style_engine::to_player;

namespace {

// The song player's settings, in the order the player is to receive them.
void send_song_settings(song_engine::SongControl& control, StyleEditor& editor) {
  auto& song = editor.settings.song;
  // The loop below indexes exactly kSongBindings entries, so a list of another size is replaced
  // whole by the defaults, not padded or cut.
  if (song.bindings.size() != song::kSongBindings) song.bindings = song::default_bindings();
  for (std::size_t track = 0; track < song::kSongBindings; ++track)
    control.send(convert::song_route(std::uint8_t(track), song.bindings[track]));
  control.send(sp::StyleWithSong{std::uint8_t(song.link_style)});
  control.send(convert::song_metronome(song));
  // A factor of 0 stands for one not set yet and becomes normal speed; the editor keeps the
  // corrected value.
  if (editor.song.tempo_factor == 0.0) editor.song.tempo_factor = 1.0;
  control.send(sp::TempoFactor{editor.song.tempo_factor});
  // The player gets a song of its own on the heap, so the editor can go on changing its song.
  if (editor.song.song)
    control.send(sp::Load{std::make_unique<song_engine::SongData>(editor.song.player_copy())});
}

}  // namespace

std::unique_ptr<song_engine::Band> StyleEditor::attach(midi::out::ReleaseCount releases) {
  return attach({}, {}, std::move(releases));
}

// Builds both players as locals, queues their settings through the matching controls and returns
// the players in one band. The controls stay with the editor. The steps depend on each other: the
// song control is in place before its MIDI output is taken, and the style control is moved into
// the editor only after its last message here.
std::unique_ptr<song_engine::Band> StyleEditor::attach(const style_engine::PlayerRings& style_rings,
                                                       const song_engine::SongRings& song_rings,
                                                       midi::out::ReleaseCount releases) {
  // 1-3. The song player and its settings.
  song_engine::SongControl next_song(song_rings);
  song_engine::Player song_player(song_rings);
  send_song_settings(next_song, *this);

  // 4-6. What belonged to the old song player; a take it was recording ends with what it had sent.
  song.changed = false;
  // A fresh player has received none of these values, so the record of what was sent is cleared.
  // The style side does the same below.
  song.sent_mutes.reset();
  song.sent_song_transpose.reset();
  song.sent_loop.reset();
  next_song.send(sp::StepTriggers{stepui::triggers(settings.song.step)});
  // Step mode is on when either the song or the style has step input open.
  next_song.send(sp::StepMode{std::uint8_t(song.step.has_value() || style_step.has_value())});
  // next_song is moved from here and must not be used again; later steps go through song.control.
  // The messages the old control still held are added to the take, so that its end is not lost.
  std::vector<song_engine::RecMsg> left = song_engine::replace_control(song.control, std::move(next_song));
  if (song.take) song.take->messages.insert(song.take->messages.end(), left.begin(), left.end());

  // 7-8. The style player and its outputs.
  style_engine::StyleControl next_style(style_rings);
  style_engine::Player style_player(style_rings);
  // Both limits count: saved bindings beyond kStyleParts are ignored, and with a shorter list the
  // remaining parts are sent nothing.
  for (std::size_t i = 0; i < settings.bindings.size() && i < kStyleParts; ++i)
    next_style.send(convert::part_output(i, settings.bindings[i]));
  // Must be zeroed before the next message, which carries it to the new player.
  acmp_switches = 0;
  next_style.send(convert::input_settings(settings.input, acmp_switches));
  next_style.send(convert::right_hand_thru(settings.midi_out.melody));
  sent_keys_part.reset();
  sent_part_mutes.reset();
  sent_transpose.reset();

  // 9-10. The MIDI output thread: the old one ends (and lets its port go) before the new one opens it.
  out_thread.reset();
  // Collects the receiving ends of both players' MIDI output. An output that is not there is
  // skipped, and the thread takes over the ones that are.
  std::vector<engine::queue::MidiReceiver> outputs;
  if (auto external = next_style.take_external()) outputs.push_back(std::move(*external));
  if (auto midi_out = song.control->take_midi_out()) outputs.push_back(std::move(*midi_out));
  out_thread.emplace(midi::out::MidiOut::start_many(std::move(outputs), std::move(releases)));
  if (settings.midi_out.port.empty())
    out_thread->send(midi::out::Close{});
  else
    out_thread->send(midi::out::Open{settings.midi_out.port});
  out_ports = list_out_ports();

  // 11-12. The rest of the style settings, then the style data.
  next_style.send(trigger_map(settings));
  // Sent only when switched on; otherwise the new player stays as it was created.
  if (settings.metronome.on) next_style.send(convert::style_metronome(settings.metronome));
  // The data goes first, since the section index sent last refers to its patterns. The player gets
  // a copy and the editor keeps style_data.
  if (doc && style_data) {
    next_style.send(st::SetData{std::make_unique<style_engine::StyleData>(*style_data)});
    next_style.send(st::Tempo{style_tempo});
    next_style.send(st::SelectSection{play_section});
  }
  style_control.emplace(std::move(next_style));

  // Waits until the leftover messages are in the take and both new controls are in place.
  if (song.take) finish_song_take();
  // 13.
  return std::make_unique<song_engine::Band>(std::move(style_player), std::move(song_player));
}

// Any mode text other than "off" and "map" means the style's own voice. Parts without a saved mode
// keep the default of VoiceRouting.
style_engine::VoiceRouting StyleEditor::routing(const Settings& settings) {
  style_engine::VoiceRouting out;
  for (std::size_t part = 0; part < 8 && part < settings.voice_modes.size(); ++part) {
    const std::string& mode = settings.voice_modes[part];
    out.modes[part] = mode == "off" ? style_engine::VoiceRouting::OFF
                      : mode == "map" ? style_engine::VoiceRouting::MAP
                                      : style_engine::VoiceRouting::STYLE;
  }
  // The mask keeps the first two numbers in MIDI's 7-bit range, so a stored 200 becomes 72.
  for (const auto& row : settings.voice_map)
    out.map.push_back({std::uint8_t(row.from[0] & 0x7F), std::uint8_t(row.from[1] & 0x7F), convert::program(row.from[2]),
                       std::uint8_t(row.to[0] & 0x7F), std::uint8_t(row.to[1] & 0x7F), convert::program(row.to[2])});
  return out;
}

// The bars and the section map are copied out because callers move the data on by itself, as
// sync_player does.
BuiltData StyleEditor::build_data(const Settings& settings, const sty_format::Style& style) {
  BuiltData built{style_engine::StyleData::from_style_with(style, routing(settings)), {}, {}};
  built.section_bars = built.data.bars;
  built.section_map = built.data.sections;
  return built;
}

// Saved keys that match no slot are passed over. As the table always covers every slot, sending it
// also clears bindings that were removed.
style_engine::to_player::TriggerTable StyleEditor::trigger_map(const Settings& settings) {
  st::TriggerTable table;  // every slot unbound
  for (const auto& [key, stored] : settings.midi)
    for (std::size_t slot = 0; slot < style_engine::learn::SLOTS; ++slot)
      if (style_engine::learn::TRIGGER_SLOTS[slot].key() == key) {
        table.triggers[slot] = convert::player_trigger(stored);
        break;
      }
  return table;
}

// Rebuilds the data only when the history's change count differs from the one last built, so
// repeated calls without an edit cost little.
void StyleEditor::sync_player() {
  if (!doc || !style_data || doc->history.change_count() == data_changes) return;
  BuiltData built = build_data(settings, doc->style);
  if (style_control) style_control->send(st::UpdateData{std::make_unique<style_engine::StyleData>(built.data)});
  // The chosen section is followed by name, because edits can shift the indexes: if it moves from
  // 3 to 4, play_section becomes 4, and if it is gone, 0. This has to run before style_data is
  // replaced, as the old name is read from it.
  if (play_section < style_data->patterns.size()) {
    const std::string& name = style_data->patterns[play_section].name;
    const auto& patterns = built.data.patterns;
    const auto same = std::find_if(patterns.begin(), patterns.end(), [&](const auto& p) { return p.name == name; });
    play_section = same == patterns.end() ? 0 : std::size_t(same - patterns.begin());
  }
  style_data = std::move(built.data);
  section_bars = std::move(built.section_bars);
  section_map = built.section_map;
  data_changes = doc->history.change_count();
}

void StyleEditor::send_voice(std::uint8_t channel, const sty_format::edit::Voice& voice) {
  // Only channels 8 to 15, counted from 0, belong to style parts; channel 10 is part 2.
  if (channel < 8 || channel > 15) return;
  const std::size_t part = channel - 8u;
  const auto sent = routing(settings).voice_for(part, voice);
  if (!sent || !style_control) return;
  const auto p = std::uint8_t(part);
  // Bank select goes first, controller 0 and then 32, because a MIDI bank takes effect with the
  // program change that follows it.
  style_control->send(st::PartMessage{p, 0xB0, 0x00, std::uint8_t(sent->msb & 0x7F)});
  style_control->send(st::PartMessage{p, 0xB0, 0x20, std::uint8_t(sent->lsb & 0x7F)});
  style_control->send(st::PartMessage{p, 0xC0, std::uint8_t(sent->program & 0x7F), 0});
}

}  // namespace style_editor
