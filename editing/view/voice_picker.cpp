/*
 * Draws the voice picker and turns clicks and keys into a new voice. voice_picker_w draws the
 * button and decides whether its popup opens or closes; popup_body then runs inside the popup,
 * taking the keys first, then the search field, then the rows. The caller owns the voice and the
 * search text, while the highlighted row, the pending focus and the popup's state at the press
 * last between frames in ImGui's window storage. Arrow keys and row clicks both store the row they
 * reached, so either can go on from the other.
 */
#include "editing/view/voice_picker.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "look/draw.h"
#include "look/text_items.h"
#include "platform/key_input.h"
#include "look/gesture.h"

namespace style_editor::widgets {

namespace {

constexpr look::Rgba kGrey{160, 160, 160};

// The popup's body: keys first, the search field, then the rows. True when a voice was picked.
bool popup_body(ImGuiID highlight_id, bool opened, float width, const voices::VoiceList& voices, Voice& voice,
                std::string& search) {
  // The popup is the current window here, so this is its own storage and not the one that
  // voice_picker_w uses for the press.
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  // Kept between frames to reuse its memory and shared by every picker on the thread, so it has to
  // be filled again before each use.
  thread_local std::vector<std::uint32_t> rows;
  bool picked = false;
  bool scroll_to_highlight = false;

  using platform::Key;
  const bool down = look::take_key(int(Key::Down));
  const bool up = look::take_key(int(Key::Up));
  const bool enter = look::take_key(int(Key::Enter)) || look::take_key(int(Key::KeypadEnter));
  const bool escape = look::take_key(int(Key::Escape));
  if (up || down) {
    // The search field is drawn further down, so the search text is still the one whose rows the
    // user last saw, and the arrows step through those.
    filter_voices(voices, search, rows);
    const int stored = memory.GetInt(highlight_id, -1);
    const auto highlighted = stored >= 0 ? std::optional<std::size_t>(std::size_t(stored)) : std::nullopt;
    if (const auto to = arrow_target(voices, rows, voice, highlighted, up, down)) {
      memory.SetInt(highlight_id, int(*to));
      scroll_to_highlight = true;
      const Voice there = voice_of(voices[rows[*to]]);
      // The step may reach a row with the same voice, at an end of the list or where a user row
      // repeats a built-in one. The highlight still moves, but nothing counts as picked.
      if (there != voice) {
        voice = there;
        picked = true;
      }
    }
  }
  // The rest of the body still runs in this frame, so a pick made together with the closing key is
  // returned.
  if (enter || escape) ImGui::CloseCurrentPopup();

  // The search field takes the keyboard once the popup shows (it is hidden in its first frame while it is sized).
  const ImGuiID focus_id = ImGui::GetID("##focus-search");
  if (opened) memory.SetBool(focus_id, true);
  // The focus goes to the next widget, so no other item may come between this call and the search
  // field.
  if (memory.GetBool(focus_id)) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(std::min(PICKER_SEARCH_WIDTH, width));
  ImGui::InputTextWithHint("##search", VOICE_SEARCH_HINT, &search);
  if (ImGui::IsItemActive()) memory.SetBool(focus_id, false);

  // Filtered again because the field may just have changed the text.
  filter_voices(voices, search, rows);
  if (rows.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kGrey.u32());
    ImGui::TextUnformatted(VOICE_NOTHING_FOUND);
    ImGui::PopStyleColor();
    // Keeps the popup, which sizes itself to its content, as wide as it is with rows.
    ImGui::Dummy(ImVec2(width, 0.0f));
    return picked;
  }
  const float row_height = ImGui::GetTextLineHeightWithSpacing();
  // With rows 17 high and a padding of 8, three rows take 3 * 17 + 16 = 67, while a hundred would
  // take 1716 and are held at 380.
  const float list_height = std::min(PICKER_LIST_HEIGHT, float(rows.size()) * row_height + 2.0f * ImGui::GetStyle().WindowPadding.y);
  ImGui::BeginChild("##rows", ImVec2(width, list_height), false);
  const int highlighted = memory.GetInt(highlight_id, -1);
  ImGuiListClipper clipper;
  clipper.Begin(int(rows.size()), row_height);
  // The clipper skips rows out of view, and a skipped row could not scroll itself into view below.
  // The range has to be given before the first Step.
  if (scroll_to_highlight && highlighted >= 0) clipper.ForceDisplayRangeByIndices(highlighted, highlighted + 1);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const voices::VoiceEntry& entry = voices[rows[std::size_t(i)]];
      // All rows share the label "##row", so the position tells them apart, even when two show the
      // same voice.
      ImGui::PushID(i);
      if (look::text_selectable("##row", voice_row(entry), voice_of(entry) == voice)) {
        // Unlike an arrow step, a click counts as a pick even on the row of the current voice.
        voice = voice_of(entry);
        memory.SetInt(highlight_id, i);
        picked = true;
      }
      if (scroll_to_highlight && i == highlighted) ImGui::SetScrollHereY();
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  return picked;
}

// Closes the popup (and those opened from it) when it is still open.
void close_popup(ImGuiID popup) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
    if (g.OpenPopupStack[level].PopupId == popup) {
      // Drops this level and those above it, which changes the stack being searched, so the loop
      // has to end here.
      ImGui::ClosePopupToLevel(level, true);
      return;
    }
  }
}

}  // namespace

bool voice_picker_w(const char* id, const voices::VoiceList& voices, Voice& voice, std::string& search,
                    std::string_view hover, float min_width, bool set) {
  ImGui::PushID(id);
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  const ImGuiID popup = ImGui::GetID("##voices");
  const ImGuiID open_at_press = ImGui::GetID("##open-at-press");
  const ImGuiStyle& style = ImGui::GetStyle();
  const bool clicked = look::text_button("##caption", voice_caption(voices, voice, set), ImVec2(min_width, 0.0f));
  // The toolkit closes an open popup as soon as the button goes down outside it, before the click: remember that it
  // was open, so that the click closes it rather than opening it again.
  if (ImGui::IsItemActivated()) memory.SetBool(open_at_press, ImGui::IsPopupOpen(popup, 0));
  look::hover_text(hover);
  // These calls ask about the last item, so the button's rectangle is read before the popup adds
  // items of its own.
  const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
  const float button_width = ImGui::GetItemRectSize().x;
  bool opened = false;
  if (clicked) {
    // A first click finds no popup at the press and opens it. A second one finds the memory set
    // and goes to the other branch, where close_popup does nothing if the toolkit has already
    // closed it.
    if (!memory.GetBool(open_at_press) && !ImGui::IsPopupOpen(popup, 0)) {
      ImGui::OpenPopupEx(popup);
      opened = true;
    } else {
      close_popup(popup);
    }
    memory.SetBool(open_at_press, false);
  }
  bool picked = false;
  ImGui::SetNextWindowPos(below);
  if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    // Less the padding on both sides, the popup is as wide as the button: 400 with a padding of 8
    // gives 384. A button of 240 gives 224, which is raised to 340.
    const float width = std::max(button_width - 2.0f * style.WindowPadding.x, PICKER_MIN_WIDTH);
    picked = popup_body(ImGui::GetID("##highlight"), opened, width, voices, voice, search);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return picked;
}

}  // namespace style_editor::widgets
