// The log panel: a header that opens and closes it, and the newest messages of the message log.

#include <algorithm>

#include <imgui_internal.h>

#include "gui/app.h"
#include "gui/bar_texts.h"
#include "gui/row.h"
#include "host/log.h"

namespace kelvane::run::gui {
namespace {

constexpr look::Rgba kLineColour{195, 200, 216};
constexpr float kLineSize = 11.0f;
constexpr float kGrip = 4.0f;

}  // namespace

void App::log_panel(Box body) {
  // The open panel's top edge is a grip that drags its height.
  if (log_open) {
    // draw_panels gives the log a top margin of 4, so the grip covers just that margin and stays
    // clear of the header button.
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, body.min.y - kGrip));
    ImGui::InvisibleButton("##log-size", ImVec2(body.width(), kGrip));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // Screen y grows downwards, so moving up by 10 adds 10 to the height; layout uses the new
    // height from the next frame.
    if (ImGui::IsItemActive()) log_height_ = std::max(kLogClosedHeight, log_height_ - ImGui::GetIO().MouseDelta.y);
  }

  const std::vector<std::string> log = messages();
  Row header(Box{body.min, ImVec2(body.max.x, body.min.y + look::kInteractiveHeight)});
  const std::string_view title = log_header(log_open);
  const ImVec2 extent = look::text_size(title, 11.5f);
  header.next(ImVec2(extent.x + 2.0f * ImGui::GetStyle().FramePadding.x, look::kInteractiveHeight));
  // Transparent fill and border make the button look like plain text. The five colours pushed here
  // match the count popped after the button.
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, look::palette::dim_text.vec4());
  ImGui::PushFont(look::font(11.5f));
  const std::string button(title);
  // A click takes effect at once: the code below already follows the new state, while `body` still
  // has the size of the old one.
  if (ImGui::Button(button.c_str(), ImVec2(0.0f, look::kInteractiveHeight))) log_open = !log_open;
  ImGui::PopFont();
  ImGui::PopStyleColor(5);

  if (!log_open) {
    if (log.empty()) return;
    const std::string& last = log.back();
    const float size = 12.0f;
    const float left = header.left() + ImGui::GetStyle().ItemSpacing.x;
    const float top = body.min.y + (look::kInteractiveHeight - size) / 2.0f;
    ImGui::PushFont(look::font(size));
    ImGui::PushStyleColor(ImGuiCol_Text, look::palette::dim_text.vec4());
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(left, top), ImVec2(body.max.x, top + size),
                              body.max.x, body.max.x, last.c_str(), last.c_str() + last.size(), nullptr);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    return;
  }

  ImGui::SetCursorScreenPos(ImVec2(body.min.x, body.min.y + look::kInteractiveHeight));
  // At least 1, because the toolkit reads a height of zero or less as relative to the space left;
  // on the opening click the body is still as low as the closed panel.
  ImGui::BeginChild("##log-lines", ImVec2(body.width(), std::max(1.0f, body.max.y - ImGui::GetCursorScreenPos().y)));
  // Read before the lines are added, so a view scrolled up by the user stays put and only one
  // already at the end follows new messages.
  const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
  ImGui::PushFont(look::font(kLineSize));
  ImGui::PushStyleColor(ImGuiCol_Text, kLineColour.vec4());
  for (const auto& line : newest(log)) ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (at_bottom) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
}

}  // namespace kelvane::run::gui
