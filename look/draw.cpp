/*
 * Sized texts, titles and cards are painted straight into the current window's draw list, with an
 * invisible item of the same extent submitted so that layout and hover tests match what is seen.
 * Text is measured and painted with the font that look/fonts finds nearest to the size. A card
 * spans two calls: the constructor opens a group and a second draw channel, the destructor
 * measures the body and puts the background beneath it, so both must run in the same window.
 */
#include "look/draw.h"

#include <imgui_internal.h>

#include <string>

#include "look/fonts.h"

namespace look {

namespace {

constexpr float kCardMargin = 12.0f;
constexpr float kCardGap = 10.0f;

}  // namespace

std::string upper_case(std::string_view words) {
  std::string out(words);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto& c = reinterpret_cast<unsigned char&>(out[i]);
    if (c >= 'a' && c <= 'z') {
      c = static_cast<unsigned char>(c - 'a' + 'A');
    } else if ((c == 0xD0 || c == 0xD1) && i + 1 < out.size()) {
      // Two-byte Cyrillic: а-п D0 B0-BF, р-я D1 80-8F, ѐ-џ D1 90-9F.
      unsigned code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(out[i + 1]) & 0x3Fu);
      if (code >= 0x430 && code <= 0x44F)
        code -= 0x20;
      else if (code >= 0x450 && code <= 0x45F)
        code -= 0x50;
      // The lead byte is rewritten too, since a letter can change block: р, D1 80, is code 0x440,
      // becomes 0x420 and is stored as D0 A0.
      c = static_cast<unsigned char>(0xC0 | code >> 6);
      out[i + 1] = static_cast<char>(0x80 | (code & 0x3F));
      // Skips the second byte, already dealt with.
      ++i;
    }
  }
  return out;
}

void paint_text(ImDrawList& painter, ImVec2 at, std::string_view text, float size, Rgba colour) {
  painter.AddText(font(size), size, at, colour.u32(), text.data(), text.data() + text.size());
}

Response text(std::string_view shown, float size, Rgba colour, const char* click_id) {
  const ImVec2 extent = text_size(shown, size);
  // Read before the item is submitted, because that moves the cursor on.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  Response out;
  if (click_id) {
    // InvisibleButton asserts on a zero width, so a clickable text must not be empty.
    out.clicked = ImGui::InvisibleButton(click_id, extent);
    out.active = ImGui::IsItemActive();
  } else {
    ImGui::Dummy(extent);
  }
  // Works for a Dummy as well, so a text without an id still reports hovering and double clicks;
  // its `clicked` and `active` stay false.
  out.hovered = ImGui::IsItemHovered();
  out.double_clicked = out.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  paint_text(*ImGui::GetWindowDrawList(), at, shown, size, colour);
  return out;
}

void card_title(std::string_view words, float centre_in) {
  constexpr float size = 11.0f;
  constexpr float spacing = 0.9f;
  const std::string upper = upper_case(words);
  ImFont& face = *font(size);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  ImVec2 at = ImGui::GetCursorScreenPos();
  // The font found may have another size than 11, so its advance is scaled before the spacing is
  // added.
  auto advance = [&](unsigned int code) { return face.GetCharAdvance(ImWchar(code)) * size / face.FontSize + spacing; };
  if (centre_in > 0.0f) {
    float width = 0.0f;
    for (const char* c = upper.data(); c < upper.data() + upper.size();) {
      unsigned int code = 0;
      const int length = ImTextCharFromUtf8(&code, c, upper.data() + upper.size());
      if (length <= 0) break;
      width += advance(code);
      c += length;
    }
    // With 100 to centre in and a width of 40, the title starts 30 further right; one wider than
    // `centre_in` starts left of the cursor.
    at.x += (centre_in - width) / 2.0f;
    ImGui::SetCursorScreenPos(at);
  }
  float x = at.x;
  for (const char* c = upper.data(); c < upper.data() + upper.size();) {
    unsigned int code = 0;
    const int length = ImTextCharFromUtf8(&code, c, upper.data() + upper.size());
    if (length <= 0) break;
    // AddText has no letter spacing, hence one call for each character.
    painter.AddText(&face, size, ImVec2(x, at.y), palette::faint_text.u32(), c, c + length);
    x += advance(code);
    c += length;
  }
  ImGui::Dummy(ImVec2(x - at.x, size));
}

void coloured_text(std::string_view shown, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
}

void hover_text(std::string_view shown) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

bool button(const char* label, bool enabled, ImVec2 size) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label, size);
  ImGui::EndDisabled();
  return clicked && enabled;
}

Card::Card() {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  // The height is unknown until the body is drawn, so the body goes to channel 1 and the
  // background later to channel 0, which merges beneath it. Splits of one draw list cannot nest,
  // so neither can cards in one window.
  painter.ChannelsSplit(2);
  painter.ChannelsSetCurrent(1);
  top_left_ = ImGui::GetCursorScreenPos();
  width_ = ImGui::GetContentRegionAvail().x;
  inner_ = width_ - 2.0f * kCardMargin;
  left_ = top_left_.x + kCardMargin;
  ImGui::SetCursorScreenPos(ImVec2(left_, top_left_.y + kCardMargin));
  ImGui::BeginGroup();
}

Card::~Card() {
  ImGui::EndGroup();
  // EndGroup made the whole body the last item, so its rectangle gives the body's bottom.
  const float bottom = ImGui::GetItemRectMax().y + kCardMargin;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.ChannelsSetCurrent(0);
  const ImVec2 bottom_right(top_left_.x + width_, bottom);
  painter.AddRectFilled(top_left_, bottom_right, palette::window_fill.u32(), 10.0f);
  painter.AddRect(top_left_, bottom_right, palette::card_border.u32(), 10.0f, 0, 1.0f);
  painter.ChannelsMerge();
  // Goes back to the corner to reserve the whole card, margins included, as one item; the pushed
  // spacing sets the gap to what follows.
  ImGui::SetCursorScreenPos(top_left_);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, kCardGap));
  ImGui::Dummy(ImVec2(width_, bottom - top_left_.y));
  ImGui::PopStyleVar();
}

}  // namespace look
