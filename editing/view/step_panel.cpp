/*
 * Draws the step-entry controls as wrapping rows and gathers what the user did in a
 * StepPanelResult. Settings are changed in `config` at once, while actions and learn requests are
 * only reported for the caller to carry out. Keys are handled before the rows are drawn, so the
 * rows already show their effect. Items announce their width to a WrapRow first, which is why
 * several helpers predict the size ImGui will give a control.
 */
#include "editing/view/step_panel.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "editing/view/wrap_row.h"
#include "look/draw.h"
#include "look/fonts.h"
#include "look/gesture.h"
#include "look/ranged.h"

namespace style_editor::stepui {

namespace {

constexpr look::Rgba kGrey{160, 160, 160};
constexpr look::Rgba kBlue{63, 176, 224};
constexpr look::Rgba kAmber{240, 190, 90};
// The toggle's fill, (44, 123, 157, 179) premultiplied.
constexpr look::Rgba kToggleFill{63, 175, 224, 179};

void hover(std::string_view text) {
  // Tests the item drawn last, so it must directly follow that item. Disabled items count too:
  // their explanation still appears while they cannot be pressed.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) look::hover_text(text);
}

// A button that shows whether its choice is on.
bool choice_button(const char* label, bool selected, ImVec2 size = ImVec2(0.0f, 0.0f)) {
  // The choice that is on borrows the colour of a pressed button. Push and pop depend on the same
  // unchanged flag, which keeps ImGui's colour stack balanced.
  if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = ImGui::Button(label, size);
  if (selected) ImGui::PopStyleColor();
  return clicked;
}

// Matches ImGui's own button size: a text 60 wide with padding 4 on each side gives 68.
float button_width(const char* label) { return ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x; }
float radio_width(const char* label) {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label).x;
}

void coloured(view::WrapRow& row, const std::string& text, look::Rgba colour) {
  row.next_text(text.c_str());
  ImGui::PushStyleColor(ImGuiCol_Text, colour.u32());
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

// A label and its choices `width` wide in all, behind a separator: beside the last item when they fit there, else
// at the next line's start without the separator. The label is drawn; its choices follow.
void labelled_group(view::WrapRow& row, const char* label, float width) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Asks for room for the 1 wide separator, a gap and the whole group, so that a group does not
  // start on a line it cannot finish.
  if (row.next(1.0f + spacing + width)) {
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
}

// Items one beside the other, spaced as in a row.
float beside(std::initializer_list<float> widths) {
  float out = 0.0f;
  for (const float width : widths) out += width;
  // One gap fewer than there are items: 40, 60 and 50 with a spacing of 6 take 162. The list must
  // not be empty, as the unsigned size minus one would wrap round.
  return out + float(widths.size() - 1) * ImGui::GetStyle().ItemSpacing.x;
}

void lengths_row(StepConfig& config, std::uint32_t ppq, StepPanelResult& result) {
  view::WrapRow row;
  row.next_text("Длина");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Длина");
  for (std::uint8_t base = 0; base <= 5; ++base) {
    const std::string label = length_button(base);
    row.next(button_width(label.c_str()));
    if (choice_button(label.c_str(), config.base == base)) {
      config.base = base;
      result.settings_changed = true;
    }
    hover(length_key_hover(base));
  }
  row.next(button_width("точка"));
  if (choice_button("точка", config.dotted)) {
    set_dotted(config, !config.dotted);
    result.settings_changed = true;
  }
  hover(DOT_HOVER);
  row.next(button_width("триоль"));
  if (choice_button("триоль", config.triplet)) {
    set_triplet(config, !config.triplet);
    result.settings_changed = true;
  }
  hover(TRIPLET_HOVER);
  coloured(row, step_value_text(config, ppq), kGrey);

  labelled_group(row, "Velocity",
                 beside({ImGui::CalcTextSize("Velocity").x, radio_width("как сыграно"), radio_width("фикс."), 50.0f}));
  row.next(radio_width("как сыграно"));
  // ImGui also reports a click on a radio button that is already on; the second test keeps that
  // from counting as a change.
  if (ImGui::RadioButton("как сыграно", !config.vel_fixed) && config.vel_fixed) {
    config.vel_fixed = false;
    result.settings_changed = true;
  }
  row.next(radio_width("фикс."));
  if (ImGui::RadioButton("фикс.", config.vel_fixed) && !config.vel_fixed) {
    config.vel_fixed = true;
    result.settings_changed = true;
  }
  row.next(50.0f);
  ImGui::SetNextItemWidth(50.0f);
  ImGui::BeginDisabled(!config.vel_fixed);
  // The field edits a clamped copy: a stored 0 is shown as 1, and `config` keeps its 0 until the
  // field is edited.
  int velocity = std::clamp<int>(config.vel, 1, 127);
  if (look::drag_int("##vel", velocity, 0.25f, 1, 127)) config.vel = std::uint8_t(velocity);
  // The recorders follow the live value; the settings are saved once the drag ends or a typed value is entered.
  if (ImGui::IsItemDeactivatedAfterEdit()) result.settings_changed = true;
  ImGui::EndDisabled();

  labelled_group(row, "Gate", beside({ImGui::CalcTextSize("Gate").x, radio_width(GATE_LABELS[0]),
                                       radio_width(GATE_LABELS[1]), radio_width(GATE_LABELS[2])}));
  for (std::uint8_t gate = 0; gate < GATE_LABELS.size(); ++gate) {
    row.next(radio_width(GATE_LABELS[gate]));
    // A stored gate above 2 shows as the third choice. With 5 stored that button is lit, and
    // clicking it still writes 2, because the second test compares the raw value.
    if (ImGui::RadioButton(GATE_LABELS[gate], std::min<std::uint8_t>(config.gate, 2) == gate) && config.gate != gate) {
      config.gate = gate;
      result.settings_changed = true;
    }
    hover(GATE_HOVER);
  }
}

void actions_row(StepConfig& config, bool session, int learning, bool attached, StepPanelResult& result) {
  view::WrapRow row;
  const ImVec2 size_min(84.0f, 26.0f);
  for (std::uint8_t action = 0; action < ACTION_ROWS.size(); ++action) {
    // The learn and remove buttons can carry the same text for several actions, so the action's
    // number separates their ids.
    ImGui::PushID(action);
    const ActionRow& about = ACTION_ROWS[action];
    const float width = std::max(size_min.x, button_width(about.label));
    // The extra 8 is the indent set on the next line, which sets an action apart from the one
    // before. Without it in the request, a button could run past the row's end.
    row.next(width + 8.0f);
    if (action > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8.0f);
    ImGui::BeginDisabled(!session);
    if (ImGui::Button(about.label, ImVec2(width, size_min.y))) result.action = action;
    ImGui::EndDisabled();
    hover(action_hover(config, action));

    const std::string learn = learn_label(learning, action);
    row.next(button_width(learn.c_str()));
    ImGui::BeginDisabled(!attached);
    // Only a request: `learning` is passed by value and stays as it is until the caller acts on
    // the result.
    if (choice_button(learn.c_str(), learning == action)) result.learn = learn_request(learning, action);
    ImGui::EndDisabled();
    hover(learn_hover(config, action));

    if (const auto assigned = assignment(config, action)) {
      coloured(row, *assigned, kGrey);
      row.next(button_width("×"));
      // Counts as a change only if an assignment was really removed.
      if (ImGui::SmallButton("×") && remove_assignment(config, action)) result.settings_changed = true;
      hover(REMOVE_HOVER);
    }
    ImGui::PopID();
  }
}

void steps_row(const StepSession& session, const PositionText& position) {
  view::WrapRow row;
  coloured(row, "Шаги:", kGrey);
  const auto lines = step_lines(session, position);
  if (lines.empty()) coloured(row, NO_STEPS, kGrey);
  for (const auto& line : lines) {
    if (!line.newest) {
      row.next_text(line.text.c_str());
      ImGui::TextUnformatted(line.text.c_str());
      continue;
    }
    // The bold font is pushed before the text is announced to the row, so its width is measured in
    // the font it is drawn with.
    ImGui::PushFont(look::font(look::kBodySize, look::Face::Bold));
    coloured(row, line.text, kBlue);
    ImGui::PopFont();
  }
  if (const auto held = held_text(session)) coloured(row, *held, kAmber);
  if (at_end(session)) coloured(row, SECTION_END, kAmber);
}

}  // namespace

StepPanelResult step_controls_ui(StepConfig& config, const StepSession* session, std::uint32_t ppq, int learning,
                                 bool attached, const PositionText& position) {
  StepPanelResult result;
  ImGui::PushID("step_controls");
  // Taking the keys ahead of the rows keeps the widgets drawn later from reacting to the same
  // press.
  if (session && !ImGui::GetIO().WantTextInput) {
    for (const auto key : PANEL_KEYS)
      if (look::take_key(int(key))) panel_key(key, config, result);
  }
  const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
  // The width helpers read the spacing from the style, so it has to be in force before the rows
  // are measured. The steps get a wider gap of 10 below.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, spacing.y));
  lengths_row(config, ppq, result);
  actions_row(config, session != nullptr, learning, attached, result);
  ImGui::PopStyleVar();
  if (session) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, spacing.y));
    steps_row(*session, position);
    ImGui::PopStyleVar();
    ImGui::PushStyleColor(ImGuiCol_Text, kGrey.u32());
    // Passed through "%s" so that a per cent sign in the hint would not be read as a format.
    ImGui::TextWrapped("%s", KEYS_HINT);
    ImGui::PopStyleColor();
  }
  ImGui::PopID();
  return result;
}

bool step_toggle(bool on, bool enabled, std::string_view hover_text) {
  const char* label = on ? TOGGLE_ON : TOGGLE_OFF;
  const ImVec2 text = ImGui::CalcTextSize(label);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // 120 × 28 is a minimum: a longer label or a larger font widens the button instead of being cut
  // off.
  const ImVec2 size(std::max(120.0f, text.x + 2.0f * padding.x), std::max(28.0f, text.y + 2.0f * padding.y));
  ImGui::BeginDisabled(!enabled);
  if (on) {
    ImGui::PushStyleColor(ImGuiCol_Button, kToggleFill.u32());
    ImGui::PushStyleColor(ImGuiCol_Text, look::palette::white.u32());
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, kBlue.u32());
  }
  const bool clicked = ImGui::Button(label, size);
  // Two colours were pushed for the on state and one for off, and as many must be popped. The
  // button does not flip `on` itself; the caller does that from the returned click.
  ImGui::PopStyleColor(on ? 2 : 1);
  ImGui::EndDisabled();
  hover(hover_text);
  return clicked;
}

}  // namespace style_editor::stepui
