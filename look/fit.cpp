#include "look/fit.h"

#include <algorithm>

namespace look {

namespace {

// The end of the UTF-8 character that starts at `at`.
std::size_t character_end(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end;
}

// The width of a framed control's text area: its frame padding on both sides.
float padding() { return ImGui::GetStyle().FramePadding.x * 2.0f; }

float widest(std::initializer_list<std::string_view> texts) {
  float out = 0.0f;
  for (const auto text : texts) out = std::max(out, ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
  return out;
}

}  // namespace

std::string fit_text(std::string_view text, float width, const std::function<float(std::string_view)>& width_of) {
  if (width_of(text) <= width) return std::string(text);
  if (width_of(kEllipsis) > width) return {};
  // The longest start that fits with the ellipsis: widths grow with the length, so the first too wide ends it.
  std::size_t fits = 0;
  std::string candidate;
  for (std::size_t end = character_end(text, 0); end <= text.size(); end = character_end(text, end)) {
    candidate.assign(text.substr(0, end));
    candidate.append(kEllipsis);
    if (width_of(candidate) > width) break;
    fits = end;
    if (end == text.size()) break;
  }
  std::string_view kept = text.substr(0, fits);
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  return std::string(kept) + std::string(kEllipsis);
}

std::string fit_text(std::string_view text, float width, float size, Face face) {
  return fit_text(text, width, [&](std::string_view part) { return text_size(part, size, face).x; });
}

float combo_width(float least, std::initializer_list<std::string_view> texts) {
  return std::max(least, widest(texts) + padding() + ImGui::GetFrameHeight());
}

float field_width(float least, std::initializer_list<std::string_view> texts) {
  return std::max(least, widest(texts) + padding());
}

std::string combo_preview(std::string_view text, float width) {
  const float room = width - padding() - ImGui::GetFrameHeight();
  return fit_text(text, room, [](std::string_view part) {
    return ImGui::CalcTextSize(part.data(), part.data() + part.size()).x;
  });
}

void whole_on_hover(ImVec2 min, ImVec2 max, std::string_view whole) {
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) || !ImGui::IsMouseHoveringRect(min, max))
    return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(whole.data(), whole.data() + whole.size());
  ImGui::EndTooltip();
}

}  // namespace look
