#pragma once
// The step-entry panel's rules: its PC keys, its texts and hover texts, the MIDI buttons' learn and remove, the list
// of entered steps, and the step bar's cursor (its position text and the placements of its buttons). The drawing is
// in view/step_panel.h.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "editing/step_config.h"
#include "editing/stepui.h"
#include "platform/key_input.h"

namespace style_editor::stepui {

// A tick as the host writes positions.
using PositionText = std::function<std::string(std::uint64_t)>;

// The step length in ticks: 4 × PPQ shifted right by the note value (at most 1/32), × 1.5 dotted, × 2/3 triplet,
// at least 1.
std::uint64_t step_length(const StepConfig& config, std::uint32_t ppq);

// A PC key of the panel, taken only while a session is open and no text field has the keyboard: R rest, L tie,
// Backspace back-delete, 1-6 the note value, "." dotted, T triplet, the arrows the cursor. True: the key is the
// panel's (the caller consumes it).
bool panel_key(platform::Key key, StepConfig& config, StepPanelResult& result);
// The keys panel_key knows, for the drawing to look for.
inline constexpr std::array<platform::Key, 13> PANEL_KEYS = {
    platform::Key::R,    platform::Key::L,    platform::Key::Backspace, platform::Key::Num1, platform::Key::Num2,
    platform::Key::Num3, platform::Key::Num4, platform::Key::Num5,      platform::Key::Num6, platform::Key::Period,
    platform::Key::T,    platform::Key::Left, platform::Key::Right};

// The bar and beat of a time signature in ticks, each at least 1.
struct Meter {
  std::uint64_t bar = 1;
  std::uint64_t beat = 1;
  static Meter of(std::uint32_t ppq, std::uint8_t numerator, std::uint8_t denominator);
};

// Row 1: the note values, dot, triplet, the value and length, velocity and gate.
std::string length_button(std::uint8_t base);     // "1/1" .. "1/32"
std::string length_key_hover(std::uint8_t base);  // "Клавиша 1" .. "Клавиша 6"
// "= 1/8. (1440 тиков)": the note value with "." dotted or " T" triplet, and the length.
std::string step_value_text(const StepConfig& config, std::uint32_t ppq);
inline constexpr const char* DOT_HOVER = "Длина × 1,5 (клавиша «.»)";
inline constexpr const char* TRIPLET_HOVER = "Длина × 2/3 (клавиша T)";
inline constexpr std::array<const char*, 3> GATE_LABELS = {"стаккато 50 %", "обычно 80 %", "тенуто 100 %"};
inline constexpr const char* GATE_HOVER = "Какую часть длины шага звучит нота";

// Row 2: the three actions, each with its button, PC key and MIDI button.
struct ActionRow {
  const char* label;     // "Пауза", "Лига", "← Удалить"
  const char* key_name;  // "R", "L", "Backspace"
  const char* setting;   // its entry in the settings' "midi" map
};
inline constexpr std::array<ActionRow, 3> ACTION_ROWS = {{{"Пауза", "R", "step_rest"},
                                                          {"Лига", "L", "step_tie"},
                                                          {"← Удалить", "Backspace", "step_delete"}}};
// The MIDI button of an action as a text ("CC 64 к1"), when one is assigned.
std::optional<std::string> assignment(const StepConfig& config, std::uint8_t action);
// "Клавиша ПК: R" and " · MIDI: {}" when a MIDI button is assigned.
std::string action_hover(const StepConfig& config, std::uint8_t action);
// "Learn", or "ждёт MIDI…" while the song player learns this action.
std::string learn_label(int learning, std::uint8_t action);
std::string learn_hover(const StepConfig& config, std::uint8_t action);
// A click on Learn: learn this action, or cancel (255) when it is being learned already.
std::uint8_t learn_request(int learning, std::uint8_t action);
inline constexpr const char* REMOVE_HOVER = "Убрать назначение MIDI";
// "×": the action's MIDI button leaves the settings; true when there was one.
bool remove_assignment(StepConfig& config, std::uint8_t action);

// Row 3: the newest ten steps, oldest first: "{position} {note names or пауза} ·{length}".
struct StepLine {
  std::string text;
  bool newest = false;
};
std::vector<StepLine> step_lines(const StepSession& session, const PositionText& position);
inline constexpr const char* NO_STEPS = "пока нет — сыграйте ноту или аккорд";
// "держите: C3 E3" while keys are held.
std::optional<std::string> held_text(const StepSession& session);
// The cursor stands at the end of a limited session.
bool at_end(const StepSession& session);
inline constexpr const char* SECTION_END = "конец секции";
inline constexpr const char* KEYS_HINT =
    "Клавиши ПК: 1–6 — длина 1/1…1/32, «.» — точка, T — триоль, R — пауза, L — лига, Backspace — удалить, ← → — "
    "курсор. Число после «·» — длина шага в тиках.";

// The on/off button.
inline constexpr const char* TOGGLE_ON = "■ Пошаговая: вкл";
inline constexpr const char* TOGGLE_OFF = "Пошаговая запись";


// What the Style tab hands its step bar for the selected section and part.
struct StepBar {
  std::string caption;                // "→ {section}, канал {n}"
  Meter meter;                        // of the style's time signature
  std::uint64_t step = 1;             // the step length
  std::uint64_t section_length = 0;   // the cursor's end
  bool playing = false;               // the style player plays
};
inline constexpr const char* STYLE_STEP_HOVER =
    "Пошаговая запись в выбранные секцию и канал: секция стоит, клавиша или аккорд (все клавиши, нажатые до "
    "отпускания последней) встают на курсор выбранной длины, курсор сдвигается; дальше конца секции не пишется. Ноты "
    "— в исходном аккорде стиля (обычно CMaj7). Вся цепочка шагов — один шаг отмены";
inline constexpr const char* CURSOR_HOVER = "Такт : доля : тик (от начала секции)";
inline constexpr const char* SECTION_PLAYS = "секция играет — клавиши не пишутся, остановите её";

// "bar:beat:tick" from 1, 1 and 0, the tick in four digits.
std::string cursor_text(std::uint64_t tick, const Meter& meter);

// Where the step bar's cursor buttons put the cursor, from the cursor, the step length and the section's end.
enum class Placement : std::uint8_t {
  BarStart,  // "|◀": the bar's start, or the previous bar's on a bar start
  Back,      // "◀": one step back, not below 0
  Forward,   // "▶": one step on, not past the end
  NextBar,   // "▶|": the next bar's start, not past the end
  Start,     // "в начало"
};
std::uint64_t placed(Placement placement, std::uint64_t cursor, std::uint64_t step, std::uint64_t end,
                     const Meter& meter);

struct CursorButton {
  const char* label;
  const char* hover;
  Placement placement;
};
inline constexpr std::array<CursorButton, 5> CURSOR_BUTTONS = {{
    {"|◀", "В начало такта (или предыдущего)", Placement::BarStart},
    {"◀", "Назад на длину шага (←)", Placement::Back},
    {"▶", "Вперёд на длину шага (→)", Placement::Forward},
    {"▶|", "В начало следующего такта", Placement::NextBar},
    {"в начало", "Курсор — в начало секции", Placement::Start},
}};

}  // namespace style_editor::stepui
