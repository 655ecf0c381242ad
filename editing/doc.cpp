/*
 * Turns the key events captured over a looped section into notes and stores them in the open
 * style. stop_recording drives the work: it ends the recording state, drains the player's captured
 * events, lets take_notes pair them into notes, quantizes these if asked, and passes them to
 * write_take. There the list is combined with the part according to the merge mode and set under
 * one history entry. When writing is refused, the take is put on the clipboard instead.
 */
#include "editing/doc.h"

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

#include <fmt/format.h>

namespace style_editor::doc {

namespace {

// One key's note in progress, at its absolute position over the passes.
struct OpenNote {
  bool open = false;
  std::uint64_t start = 0;
  std::uint8_t velocity = 0;
  std::uint32_t pass = 0;
};

// The pass is compared first, so the last note of a sorted take belongs to the latest pass that
// has notes; merged depends on this.
bool take_order(const TakeNote& a, const TakeNote& b) {
  const Note& x = a.note;
  const Note& y = b.note;
  return std::tie(a.pass, x.tick, x.len, x.key, x.vel, x.channel, x.off_vel) <
         std::tie(b.pass, y.tick, y.len, y.key, y.vel, y.channel, y.off_vel);
}

std::vector<Note> notes_of(const std::vector<TakeNote>& take) {
  std::vector<Note> notes;
  notes.reserve(take.size());
  for (const auto& t : take) notes.push_back(t.note);
  return notes;
}

// The notes written into the part: the last pass that has notes, or every pass over the part's notes.
std::vector<Note> merged(const OpenStyle& doc, const PatternRec& rec, const std::vector<TakeNote>& take) {
  if (rec.merge_mode == RecMode::Overdub) {
    auto notes = doc.style.notes(rec.section_index, rec.part_channel);
    for (const auto& t : take) notes.push_back(t.note);
    return notes;
  }
  std::vector<Note> notes;
  // With notes in passes 0, 1 and 3, only those of pass 3 are kept.
  for (const auto& t : take)
    if (t.pass == take.back().pass) notes.push_back(t.note);
  return notes;
}

// Writes the take as one undo step; the refusal when the style cannot take it.
common::Status write_take(const Recording& recording, const PatternRec& rec, const std::vector<TakeNote>& take) {
  const OpenStyle* doc = recording.open ? &*recording.open : nullptr;
  // Index and channel are checked before merged reads the part's notes with them.
  const bool valid = doc != nullptr && rec.section_index < doc->style.sections.size() && rec.part_channel >= 8 &&
                     rec.part_channel < 16;
  if (!valid) return common::Error("нет стиля или секции");
  auto notes = merged(*doc, rec, take);
  common::Status done;
  doc->history.edit(doc->style, "запись", [&](sty_format::Style& style) {
    done = style.set_notes(rec.section_index, rec.part_channel, std::move(notes));
  });
  return done;
}

}  // namespace

std::vector<TakeNote> take_notes(std::span<const CapturedEvent> events, std::uint64_t loop, std::uint8_t channel) {
  // A zero loop counts as one tick, so that length - 1 and the modulo below stay defined.
  const std::uint64_t length = std::max<std::uint64_t>(loop, 1);
  std::array<OpenNote, 128> slots{};
  std::vector<TakeNote> take;
  auto close = [&](std::uint8_t key, const OpenNote& slot, std::uint64_t end) {
    // An end at or before the start still gives a note of one tick.
    const std::uint64_t len = end > slot.start ? std::min(end - slot.start, length) : 1;
    take.push_back({slot.pass, Note{slot.start % length, len, key, slot.velocity, channel, 0}});
  };
  for (const auto& event : events) {
    const std::uint8_t key = event.key & 0x7F;
    // Passes are laid end to end: with a loop of 1920, tick 100 of pass 2 lies at 3940. Capping
    // the tick at length - 1 keeps an event inside its own pass.
    const std::uint64_t position = length * event.pass + std::min(event.tick, length - 1);
    OpenNote& slot = slots[key];
    // Any new event for a held key ends its note, so a repeated note-on closes the first note and
    // opens another. Closing must come before the slot is overwritten.
    if (slot.open) close(key, slot, position);
    slot = event.velocity != 0 ? OpenNote{true, position, event.velocity, event.pass} : OpenNote{};
  }
  // Keys never released end with the pass they began in: for pass 1 of a 1920 loop that is 3840.
  for (std::size_t key = 0; key < slots.size(); ++key)
    if (slots[key].open) close(std::uint8_t(key), slots[key], length * (std::uint64_t(slots[key].pass) + 1));
  std::stable_sort(take.begin(), take.end(), take_order);
  return take;
}

void stop_recording(const Recording& recording) {
  if (!recording.pattern_rec) return;
  // Copied because the reset on the next line destroys the original, while the values are needed
  // to the end.
  const PatternRec rec = *recording.pattern_rec;
  recording.pattern_rec.reset();

  if (auto* control = recording.style_control) {
    control->send(style_engine::to_player::Record{style_engine::to_player::Record::OFF, rec.part_channel});
    control->collect_garbage();
    auto& captured = control->recorded;
    // Appended behind the events already gathered, since take_notes pairs presses and releases by
    // their order.
    recording.rec_notes.insert(recording.rec_notes.end(), captured.begin(), captured.end());
    captured.clear();
  }
  auto take = take_notes(recording.rec_notes, rec.loop_ticks, rec.source_channel);
  recording.rec_notes.clear();
  if (take.empty()) {
    recording.messages.push_back("Запись: ничего не сыграно");
    return;
  }

  const AutoQuantConfig& quant = recording.auto_quant;
  if (quant.starts || quant.ends) {
    auto notes = notes_of(take);
    // The fallback resolution applies only without an open style; write_take then refuses, and the
    // quantized notes end up on the clipboard.
    const std::uint16_t ppq = recording.open ? recording.open->style.ppq : 1920;
    // Capped before the signed cast, because auto_quantize reads a negative loop as no limit.
    const auto loop = std::int64_t(std::min<std::uint64_t>(rec.loop_ticks, std::numeric_limits<std::int64_t>::max()));
    quantize::auto_quantize(notes, quant.grid, ppq, loop, quant.starts, quant.ends);
    // Quantizing keeps the number and order of the notes, so each index still meets its own pass.
    for (std::size_t i = 0; i < take.size(); ++i) take[i].note = notes[i];
  }

  if (auto written = write_take(recording, rec, take); !written) {
    recording.clipboard = notes_of(take);
    recording.messages.push_back(
        fmt::format("Запись не внесена: {}; нот в буфере: {}", written.error().chain(), take.size()));
    return;
  }
  recording.messages.push_back(fmt::format("Записано нот: {}", take.size()));
}

}  // namespace style_editor::doc
