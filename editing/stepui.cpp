/*
 * Runs step entry on a style or a song: keys and panel actions go through the session's recorder,
 * which may answer with a StepEdit to apply. On the style side style_step_follow aims the recorder
 * first, style_step keeps a copy for refused steps, and style_step_edit writes the notes through
 * the undo history. On the song side the callbacks of SongStep write them. The session's cursor
 * stacks follow that history, so its undo and redo must be reported to after_undo and after_redo.
 */
#include "editing/stepui.h"

#include <algorithm>

#include <fmt/format.h>

namespace style_editor::stepui {

namespace {

using song_engine::to_player::StepTrigger;

// The names of the step commands in the "midi" map, in trigger order.
constexpr std::array<const char*, 3> TRIGGER_NAMES = {"step_rest", "step_tie", "step_delete"};

StepTrigger trigger_of(const TriggerConfig& config) {
  // Channels and programs are stored from 1 but sent from 0: channel 10 becomes 9, and a stored 0
  // is first raised to 1, so it cannot wrap to 255.
  const auto minus_one = [](std::uint8_t value, std::uint8_t top) { return std::uint8_t(std::clamp<std::uint8_t>(value, 1, top) - 1); };
  switch (config.type) {
    case TriggerConfig::Type::Cc:
      // Controller and note numbers already count from 0, so they are just cut to seven bits.
      return {StepTrigger::CONTROLLER, minus_one(config.channel, 16), std::uint8_t(config.number & 0x7F)};
    case TriggerConfig::Type::Note:
      return {StepTrigger::NOTE, minus_one(config.channel, 16), std::uint8_t(config.number & 0x7F)};
    case TriggerConfig::Type::Program:
      return {StepTrigger::PROGRAM, minus_one(config.channel, 16), minus_one(config.number, 128)};
  }
  return {};
}

// The step settings into the recorder; the style side also sets the end and the channel.
void copy_settings(const StepConfig& config, song_engine::step::StepRec& recorder) {
  recorder.dotted = config.dotted;
  recorder.triplet = config.triplet;
  recorder.note_value = std::min<std::uint8_t>(config.base, song_engine::step::THIRTY_SECOND);
  recorder.gate = std::min<std::uint8_t>(config.gate, 2);
  recorder.fixed_velocity = config.vel_fixed;
  // Velocity stays at 1 or more, since MIDI reads a note-on with velocity 0 as a note-off.
  recorder.velocity = std::clamp<std::uint8_t>(config.vel, 1, 127);
}

// Tie or back-delete need a step of this run; without one the user is told why nothing happened.
std::optional<StepEdit> run_action(StepSession& session, std::uint8_t action, std::uint32_t ppq,
                                   std::vector<std::string>& messages) {
  auto& recorder = session.recorder;
  // A rest can begin a run; the other actions work on an earlier step, so they reach the recorder
  // when it has one.
  if (action == Action::REST || !recorder.steps.empty()) return recorder.action(action, ppq);
  messages.push_back(fmt::format("Пошаговая запись: «{}» — нет шагов (курсор только что поставлен)",
                                 action == Action::TIE ? "Лига" : "← Удалить"));
  return std::nullopt;
}

}  // namespace

void StepSession::place_cursor(std::uint64_t tick) {
  recorder.cursor = tick;
  recorder.steps.clear();
  recorder.forget_keys();
  // A new counter changes the merge key, so the next step starts its own undo step instead of
  // joining the last run.
  ++counter;
  anchor = tick;
}

void StepSession::after_undo(const std::optional<std::string>& label) {
  if (label == STEP_LABEL) {
    std::uint64_t tick = anchor;
    // A run begun at 0 that moved the cursor to 960 pops 0 here and puts the cursor back there.
    // The anchor stands in when the stack is empty.
    if (!cursor_undo.empty()) {
      tick = cursor_undo.back();
      cursor_undo.pop_back();
    }
    cursor_redo.push_back(tick);
    recorder.cursor = tick;
  }
  // Done for any label, or none: the recorder's steps may no longer match the document after an
  // undo, so the run ends at the current cursor.
  place_cursor(recorder.cursor);
}

void StepSession::after_redo(const std::optional<std::string>& label) {
  if (label == STEP_LABEL) {
    std::uint64_t tick = 0;
    if (!cursor_redo.empty()) {
      tick = cursor_redo.back();
      cursor_redo.pop_back();
    }
    // The start tick goes back on the undo stack, so that a later undo of this run finds it. The
    // cursor itself is left alone.
    cursor_undo.push_back(tick);
  }
  place_cursor(recorder.cursor);
}

void set_dotted(StepConfig& config, bool on) {
  config.dotted = on;
  if (on) config.triplet = false;
}

void set_triplet(StepConfig& config, bool on) {
  config.triplet = on;
  if (on) config.dotted = false;
}

Triggers triggers(const StepConfig& config) {
  Triggers out{};
  for (std::size_t i = 0; i < TRIGGER_NAMES.size(); ++i)
    if (auto found = config.midi.find(TRIGGER_NAMES[i]); found != config.midi.end()) out[i] = trigger_of(found->second);
  return out;
}

std::optional<StepTarget> style_step_follow(const StyleStep& step) {
  const OpenStyle* doc = step.target.target();
  // target() has checked the section index, which the lines below use to index the sections.
  if (!step.session || doc == nullptr) return std::nullopt;
  const auto& style = doc->style;
  const StepTarget now{step.target.section, step.target.part};
  auto& recorder = step.session->recorder;
  recorder.track = source_channel(style, now.section, step.target.channel());
  const std::uint64_t start = style.sections[now.section].start;
  const std::uint64_t end = style.section_end(now.section);
  recorder.limited = true;
  // The recorder counts ticks from the section's start: a section from 7680 to 15360 gives an end
  // of 7680. The comparison avoids unsigned wrap.
  recorder.end = end > start ? end - start : 0;
  // The cursor is reset when the target changes; calling this again for the same one keeps the
  // cursor and the run.
  if (now != step.follow) {
    step.follow = now;
    step.session->place_cursor(0);
  }
  copy_settings(step.config, recorder);
  return now;
}

namespace {

// Runs one step of the recorder on the followed section and part. When the style refuses the step's notes, the
// recorder's cursor and steps go back to where they were, so that the next step goes to the same place.
template <std::invocable<song_engine::step::StepRec&> Record>
void style_step(const StyleStep& step, Record&& record) {
  const auto followed = style_step_follow(step);
  if (!followed) return;
  auto& recorder = step.session->recorder;
  // Both copies must be taken before record runs, because it may move the cursor and change the
  // steps before the style has accepted the notes.
  const std::uint64_t cursor = recorder.cursor;
  std::vector<song_engine::step::Step> steps = recorder.steps;
  const std::optional<StepEdit> edit = record(recorder);
  if (edit && !style_step_edit(step, followed->section, followed->part, *edit)) {
    recorder.cursor = cursor;
    recorder.steps = std::move(steps);
  }
}

}  // namespace

void style_step_key(const StyleStep& step, const song_engine::rec::StepKey& key) {
  style_step(step, [&](song_engine::step::StepRec& recorder) {
    // The open style can be dereferenced here, because style_step calls this after
    // style_step_follow has found one.
    return recorder.input(key, step.target.open->style.ppq);
  });
}

void style_step_action(const StyleStep& step, std::uint8_t action) {
  style_step(step, [&](song_engine::step::StepRec&) {
    return run_action(*step.session, action, step.target.open->style.ppq, step.target.messages);
  });
}

bool style_step_edit(const StyleStep& step, std::size_t section, std::uint8_t part, const StepEdit& edit) {
  if (!step.target.open || !step.session) return false;
  auto& [style, history] = *step.target.open;
  // Checked again because this function can also be called directly, without style_step_follow
  // before it.
  if (section >= style.sections.size() || part > 7) return false;
  const std::uint8_t channel = std::uint8_t(part + 8);
  common::Status done;
  // The change reads the part's whole note list, alters it and sets it back. Its status leaves
  // through done, which is read once the history call returns.
  step.session->edit(history, style, [&](sty_format::Style& changed) {
    auto notes = changed.notes(section, channel);
    edit.apply_to(notes);
    done = changed.set_notes(section, channel, std::move(notes));
  });
  if (!done) step.target.messages.push_back(fmt::format("Ноты не записаны: {}", done.error().chain()));
  return done.ok();
}

void step_action(const SongStep& step, std::uint8_t action) {
  copy_settings(step.config, step.session.recorder);
  const std::uint32_t ppq = step.ppq.value_or(480);
  const auto edit = run_action(step.session, action, ppq, step.messages);
  if (step.step_chords) {
    // In chord entry a rest is passed on even when the recorder gives no edit; a tie or
    // back-delete needs one.
    if (action == Action::REST || edit) step.chord_step(edit);
  } else if (edit) {
    step.step_edit(*edit);
  }
}

void after_step_controls(const StepPanelResult& result, const StepConfig& config,
                         song_engine::SongControl* song_control, const std::function<void()>& save_settings,
                         const SongStep* song, const StyleStep& style) {
  // CANCEL_LEARN is sent like an action number; NO_LEARN is the one value that sends nothing.
  if (result.learn != StepPanelResult::NO_LEARN && song_control)
    song_control->send(song_engine::to_player::LearnTrigger{result.learn});
  if (result.settings_changed) {
    // The triggers are rebuilt from the config as a full set of three, so a removed assignment
    // reaches the player as an unassigned slot. Saving does not depend on a player.
    const Triggers sent = triggers(config);
    if (song_control) song_control->send(song_engine::to_player::StepTriggers{sent});
    save_settings();
  }
  if (result.action == StepPanelResult::NO_ACTION) return;
  if (song)
    step_action(*song, result.action);
  else
    style_step_action(style, result.action);
}

}  // namespace style_editor::stepui
