// The edit page's operations on the editor's state: the per-frame requests, the new-style form, the section length,
// the voice and mixer bars, the voices panel's actions and the voice map, the track copy,
// the CASM panel's actions and the MIDI import. The views call them; tests call them without a window.

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "style-editor/casm_panel.h"
#include "style-editor/channel_bars.h"
#include "style-editor/edit_page.h"
#include "style-editor/style_editor.h"

namespace style_editor {

namespace st = style_engine::to_player;
using StyleVoice = sty_format::edit::Voice;

namespace {

constexpr std::uint32_t kBarAuditionFrames = 30000;
// The largest 64-bit value is a marker, not a count: it overwrites whatever data_changes held, so
// changes to the voice modes or the voice map ask for a rebuild whatever the former value was.
constexpr std::uint64_t kRebuild = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Brings the section into the open style's range before anything else on the page reads it.
// keys_part is a channel, 8 to 15, while part is 0 to 7. Without a document all three values stay
// as they were.
void StyleEditor::edit_page_requests() {
  if (!doc) return;
  section = editor::corrected_section(doc->style, section);
  keys_part = std::uint8_t(part + 8);
  part_mutes = editor::silent_parts(mute_mask, solo_mask);
}

// Needs an open document with at least one section. The key holds everything the facts depend on,
// so an edit that moves the history's seq, or a new doc_serial, derives them again, while an
// unchanged frame takes them from the cache. The clamped index goes into the key, not the raw
// selection.
const editor::PageFacts& StyleEditor::page_facts() {
  const std::size_t s = std::min(section, doc->style.sections.size() - 1);
  return page_cache.get({doc_serial, doc->history.seq(), s, part}, [&] { return editor::page_facts(doc->style, s, part); });
}

// Needs a loaded import. Of the panel's choices only the track is in the key, because the texts
// and the channel list don't depend on the bars, the channel filter or the replace switch.
const editor::ImportFacts& StyleEditor::import_facts() {
  return import_cache.get({import_serial, midi_import->track}, [&] { return editor::import_facts(*midi_import); });
}

// Gives a position only while the style plays the very section that record_target names. Otherwise
// the playing section's position would be drawn over another section's notes.
std::optional<std::uint64_t> StyleEditor::roll_playhead() const {
  const auto target = record_target();
  if (!target || !style_playing()) return std::nullopt;
  const style_engine::StyleStatus& status = style_control->status();
  if (status.section.load(std::memory_order_relaxed) != *target) return std::nullopt;
  return status.position.load(std::memory_order_relaxed);
}

// The take is shown only on the roll it belongs to: the recorder's section must be the selected
// one and its channel the selected part's, so part 2 matches part_channel 10.
std::vector<sty_format::edit::Note> StyleEditor::take_preview() const {
  if (!pattern_rec || pattern_rec->section_index != section || pattern_rec->part_channel != part + 8) return {};
  std::vector<sty_format::edit::Note> notes;
  for (const auto& taken : doc::take_notes(rec_notes, pattern_rec->loop_ticks, pattern_rec->source_channel))
    notes.push_back(taken.note);
  return notes;
}

// An already open form is replaced too, so its entries go back to the defaults.
void StyleEditor::open_new_form() { new_form.emplace(); }

// A waiting replacement without a file goes away with the form; one that carries a file stays
// pending.
void StyleEditor::close_new_form() {
  new_form.reset();
  if (pending_replace && !pending_replace->file) pending_replace.reset();
}

void StyleEditor::create_from_form() {
  if (new_form && new_form->can_create()) replace_doc(Replacement{});
}

// The previous record must reach followed_length before it is overwritten. With the two
// assignments swapped, it would get the same state twice and could not tell that the section, the
// part or the length had moved.
void StyleEditor::follow_section_length() {
  if (!doc || section >= doc->style.sections.size()) return;
  const editor::LengthFollowed now{section, part, doc->style.section_bars(section)};
  length_edit = editor::followed_length(length_edit, length_followed, now);
  length_followed = now;
}

// The section and the typed length are copied first, so the edit works with the values of this
// call. The range of the length is not checked here.
void StyleEditor::apply_section_length() {
  if (!doc || section >= doc->style.sections.size()) return;
  const std::size_t s = section;
  const std::uint64_t bars = length_edit;
  doc->history.edit(doc->style, "длина секции", [&](sty_format::Style& style) { editor::change_section_length(style, s, bars); });
}

// Writes the voice where the part takes it from: the section's own voice if there is one, else the
// SInt setup. Choosing the voice that is already set makes no history step and sends nothing, but
// an audition still sounds.
void StyleEditor::apply_channel_voice(const StyleVoice& voice, bool audition) {
  if (!doc || doc->style.sections.empty()) return;
  const std::size_t s = std::min(section, doc->style.sections.size() - 1);
  const editor::PartSetups setups = editor::part_setups(doc->style, s, part);
  bool edited = false;
  if (setups.section.voice) {
    // A section with a voice of its own keeps the SInt setup as it is.
    if (*setups.section.voice != voice) {
      // The merge key names the section and source channel, such as sec2:9, so a change to another
      // section or channel comes under a different key.
      doc->history.edit_merge(doc->style, "голос в начале секции", fmt::format("sec{}:{}", s, setups.source),
                              [&](sty_format::Style& style) { style.set_section_voice(s, setups.source, voice); });
      edited = true;
    }
  } else if (setups.sint.voice ? *setups.sint.voice != voice : voice != StyleVoice{}) {
    // The whole setup is copied and only the voice replaced, so the volume, pan and effect values
    // are written back unchanged. A channel without an SInt voice was compared with a default
    // Voice, so choosing that one does not get here.
    sty_format::edit::ChannelSetup sint = setups.sint;
    sint.voice = voice;
    doc->history.edit_merge(doc->style, "голос / микшер SInt", fmt::format("sint{}", setups.source),
                            [&](sty_format::Style& style) { style.set_sint_setup(setups.source, sint); });
    edited = true;
  }
  // The player is addressed by the part's channel, not by the source channel that the edit used.
  if (edited) send_voice(std::uint8_t(part + 8), voice);
  if (audition) audition_part(part, voice);
}

// Stores a controller for the source channel feeding the part and sends it to the player at once.
// The controller is in the merge key, as in sint9cc7, so volume and pan moves on one channel keep
// separate keys.
void StyleEditor::turn_knob(std::uint8_t controller, std::uint8_t value) {
  if (!doc || doc->style.sections.empty()) return;
  const std::size_t s = std::min(section, doc->style.sections.size() - 1);
  const std::uint8_t source = source_channel(doc->style, s, std::uint8_t(part + 8));
  doc->history.edit_merge(doc->style, "микшер / эффекты", fmt::format("sint{}cc{}", source, controller),
                          [&](sty_format::Style& style) { style.set_channel_cc(source, std::uint8_t(part + 8), controller, value); });
  // 0xB0 is a control change; the part travels beside it rather than in the status byte. The masks
  // keep both data bytes within MIDI's 0 to 127.
  if (style_control) style_control->send(st::PartMessage{part, 0xB0, std::uint8_t(controller & 0x7F), std::uint8_t(value & 0x7F)});
}

// Parts above 7 are refused because channel 15 is the last one. The routing is taken from the
// settings on each call, so a changed mode or map row is heard at the next audition.
void StyleEditor::audition_part(std::uint8_t which, const StyleVoice& voice) {
  if (!style_control || which > 7) return;
  const auto routed = routing(settings).voice_for(which, voice);
  style_control->audition(std::uint8_t(which + 8), editor::audition_word(routed), editor::audition_key(which), 100,
                          kBarAuditionFrames);
}

// Carries out the actions in their given order. Each kind checks its own needs and continue skips
// just that action, so the rest of the list still runs; mode and map actions need no document.
void StyleEditor::apply_voice_actions(const std::vector<editor::VoiceAction>& actions) {
  namespace va = editor::voice_action;
  for (const auto& action : actions) {
    const std::uint8_t i = action.part;
    const auto channel = std::uint8_t(8 + i);
    if (const auto* sint = std::get_if<va::SintSetup>(&action.change)) {
      if (!doc) continue;
      // The label and key equal those apply_channel_voice uses for an SInt voice, so changes from
      // both places can merge.
      doc->history.edit_merge(doc->style, "голос / микшер SInt", fmt::format("sint{}", sint->source),
                              [&](sty_format::Style& style) { style.set_sint_setup(sint->source, sint->setup); });
      if (sint->setup.voice) send_voice(channel, *sint->setup.voice);
    } else if (const auto* cc = std::get_if<va::SetController>(&action.change)) {
      if (!doc) continue;
      doc->history.edit_merge(doc->style, "микшер / эффекты", fmt::format("sint{}cc{}", cc->source, cc->controller),
                              [&](sty_format::Style& style) { style.set_channel_cc(cc->source, channel, cc->controller, cc->value); });
      if (style_control)
        style_control->send(st::PartMessage{i, 0xB0, std::uint8_t(cc->controller & 0x7F), std::uint8_t(cc->value & 0x7F)});
    } else if (const auto* own = std::get_if<va::SectionVoice>(&action.change)) {
      if (!doc || section >= doc->style.sections.size()) continue;
      const std::size_t s = section;
      doc->history.edit_merge(doc->style, "голос в начале секции", fmt::format("sec{}:{}", s, own->source),
                              [&](sty_format::Style& style) { style.set_section_voice(s, own->source, own->voice); });
      // An empty voice is still passed to set_section_voice above, but then there is nothing to
      // send to the player.
      if (own->voice) send_voice(channel, *own->voice);
    } else if (const auto* mode = std::get_if<va::SetMode>(&action.change)) {
      // A saved list may be shorter than eight; the missing parts get "style" before the index
      // below is used.
      settings.voice_modes.resize(8, "style");
      settings.voice_modes[i & 7] = mode->mode;
      save_settings();
      data_changes = kRebuild;
    } else if (const auto* audition = std::get_if<va::Audition>(&action.change)) {
      audition_part(i, audition->voice);
    } else if (const auto* add = std::get_if<va::AddToMap>(&action.change)) {
      // A voice that already has a row is left alone, which keeps the map free of duplicates and
      // skips a needless save and rebuild.
      if (editor::map_row_for(settings.voice_map, add->voice) != nullptr) continue;
      settings.voice_map.push_back(editor::new_map_row(voices, add->voice));
      save_settings();
      data_changes = kRebuild;
    }
  }
}

// While a value is being changed, each step asks for a rebuild but the settings are saved only
// once the edit ends. Adding or removing a row does both at once.
void StyleEditor::voice_map_changed(bool values_changed, bool edit_ended, bool rows_changed) {
  if (values_changed || rows_changed) data_changes = kRebuild;
  if (rows_changed || edit_ended) save_settings();
}

void StyleEditor::copy_track_to_target() {
  if (!doc || section >= doc->style.sections.size() || copy_target == section) return;
  editor::copy_track(style_part(), copy_target, doc->style.notes(section, std::uint8_t(part + 8)));
}

void StyleEditor::create_casm() {
  if (!doc || doc->style.casm() != nullptr) return;
  doc->history.edit(doc->style, "создать CASM", editor::add_default_casm);
}

void StyleEditor::add_part_channel() {
  if (!doc || doc->style.sections.empty()) return;
  const std::size_t s = std::min(section, doc->style.sections.size() - 1);
  common::Status done;
  doc->history.edit(doc->style, "канал в CASM", [&](sty_format::Style& style) {
    // The error leaves the lambda through done, and the message is added after the history edit
    // has returned.
    if (auto added = style.ensure_channel(s, std::uint8_t(part + 8)); !added) done = added.error();
  });
  if (!done) messages.push_back(fmt::format("Канал не добавлен: {}", done.error().chain()));
}

// There are three outcomes: a dialog error becomes a message, no chosen file ends quietly, and a
// path goes on to load_midi.
void StyleEditor::pick_midi_file() {
  platform::FileDialog request;
  request.title = "Открыть MIDI-файл";
  request.filters = {{"MIDI", {"mid", "midi", "kar"}}};
  auto chosen = file_dialog(request);
  if (!chosen) {
    messages.push_back(fmt::format("MIDI-файл не открылся: {}", chosen.error().chain()));
    return;
  }
  if (*chosen) load_midi(**chosen);
}

// A failed load leaves the former import and its choices in place.
void StyleEditor::load_midi(const std::filesystem::path& path) {
  auto loaded = MidiImport::load(path);
  if (!loaded) {
    messages.push_back(loaded.error().chain());
    return;
  }
  midi_import = std::move(loaded).value();
  // Moves the key of import_facts; a new file with the same track choice would otherwise show the
  // old file's texts.
  ++import_serial;
}

// Merges or replaces the part's notes with the chosen bars, as one write under one label. The
// notes are given the source channel that feeds the part, not the part's own channel.
void StyleEditor::import_midi() {
  if (!doc || !midi_import || section >= doc->style.sections.size()) return;
  const sty_format::Style& style = doc->style;
  const auto channel = std::uint8_t(part + 8);
  std::vector<sty_format::edit::Note> imported = midi_import->notes_for(style, source_channel(style, section, channel));
  const std::uint64_t length = std::max<std::uint64_t>(editor::section_ticks(style, section), 1);
  // Counts by start tick, so a note that begins inside and rings past the end is inside. The count
  // only serves the message: with 40 notes, 4 of them starting at or after the end, it reports 36
  // and 4, while all 40 go to write_notes.
  const auto inside = std::size_t(std::count_if(imported.begin(), imported.end(), [&](const auto& n) { return n.tick < length; }));
  std::vector<sty_format::edit::Note> notes = midi_import->replace ? std::vector<sty_format::edit::Note>{} : style.notes(section, channel);
  notes.insert(notes.end(), imported.begin(), imported.end());
  if (!style_part().write_notes("импорт MIDI", std::move(notes))) return;
  messages.push_back(inside == imported.size()
                         ? fmt::format("Импортировано нот: {}", inside)
                         : fmt::format("Импортировано нот: {} (не поместилось за концом секции: {})", inside,
                                       imported.size() - inside));
}

}  // namespace style_editor
