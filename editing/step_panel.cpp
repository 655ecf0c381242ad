/*
 * Works out what the step panel shows and what its input means, keeping no state of its own. Texts
 * are built from the StepConfig and StepSession passed in; a key press edits the config or leaves
 * a request in a StepPanelResult, which after_step_controls carries out later. The cursor
 * functions at the end are plain tick arithmetic on a Meter, whose bar and beat serve as divisors
 * and so must not be zero.
 */
#include "editing/step_panel.h"

#include <algorithm>

#include <fmt/format.h>

#include "editing/note_name.h"
#include "style-engine/learn.h"

namespace style_editor::stepui {

namespace {

constexpr std::size_t SHOWN_STEPS = 10;

// Base 3 gives 1 << 3 = 8; a base above 5 is held at 32, so a stored value out of range still
// gives a valid text.
std::uint8_t denominator(std::uint8_t base) { return std::uint8_t(1u << std::min<std::uint8_t>(base, 5)); }

}  // namespace

std::uint64_t step_length(const StepConfig& config, std::uint32_t ppq) {
  // A throwaway recorder does the sum, so the length shown comes from the same step_ticks rule
  // that recording uses. At PPQ 480 a dotted 1/8 is 1920 >> 3 = 240, then 360 ticks.
  song_engine::step::StepRec recorder;
  recorder.note_value = std::min<std::uint8_t>(config.base, song_engine::step::THIRTY_SECOND);
  recorder.dotted = config.dotted;
  recorder.triplet = config.triplet;
  return recorder.step_ticks(ppq);
}

bool panel_key(platform::Key key, StepConfig& config, StepPanelResult& result) {
  using platform::Key;
  switch (key) {
    case Key::R: result.action = Action::REST; return true;
    case Key::L: result.action = Action::TIE; return true;
    case Key::Backspace: result.action = Action::BACK; return true;
    case Key::Num1: case Key::Num2: case Key::Num3: case Key::Num4: case Key::Num5: case Key::Num6:
      // Relies on Num1 to Num6 being consecutive enumerators: Num4 gives base 3, which is 1/8.
      config.base = std::uint8_t(int(key) - int(Key::Num1));
      result.settings_changed = true;
      return true;
    case Key::Period:
      // Goes through the setter, not the field, because switching the dot on must clear the
      // triplet.
      set_dotted(config, !config.dotted);
      result.settings_changed = true;
      return true;
    case Key::T:
      set_triplet(config, !config.triplet);
      result.settings_changed = true;
      return true;
    case Key::Left: result.cursor_move = -1; return true;
    case Key::Right: result.cursor_move = 1; return true;
    default: return false;
  }
}

std::string length_button(std::uint8_t base) { return fmt::format("1/{}", denominator(base)); }

std::string length_key_hover(std::uint8_t base) { return fmt::format("Клавиша {}", int(base) + 1); }

std::string step_value_text(const StepConfig& config, std::uint32_t ppq) {
  return fmt::format("= 1/{}{}{} ({} тиков)", denominator(config.base), config.dotted ? "." : "",
                     config.triplet ? " T" : "", step_length(config, ppq));
}

std::optional<std::string> assignment(const StepConfig& config, std::uint8_t action) {
  // The range check has to come first, as the action indexes both ACTION_ROWS and the trigger
  // array. The map lookup is what tells an unassigned action apart, since triggers() fills a slot
  // for it too.
  if (action >= ACTION_ROWS.size() || !config.midi.contains(ACTION_ROWS[action].setting)) return std::nullopt;
  const auto trigger = triggers(config)[action];
  return style_engine::learn::Trigger{trigger.kind, trigger.channel, trigger.number}.label();
}

std::string action_hover(const StepConfig& config, std::uint8_t action) {
  const auto midi = assignment(config, action);
  // The action must be 0 to 2 here: assignment() tolerates a larger one, but the row is indexed
  // without a check.
  return fmt::format("Клавиша ПК: {}{}", ACTION_ROWS[action].key_name, midi ? " · MIDI: " + *midi : "");
}

std::string learn_label(int learning, std::uint8_t action) { return learning == action ? "ждёт MIDI…" : "Learn"; }

std::string learn_hover(const StepConfig& config, std::uint8_t action) {
  const auto now = assignment(config, action);
  return fmt::format(
      "Назначить MIDI-кнопку для «{}» (общая для песни и стилей): нажмите, затем кнопку, пэд (CC), Program Change или "
      "ноту вне игровой зоны{}",
      ACTION_ROWS[action].label, now ? ". Сейчас: " + *now : "");
}

std::uint8_t learn_request(int learning, std::uint8_t action) {
  return learning == action ? StepPanelResult::CANCEL_LEARN : action;
}

bool remove_assignment(StepConfig& config, std::uint8_t action) {
  return action < ACTION_ROWS.size() && config.midi.erase(ACTION_ROWS[action].setting) > 0;
}

std::vector<StepLine> step_lines(const StepSession& session, const PositionText& position) {
  const auto& steps = session.recorder.steps;
  std::vector<StepLine> out;
  // With 13 steps the list starts at index 3 and shows 3 to 12. The size test keeps the unsigned
  // subtraction from wrapping when there are fewer than ten.
  for (std::size_t i = steps.size() > SHOWN_STEPS ? steps.size() - SHOWN_STEPS : 0; i < steps.size(); ++i) {
    std::vector<std::uint8_t> keys;
    for (const auto& note : steps[i].notes) keys.push_back(note.key);
    out.push_back({fmt::format("{} {} ·{}", position(steps[i].start), keys.empty() ? "пауза" : note_names(keys),
                               steps[i].length),
                   i + 1 == steps.size()});
  }
  return out;
}

std::optional<std::string> held_text(const StepSession& session) {
  std::vector<std::uint8_t> keys;
  // The index is the key number, so the names come out from low to high whatever order the keys
  // were pressed in.
  for (std::size_t key = 0; key < session.recorder.held.size(); ++key)
    if (session.recorder.held[key]) keys.push_back(std::uint8_t(key));
  if (keys.empty()) return std::nullopt;
  return "держите: " + note_names(keys);
}

bool at_end(const StepSession& session) {
  return session.recorder.limited && session.recorder.cursor >= session.recorder.end;
}

Meter Meter::of(std::uint32_t ppq, std::uint8_t numerator, std::uint8_t denominator) {
  // 4ull makes the product 64-bit before it can overflow. 6/8 at PPQ 480 gives a bar of 1920 * 6 /
  // 8 = 1440 and a beat of 1440 / 6 = 240.
  const std::uint64_t bar = std::max<std::uint64_t>(4ull * ppq * numerator / std::max<std::uint8_t>(denominator, 1), 1);
  return {bar, std::max<std::uint64_t>(bar / std::max<std::uint8_t>(numerator, 1), 1)};
}

std::string cursor_text(std::uint64_t tick, const Meter& meter) {
  // In 4/4 at PPQ 480, tick 2500 lies 580 ticks into the second bar, which reads "2:2:0100".
  const std::uint64_t in_bar = tick % meter.bar;
  return fmt::format("{}:{}:{:04}", tick / meter.bar + 1, in_bar / meter.beat + 1, in_bar % meter.beat);
}

std::uint64_t placed(Placement placement, std::uint64_t cursor, std::uint64_t step, std::uint64_t end,
                     const Meter& meter) {
  const std::uint64_t bar_start = cursor / meter.bar * meter.bar;
  switch (placement) {
    case Placement::BarStart:
      // With bars of 1920, a cursor at 2500 goes to 1920, and one already at 1920 goes to 0.
      if (bar_start < cursor) return bar_start;
      return bar_start >= meter.bar ? bar_start - meter.bar : 0;
    // Compared before subtracting, because the ticks are unsigned and would wrap below 0.
    case Placement::Back: return cursor > step ? cursor - step : 0;
    case Placement::Forward: return std::min(cursor + step, end);
    case Placement::NextBar: return std::min(bar_start + meter.bar, end);
    case Placement::Start: return 0;
  }
  return cursor;
}

}  // namespace style_editor::stepui
