/*
 * Draws the table of the 16 tracks and the row of preset buttons under it. One frame takes the
 * activity bits and the strip frame once, then hands them to every row, so all rows show the same
 * moment. The voice, knob and target cells change nothing themselves: they append to a
 * RouteRequests, which is applied in one go after the table has ended. The arm, mute and solo
 * buttons and the bar strips act on the editor's state at once. Without a song the same columns
 * are laid out, with the voice, volume, pan and strip cells left blank.
 */
#include "song-editor/view/routes_view.h"

#include <fmt/format.h>
#include <imgui.h>

#include "editing/view/knob.h"
#include "editing/view/slot_combo.h"
#include "editing/view/voice_picker.h"
#include "look/draw.h"
#include "look/fit.h"
#include "song-editor/bar_strip.h"
#include "song-editor/routes.h"
#include "song-editor/view/panel_colours.h"

namespace style_editor::song {

namespace {

// Indexes into ROUTE_HEADERS that must follow the order in which track_row emits its cells: light
// 0, R 1, M 2, S 3, name 4, voice 5, two knobs 6 and 7, target slot 8, channel 9, note counts 10,
// strip 11. A cell added or moved there shifts these numbers, and the wrong columns would be
// measured and stretched.
constexpr std::size_t kNameColumn = 4;
constexpr std::size_t kVoiceColumn = 5;
constexpr std::size_t kTargetColumn = 8;

constexpr const char* kVoiceHover =
    "Голос дорожки (Bank MSB / LSB / Program). Пишется в начало песни и сразу уходит на дорожку; «не задан» — в файле "
    "голоса нет, звучит то, что выбрано в инструменте";

// A text of a cell. In the column that stretches it ends with "…" where the column is too narrow for it, and shows
// whole on hover; the other columns are as wide as what they drew, so their texts are drawn whole.
void cell_text(const std::string& text, const ImVec4& colour, bool stretched) {
  if (!stretched) {
    ImGui::TextColored(colour, "%s", text.c_str());
    return;
  }
  const std::string shown = look::fit_text(text, ImGui::GetContentRegionAvail().x, ImGui::GetFontSize());
  ImGui::TextColored(colour, "%s", shown.c_str());
  // A difference between the two strings is the sign that the text was shortened; a text that
  // fitted gets no hover.
  if (shown != text) look::whole_on_hover(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), text);
}

// The position is read before Dummy, because Dummy moves the cursor on. Dummy reserves the room in
// the layout, while the circle goes straight to the draw list and takes no room of its own.
void activity_light(bool on) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(10.0f, ImGui::GetFrameHeight()));
  const float middle = at.y + ImGui::GetFrameHeight() / 2.0f;
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 5.0f, middle), 4.0f,
                                              (on ? colour::activity_on : colour::activity_off).u32());
}

void record_cell(StyleEditor& editor, std::uint8_t track) {
  // The shift binds tighter than the &, so this tests bit `track` of the mask: armed = 5 with
  // track 2 gives 5 >> 2 = 1, which is set.
  const bool armed = (editor.settings.song.armed >> track & 1) != 0;
  ImGui::BeginDisabled(!record_enabled(editor.song));
  // An armed track pushes two colours and an unarmed one pushes one. PopStyleColor below counts on
  // the same `armed`, which was read before the click could flip it.
  if (armed) {
    ImGui::PushStyleColor(ImGuiCol_Button, colour::armed.vec4());
    ImGui::PushStyleColor(ImGuiCol_Text, colour::white.vec4());
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, colour::grey.vec4());
  }
  const bool clicked = ImGui::SmallButton("R");
  ImGui::PopStyleColor(armed ? 2 : 1);
  ImGui::EndDisabled();
  look::hover_text(record_tooltip(editor.settings.song, track));
  if (clicked && record_enabled(editor.song)) toggle_armed(editor, track);
}

// "M" and "S": a button that shows a bit of a mask as pressed and flips it.
void mask_toggle(const char* label, std::uint16_t& mask, std::uint8_t track, const char* hover) {
  const bool on = (mask >> track & 1) != 0;
  if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  // The XOR flips this track's bit and leaves the other 15 alone: mask 4 with track 2 becomes 0,
  // and another click makes it 4 again. `on` keeps the value from before the click, so the colour
  // push and pop stay paired in the frame of the flip.
  if (ImGui::SmallButton(label)) mask ^= std::uint16_t(1u << track);
  if (on) ImGui::PopStyleColor();
  look::hover_text(hover);
}

// Fills the voice, volume and pan cells from a copy of the track's setup. What the user changes is
// only queued in `requests`; the song is not touched while the rows are being drawn.
void setup_cells(StyleEditor& editor, std::uint8_t track, float voice_width, RouteRequests& requests) {
  const ChannelSetup setup = track_setup(editor.song, track);
  ImGui::TableNextColumn();
  // The picker needs a voice to work on even when the track has none, so a default one is passed
  // along with has_value() as false to tell the two cases apart.
  Voice chosen = setup.voice.value_or(Voice{});
  const bool picked = widgets::voice_picker_w("song_voice", editor.voices, chosen, editor.song.voice_filter,
                                              kVoiceHover, voice_width, setup.voice.has_value());
  if (auto edit = voice_edit(track, setup, picked, chosen)) requests.setups.push_back(*edit);
  // Row 0 pairs the first mixer knob with cc7 and row 1 the second with cc10, so this order must
  // match MIXER_KNOBS. A missing value shows the knob's default, with false passed to mark it as
  // not set.
  for (std::size_t row = 0; row < 2; ++row) {
    ImGui::TableNextColumn();
    const widgets::MixerKnob& knob = widgets::MIXER_KNOBS[row];
    const std::optional<std::uint8_t>& value = row == 0 ? setup.cc7 : setup.cc10;
    // The header names the column: the knob without its label keeps within its row.
    if (const auto turned = widgets::mixer_knob(knob, value.has_value(), value.value_or(knob.default_value),
                                                widgets::KnobLabel::None))
      requests.setups.push_back(controller_edit(track, knob.controller, *turned));
  }
}

// The two combos work on local copies of slot and channel. binding_change then gets both beside
// the current settings and returns a request only when there is one to queue.
void target_cells(const SongSettings& settings, std::uint8_t track, std::span<const std::string> titles,
                  float target_width, RouteRequests& requests) {
  const BindingConfig binding = settings.bindings[track];
  std::uint8_t slot = binding.slot;
  std::uint8_t channel = binding.channel;
  ImGui::TableNextColumn();
  widgets::slot_combo("song_slot", track, slot, titles, target_width);
  ImGui::TableNextColumn();
  ImGui::PushID("song_ch");
  ImGui::SetNextItemWidth(56.0f);
  if (ImGui::BeginCombo("##channel", fmt::format("{}", channel).c_str(), ImGuiComboFlags_HeightLarge)) {
    // Channels are counted 1-16 here, unlike tracks, which are 0-15.
    for (std::uint8_t c = 1; c <= 16; ++c)
      if (ImGui::Selectable(fmt::format("{}", c).c_str(), c == channel)) channel = c;
    ImGui::EndCombo();
  }
  ImGui::PopID();
  if (auto request = binding_change(settings, track, slot, channel)) requests.binds.push_back(*request);
}

// An invisible button takes the mouse for the strip's area; strip_pointer gets the gesture and
// strip_paint returns the shapes to draw over that area. The top left corner is read before the
// button moves the cursor, and the pointer's x is counted from it.
void bar_strip(SongState& state, const StripFrame& frame, std::uint8_t track) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("bars", ImVec2(STRIP_WIDTH, STRIP_HEIGHT));
  StripPointer pointer;
  pointer.x = ImGui::GetIO().MousePos.x - at.x;
  // Activated holds for the frame of the press, active for as long as the button is held,
  // deactivated for the frame of the release. A press that is dragged off and let go outside the
  // strip is therefore released but not clicked.
  pointer.pressed = ImGui::IsItemActivated();
  pointer.held = ImGui::IsItemActive();
  pointer.released = ImGui::IsItemDeactivated();
  pointer.clicked = pointer.released && ImGui::IsItemHovered();
  // Runs before the tooltip and strip_paint, so whatever it changes in the state already shows in
  // this frame.
  strip_pointer(state, frame, track, pointer);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", strip_tooltip(state, frame, track).c_str());

  const StripPaint paint = strip_paint(state, frame, track, at.x, at.y);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const auto rect = [&](const StripRect& r, look::Rgba fill, float rounding) {
    painter.AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), fill.u32(), rounding);
  };
  // Later shapes cover earlier ones: background, range, bars, outline, and the playhead on top.
  rect(paint.area, colour::strip_fill, 2.0f);
  if (paint.range) rect(*paint.range, colour::strip_range, 0.0f);
  const look::Rgba bar = paint.selected ? colour::strip_bar_selected : colour::strip_bar;
  for (const StripRect& r : paint.bars) rect(r, bar, 1.0f);
  if (paint.selected)
    painter.AddRect(ImVec2(paint.area.x0, paint.area.y0), ImVec2(paint.area.x1, paint.area.y1),
                    colour::strip_outline.u32(), 2.0f, 0, 1.5f);
  if (paint.playhead)
    painter.AddLine(ImVec2(*paint.playhead, paint.area.y0), ImVec2(*paint.playhead, paint.area.y1),
                    colour::playhead.u32(), 1.0f);
}

void track_row(StyleEditor& editor, std::uint8_t track, std::uint16_t activity, std::span<const std::string> titles,
               bool full, const RouteWidths& widths, const StripFrame& frame, RouteRequests& requests) {
  SongState& state = editor.song;
  // The buttons and combos have the same labels in every row; the track in the ID stack keeps
  // their ImGui ids apart.
  ImGui::PushID(track);
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  activity_light((activity >> track & 1) != 0);
  ImGui::TableNextColumn();
  record_cell(editor, track);
  ImGui::TableNextColumn();
  mask_toggle("M", state.mutes, track, "Заглушить дорожку");
  ImGui::TableNextColumn();
  mask_toggle("S", state.solos, track, "Соло: играют только дорожки с S");
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  const std::string label = track_label(state, track);
  // track_empty needs a song. `full` is tested first and implies one, so the dereference is not
  // reached without it.
  cell_text(label, full && track_empty(*state.song, track) ? colour::grey.vec4() : ImGui::GetStyleColorVec4(ImGuiCol_Text),
            full);
  if (full) {
    setup_cells(editor, track, widths.voice, requests);
  } else {
    // Steps over the voice, volume and pan columns, so that the target cell still lands in column
    // 8.
    for (int skipped = 0; skipped < 3; ++skipped) ImGui::TableNextColumn();
  }
  target_cells(editor.settings.song, track, titles, widths.target, requests);
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(notes_text(state, track, full).c_str());
  ImGui::TableNextColumn();
  if (full) bar_strip(state, frame, track);
  ImGui::PopID();
}

}  // namespace

void song_routes_ui(StyleEditor& editor, std::span<const std::string> slot_titles, bool full) {
  SongState& state = editor.song;
  // From here on `full` implies an open song, which track_row relies on when it dereferences
  // state.song.
  full = full && state.song.has_value();
  repair_bindings(editor.settings.song);
  const std::uint16_t activity = track_activity(state);
  std::optional<std::uint64_t> position;
  // Without a player the position stays empty. A relaxed load is enough, as the value is only
  // shown and orders no other data.
  if (state.control) position = state.control->status().position.load(std::memory_order_relaxed);
  const StripFrame frame = strip_frame(state, position);

  RouteRequests requests;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(2.0f, 1.0f));
  if (ImGui::BeginTable("song_routes", int(ROUTE_HEADERS.size()), ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    // The full table fills the tab's width: the names take what the other columns leave, clipped to it.
    for (std::size_t i = 0; i < ROUTE_HEADERS.size(); ++i)
      ImGui::TableSetupColumn(nullptr, full && i == kNameColumn ? ImGuiTableColumnFlags_WidthStretch
                                                                : ImGuiTableColumnFlags_WidthFixed);
    // The names, the voice pickers and the target drop-downs share the room their columns have in this frame.
    ImGui::TableNextRow();
    // Sums the width the name, voice and target columns have in this frame's header row.
    // route_widths then shares that sum out before the first track row is drawn.
    float room = 0.0f;
    for (std::size_t i = 0; i < ROUTE_HEADERS.size(); ++i) {
      ImGui::TableNextColumn();
      if (i == kNameColumn || i == kVoiceColumn || i == kTargetColumn) room += ImGui::GetContentRegionAvail().x;
      // The last header, that of the strips, is drawn only with a song.
      if (i + 1 < ROUTE_HEADERS.size() || full) cell_text(ROUTE_HEADERS[i], colour::grey.vec4(), full && i == kNameColumn);
    }
    const RouteWidths widths = full ? route_widths(room, NAME_LEAST_EMS * ImGui::GetFontSize()) : RouteWidths{};
    for (std::uint8_t track = 0; track < 16; ++track)
      track_row(editor, track, activity, slot_titles, full, widths, frame, requests);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  // Comes after EndTable, so every row was drawn from the settings as they stood before these
  // requests. If the table was skipped, the list is simply empty.
  apply_route_requests(editor, requests);

  for (std::size_t i = 0; i < ROUTE_PRESETS.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const bool clicked = ImGui::Button(ROUTE_PRESETS[i].label);
    if (ROUTE_PRESETS[i].tooltip) look::hover_text(ROUTE_PRESETS[i].tooltip);
    if (clicked) apply_route_preset(editor, i);
  }
}

bool track_combo(const char* id, std::uint8_t& track) {
  bool changed = false;
  ImGui::PushID(id);
  ImGui::SetNextItemWidth(TRACK_COMBO_WIDTH);
  // The mask keeps the number shown within 1-16 for any stored value: a track of 17 gives 17 & 15
  // = 1 and shows as 2.
  if (ImGui::BeginCombo("##track", fmt::format("{}", (track & 15) + 1).c_str(), ImGuiComboFlags_HeightLarge)) {
    for (std::uint8_t t = 0; t < 16; ++t) {
      // Picking the entry that is already chosen is not a change. The comparison uses the unmasked
      // track, so for a stored 17 no entry is highlighted, and picking 2 stores 1 and returns
      // true.
      if (ImGui::Selectable(fmt::format("{}", t + 1).c_str(), t == track) && t != track) {
        track = t;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  return changed;
}

}  // namespace style_editor::song
