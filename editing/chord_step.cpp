/*
 * Reads one finished entry step as a chord and applies it to the song's style marks. The edit is
 * decoded first, without touching the song: added notes alone give a mark to set, removed notes
 * alone give a mark to erase, and anything else changes no mark. The song is then changed inside a
 * single step_change callback, which also rearranges the accompaniment when a style is given. The
 * report comes last because the missing sections it lists are a result of that rearranging.
 */
#include "editing/chord_step.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "editing/section_names.h"
#include "song-engine/arrange.h"
#include "style-engine/chord.h"

namespace style_editor::song {

namespace {

constexpr std::array<std::string_view, 4> kFingerings = {"Multi Finger", "Fingered", "Fingered On Bass",
                                                         "Single Finger"};

// Keys named by the chord names' roots (Eb, Bb).
std::string chord_key_names(const std::vector<std::uint8_t>& keys) {
  std::string out;
  for (const std::uint8_t key : keys) {
    if (!out.empty()) out += ' ';
    // Key 63 takes root name 3 and octave 63 / 12 - 2 = 3.
    out += fmt::format("{}{}", style_engine::chord::ROOT_NAMES[key % 12], int(key / 12) - 2);
  }
  return out;
}

// The step cursor, moved up to the next bar start when it is inside a bar.
std::uint64_t bar_end(const song_format::Song& song, std::uint64_t cursor) {
  const auto at = song.bar_beat(cursor);
  // A cursor exactly on a bar start is returned as it is, so the bar that begins there is not
  // included.
  return at.beat == 0 && at.tick == 0 ? cursor : song.bar_tick(at.bar + 1);
}

}  // namespace

void chord_step(SongState& state, const ChordStepInput& input, const std::optional<song_engine::step::StepEdit>& edit,
                std::vector<std::string>& messages) {
  using song_format::chords::ChordMark;
  std::optional<std::pair<std::uint64_t, ChordMark>> set;
  std::optional<std::uint64_t> remove;
  std::optional<style_engine::chord::Chord> chord;
  if (edit && edit->remove.empty() && !edit->add.empty()) {
    std::vector<std::uint8_t> keys;
    for (const auto& note : edit->add) keys.push_back(note.key);
    // Recognition gets a sorted copy; the entry order stays in keys for the message.
    std::vector<std::uint8_t> ascending = keys;
    std::sort(ascending.begin(), ascending.end());
    chord = style_engine::chord::recognize(ascending, input.fingering);
    if (!chord) {
      if (state.step && !state.step->recorder.steps.empty()) {
        auto& recorder = state.step->recorder;
        // Takes the rejected step back from the recorder. The start must be read before pop_back
        // destroys the step that holds it.
        recorder.cursor = recorder.steps.back().start;
        recorder.steps.pop_back();
        recorder.forget_keys();
      }
      // The cap at 3 keeps a larger fingering value inside the name table.
      messages.push_back(fmt::format("Аккорды по шагам: {} — не аккорд ({}), шаг не записан", chord_key_names(keys),
                                     kFingerings[std::min<std::size_t>(input.fingering, 3)]));
      return;
    }
    // A cancel mark stores root and bass as 0, so neither depends on the keys that produced it.
    const bool cancel = chord->type == style_engine::chord::CANCEL;
    set = {edit->add.front().tick,
           ChordMark{cancel ? std::uint8_t(0) : std::uint8_t(chord->root % 12), chord->type,
                     cancel ? std::uint8_t(0) : std::uint8_t(chord->bass % 12)}};
  } else if (edit && edit->add.empty() && !edit->remove.empty()) {
    remove = edit->remove.front().tick;
  }

  std::vector<std::string> missing;
  if (state.song && state.step) {
    const std::uint64_t cursor = state.step->recorder.cursor;
    state.step_change([&](song_format::Song& song) {
      const song_format::SectionTest is_section = section_test(input.style);
      auto marks = song.style_marks(is_section);
      if (set) {
        song_format::chords::put(marks.chords, set->first, set->second);
        if (!input.section.empty()) {
          // The section mark goes to the start of the chord's bar, not to the chord's own tick.
          const std::uint64_t bar = song.bar_tick(song.bar_beat(set->first).bar);
          const std::string* in_force = nullptr;
          // The last mark at or before the bar wins, which relies on the marks being in tick
          // order. A new mark is put only if it would change the section in force.
          for (const auto& [tick, name] : marks.sections)
            if (tick <= bar) in_force = &name;
          if (in_force == nullptr || *in_force != input.section)
            song_format::chords::put(marks.sections, bar, input.section);
        }
      }
      if (remove)
        std::erase_if(marks.chords, [&](const auto& mark) { return mark.first == *remove; });
      if (input.style != nullptr)
        missing = song_engine::arrange::rearrange(song, *input.style, marks, is_section, false, bar_end(song, cursor))
                      .missing;
      else
        song.set_style_marks(marks, is_section);
    });
  }
  // A removal or an empty step ends here without a message, although the song may have been
  // changed above.
  if (!chord) return;
  std::string message = fmt::format("Аккорды по шагам: {}",
                                    chord->type == style_engine::chord::CANCEL ? "N.C." : chord->name());
  if (input.style == nullptr) message += " (стиль не загружен — аккомпанемент не пересчитан)";
  if (!missing.empty()) message += fmt::format("; в стиле нет секций: {}", fmt::join(missing, ", "));
  messages.push_back(std::move(message));
}

}  // namespace style_editor::song
