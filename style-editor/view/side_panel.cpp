// The arranger side panel: a column of cards with the open style, the chord, tempo and transposer, the section
// chips, start/stop with sync start and auto fill, and the keyboard mode. Each card's effect takes place after the
// card; the clicked action last.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "engine/queue.h"
#include "look/draw.h"
#include "look/fonts.h"
#include "style-editor/style_editor.h"
#include "style-editor/view/chip.h"
#include "style-editor/view/colours.h"

namespace style_editor {

namespace {

using look::Card;
using style_engine::learn::Action;
using view::Rgba;
namespace colour = view::colour;

// The channel, counted from 1, that the Yamaha button offers while no other has been remembered.
constexpr std::uint8_t kDefaultMelody = 1;

// Moves the cursor to the right edge of the card's line, for an item that wide.
void align_right(const Card& card, float width, float y) {
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(card.left() + card.inner() - width, y));
}

// The start/stop button, painted: violet while playing, teal while stopped, flat when disabled.
look::Response start_stop(float width, float height, bool playing, bool enabled) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + width, min.y + height);
  look::Response out;
  // The invisible button provides the layout and the input, and the shape is painted over its
  // rectangle afterwards. Disabling only masks the click: the item still reports hovering, so a
  // hint can explain the flat button.
  out.clicked = ImGui::InvisibleButton("##start-stop", ImVec2(width, height)) && enabled;
  out.hovered = ImGui::IsItemHovered();
  Rgba fill = colour::control_fill;
  Rgba label = colour::faint_text;
  if (enabled) {
    fill = playing ? colour::accent : colour::teal;
    if (out.hovered) {
      // Brightens by 15 percent with rounding: 100 becomes 115. The cap at 255 matters because 240
      // would reach 276, which does not fit in a byte.
      auto lift = [](std::uint8_t c) { return std::uint8_t(std::min(255.0f, float(c) * 1.15f + 0.5f)); };
      fill = {lift(fill.r), lift(fill.g), lift(fill.b)};
    }
    label = playing ? colour::white : Rgba{6, 42, 36};
  }
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRectFilled(min, max, fill.u32(), 8.0f);
  const std::string_view text = playing ? "■ Стоп" : "▶ Старт";
  constexpr float size = 13.5f;
  const ImVec2 extent = look::text_size(text, size);
  look::paint_text(painter, ImVec2(min.x + (width - extent.x) / 2.0f, min.y + (height - extent.y) / 2.0f), text, size,
                   label);
  return out;
}

// A text in a line of controls that high, centred vertically on it.
look::Response line_text(std::string_view shown, float size, Rgba colour, float line, const char* click_id = nullptr) {
  // Shifts the text down by half the spare height, then returns the cursor to the line's original
  // top, so the next control on the line is not shifted too. A 16-pixel text in a 24-pixel line
  // moves down by 4.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (line - look::text_size(shown, size).y) / 2.0f));
  const look::Response out = look::text(shown, size, colour, click_id);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
  return out;
}

// The column of the tempo card: its title, the large value, the unit and a row of two buttons, centred in `width`.
struct Column {
  float x;
  float width;

  void place(float item_width) const {
    ImGui::SetCursorScreenPos(ImVec2(x + (width - item_width) / 2.0f, ImGui::GetCursorScreenPos().y));
  }
  look::Response value(const std::string& shown, Rgba colour, const char* id) const {
    // The size measured here has to match the size drawn on the next line, or the value would sit
    // off centre.
    place(look::text_size(shown, 38.0f).x);
    return look::text(shown, 38.0f, colour, id);
  }
  void unit(std::string_view shown) const {
    place(look::text_size(shown, 11.0f).x);
    look::text(shown, 11.0f, colour::faint_text);
  }
  // The two buttons: answers which was clicked, -1 or +1 (0 for none).
  int buttons(bool down_enabled, bool up_enabled) const {
    ImGui::SetCursorScreenPos(ImVec2(x + (width - 86.0f) / 2.0f, ImGui::GetCursorScreenPos().y));
    int step = 0;
    if (panel::chip_styled(40.0f, 26.0f, "−", false, false, down_enabled, false).clicked) step = -1;
    ImGui::SameLine();
    if (panel::chip_styled(40.0f, 26.0f, "+", false, false, up_enabled, false).clicked) step = 1;
    return step;
  }
};

}  // namespace

void StyleEditor::panel() {
  sync_player();
  // Taken after `sync_player` and used by all the cards, so they agree on one state of the player.
  const panel::Snapshot now = snapshot();
  const bool attached = style_control.has_value();
  // The cards change this local copy; it goes back through `set_transposer` once the card is
  // finished. Relaxed order is enough to read a single number.
  int transpose = midi::TRANSPOSE.load(std::memory_order_relaxed);
  bool auto_fill = settings.input.auto_fill;
  std::optional<Action> clicked;
  std::optional<std::uint8_t> right_hand;

  // 1. The open style.
  bool open_file = false;
  {
    Card card;
    const float y = ImGui::GetCursorScreenPos().y;
    look::card_title("Стиль");
    align_right(card, look::text_size("Открыть…", 11.0f).x, y);
    open_file = look::text("Открыть…", 11.0f, colour::dim_text, "##open-style").clicked;
    look::hover_text("Открыть файл стиля Yamaha");
    if (doc) {
      look::text(panel::doc_title(*doc), 17.0f, colour::white);
      look::text(panel::doc_subtitle(*doc, style_data ? style_data->patterns.size() : 0), 12.0f, colour::dim_text);
    } else {
      look::text("Стиль не открыт", 17.0f, colour::dim_text);
      look::text("Откройте файл .sty", 12.0f, colour::dim_text);
    }
    discard_question(card.inner());
  }
  if (open_file) pick_and_open();

  // 2. The chord.
  {
    Card card;
    const float y = ImGui::GetCursorScreenPos().y;
    look::card_title("Аккорд");
    const bool known = now.acmp && now.chord;
    const std::string chord = known ? now.chord->name() : "—";
    align_right(card, look::text_size(chord, 40.0f).x, y);
    look::text(chord, 40.0f, known ? colour::light_accent : colour::faint_text);
  }

  // 3. Tempo and transposer. The tempo is taken here: a style the card above opened brings its own.
  double tempo = style_tempo;
  {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 6.0f));
    Card card;
    // Two equal columns with a 13-pixel gap: an inner width of 213 gives 100 each, and the
    // dividing line stands 6.5 pixels past the left one, in the middle of the gap.
    const float column = (card.inner() - 13.0f) / 2.0f;
    const float top = ImGui::GetCursorScreenPos().y;
    const Column left{card.left(), column};
    const Column right{card.left() + column + 13.0f, column};

    ImGui::BeginGroup();
    look::card_title("Темп", column);
    ImGui::SetCursorScreenPos(ImVec2(left.x, ImGui::GetCursorScreenPos().y));
    const auto value = left.value(fmt::format("{:.0f}", tempo), colour::white, "##tempo");
    if (value.hovered || value.active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    look::hover_text("Темп стиля, BPM: − / +, тяните мышью; двойной щелчок — темп из файла стиля");
    // The double click is tested first, so its second press is not also taken as a drag. If
    // `file_tempo` has no value, the tempo stays as it was.
    if (value.double_clicked) {
      if (const auto own = file_tempo()) tempo = *own;
    } else if (value.active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
      const ImVec2 delta = ImGui::GetIO().MouseDelta;
      tempo = panel::dragged_tempo(tempo, delta.x, delta.y);
    }
    left.unit("BPM");
    if (const int step = left.buttons(true, true)) tempo = panel::stepped_tempo(tempo, step);
    ImGui::EndGroup();

    ImGui::GetWindowDrawList()->AddLine(ImVec2(card.left() + column + 6.5f, top),
                                        ImVec2(card.left() + column + 6.5f, top + 104.0f), colour::card_border.u32());

    ImGui::SetCursorScreenPos(ImVec2(right.x, top));
    ImGui::BeginGroup();
    look::card_title("Транспозер", column);
    ImGui::SetCursorScreenPos(ImVec2(right.x, ImGui::GetCursorScreenPos().y));
    const Rgba shade = transpose > 0 ? colour::mint : transpose < 0 ? colour::light_accent : colour::white;
    const auto shown = right.value(panel::transposer_text(transpose), shade, "##transposer");
    look::hover_text(
        "Транспонирование клавиатуры в полутонах (−12…+12): правая рука и аккорд стиля. Канал 10 (ударные) не "
        "сдвигается. Двойной щелчок — 0");
    if (shown.double_clicked) transpose = 0;
    right.unit("полутонов");
    // Both columns draw buttons labelled "−" and "+"; this scope keeps the transposer's ids apart
    // from those of the tempo.
    ImGui::PushID("transposer");
    // The limits are checked after a possible reset to 0, so the buttons reflect the value shown
    // from now on. The step is -1, 0 or +1.
    transpose += right.buttons(panel::transposer_down_enabled(transpose), panel::transposer_up_enabled(transpose));
    ImGui::PopID();
    ImGui::EndGroup();
    // Moves below the taller of the right column and the 104-pixel divider. The empty Dummy then
    // makes ImGui count that area in the card, which moving the cursor alone does not do.
    ImGui::SetCursorScreenPos(ImVec2(card.left(), std::max(ImGui::GetCursorScreenPos().y, top + 104.0f)));
    ImGui::Dummy(ImVec2(card.inner(), 0.0f));
    ImGui::PopStyleVar();
  }
  panel_tempo(tempo);
  set_transposer(transpose);

  // 4. Sections.
  {
    Card card;
    look::card_title("Секции");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    if (!doc || !section_map) {
      look::text("нет стиля", 12.0f, colour::dim_text);
    } else {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 6.0f));
      // Four chips with three gaps of 6 take up the line: an inner width of 218 gives (218 - 18) /
      // 4 = 50. Rounding down keeps the fourth chip inside the card.
      const float width = std::floor((card.inner() - 18.0f) / 4.0f);
      const auto chips = panel::chips(*section_map, now);
      for (std::size_t i = 0; i < chips.size(); ++i) {
        if (i % 4 != 0) ImGui::SameLine();
        const panel::ChipState state = panel::chip_state(chips[i], now, attached);
        // A chip without an action may be drawn and clicked, but the click is dropped here.
        if (panel::chip_styled(width, 34.0f, chips[i].label, state.lit, state.queued, state.enabled, false).clicked &&
            chips[i].action)
          clicked = chips[i].action;
      }
      ImGui::PopStyleVar();
    }
  }

  // 5. Start/stop, sync start, auto fill.
  {
    Card card;
    look::card_title("Управление");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 6.0f));
    const float width = std::floor((card.inner() - 16.0f) / 3.0f);
    // Start and sync need both a running audio side and an open style. Auto Fill is only a
    // setting, so its button stays enabled without them.
    const bool enabled = attached && doc.has_value();
    if (start_stop(width, 36.0f, now.playing, enabled).clicked) clicked = Action::StartStop();
    look::hover_text(hint(Action::StartStop()));
    ImGui::SameLine();
    if (panel::chip_styled(width, 36.0f, "Синхро", now.sync_armed, false, enabled, true).clicked)
      clicked = Action::SyncStart();
    look::hover_text("Старт по первому аккорду левой руки. " + hint(Action::SyncStart()));
    ImGui::SameLine();
    if (panel::chip_styled(width, 36.0f, "⟲ Fill", auto_fill, false, true, true).clicked) auto_fill = !auto_fill;
    look::hover_text("Auto Fill: смена Main во время игры сначала играет вставку");
    ImGui::PopStyleVar();
  }
  set_auto_fill(auto_fill);

  // 6. Keyboard mode: ACMP, where the right hand goes, the split point.
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  const ImGuiID last_melody = ImGui::GetID("style_panel_last_melody");
  const std::uint8_t melody = settings.midi_out.melody;
  // Remembers the last MIDI channel in the window's own storage, so switching to the plugins and
  // back offers the same channel again. While the plugins are chosen, the remembered number is
  // left alone.
  if (!panel::right_hand_to_plugins(melody)) memory.SetInt(last_melody, melody);
  {
    Card card;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 4.0f));
    look::card_title("Режим");
    if (look::text(now.acmp ? "Левая рука — аккорды" : "ACMP выкл — все клавиши в плагины", 13.0f, colour::button_text,
                   "##acmp")
            .clicked)
      clicked = Action::Acmp();
    look::hover_text("Щелчок — включить / выключить ACMP");

    line_text("Правая рука", 13.0f, colour::button_text, 24.0f);
    const bool plugins = panel::right_hand_to_plugins(melody);
    // 0 stands for the plugins and 1 to 16 for a MIDI channel. The choice is applied after the
    // card, so the rest of it is still drawn from the old routing.
    if (panel::chip_styled(78.0f, 24.0f, "Плагины", plugins, false, true, true).clicked) right_hand = 0;
    look::hover_text("Клавиши выше точки разделения играют VSTi в слотах (слои хоста)");
    ImGui::SameLine();
    // Falls back to `kDefaultMelody` when nothing is stored, and the clamp keeps the number within
    // the 16 MIDI channels before it is narrowed to a byte.
    const auto remembered = std::uint8_t(std::clamp(memory.GetInt(last_melody, kDefaultMelody), 1, 16));
    const std::uint8_t channel = panel::right_hand_channel(melody, remembered);
    if (panel::chip_styled(86.0f, 24.0f, fmt::format("Yamaha к{}", channel), !plugins, false, true, true).clicked)
      right_hand = channel;
    look::hover_text(panel::right_hand_hint(settings.midi_out));
    if (!plugins && settings.midi_out.port.empty())
      look::text("MIDI-выход не выбран — правая рука без звука", 11.5f, colour::warning);

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
    look::text("Split:", 13.0f, colour::button_text);
    ImGui::SameLine();
    look::text(panel::split_name(settings.input.split), 13.0f, colour::light_accent);
    // Removes both spacings at once: the one for the Split line and the one pushed at the top of
    // this card.
    ImGui::PopStyleVar(2);
  }
  if (right_hand) route_right_hand(*right_hand);

  // 7. The clicked action, last.
  if (clicked) panel_action(*clicked);
}

}  // namespace style_editor
