/*
 * Paints the widgets straight into ImGui draw lists from the values passed in. The two chip
 * functions differ in how they place their box and share paint_chip for the painting, while the
 * meter takes its length from meter_fraction and its colour from meter_colour. Widgets that take
 * layout space read the cursor first and then add an item, because adding the item moves the
 * cursor.
 */
#include "gui/widgets.h"

#include <algorithm>
#include <cmath>

#include "look/fonts.h"

namespace kelvane::run::gui {
namespace {

constexpr look::Rgba kBarTrack{37, 42, 58};
constexpr look::Rgba kMeterTrack{40, 40, 40};
constexpr look::Rgba kMeterRed{230, 70, 60};
constexpr look::Rgba kMeterYellow{230, 190, 60};
constexpr look::Rgba kMeterGreen{80, 190, 100};
// 35 % opacity.
constexpr std::uint8_t kDimmed = 89;

// The chip's fill and its centred text in the box.
void paint_chip(ImDrawList& painter, Box box, ImFont* f, float size, ImVec2 text_extent, std::string_view text,
                look::Rgba fill, look::Rgba text_colour) {
  painter.AddRectFilled(box.min, box.max, fill.u32(), 5.0f);
  // The fill is already painted, so an empty chip still shows its background.
  if (text.empty()) return;
  const ImVec2 centre((box.min.x + box.max.x) / 2.0f, (box.min.y + box.max.y) / 2.0f);
  painter.AddText(f, size, ImVec2(centre.x - text_extent.x / 2.0f, centre.y - text_extent.y / 2.0f),
                  text_colour.u32(), text.data(), text.data() + text.size());
}

}  // namespace

void bar(ImDrawList& painter, ImVec2 min, ImVec2 max, float fraction, bool dimmed) {
  const float height = max.y - min.y;
  const float r = height / 2.0f;
  painter.AddRectFilled(min, max, kBarTrack.u32(), r);
  // Written as a negation so that NaN stops here as well as zero and negative values.
  if (!(fraction > 0.0f)) return;
  fraction = std::min(fraction, 1.0f);
  const float y = (min.y + max.y) / 2.0f;
  const look::Rgba start = dimmed ? look::palette::teal.alpha(kDimmed) : look::palette::teal;
  const look::Rgba end = dimmed ? look::palette::accent.alpha(kDimmed) : look::palette::accent;
  painter.AddCircleFilled(ImVec2(min.x + r, y), r, start.u32());
  // Never narrower than the height, otherwise the end circle would stick out past the left edge.
  const float filled = std::max(fraction * (max.x - min.x), height);
  const float right = min.x + filled - r;
  painter.AddCircleFilled(ImVec2(right, y), r, end.u32());
  // At the minimum width both centres coincide and there is no gap for a gradient to fill.
  if (right > min.x + r) {
    painter.AddRectFilledMultiColor(ImVec2(min.x + r, min.y), ImVec2(right, max.y), start.u32(), end.u32(), end.u32(),
                                    start.u32());
  }
}

look::Response tag(std::string_view text, look::Rgba fill, look::Rgba text_colour, float size) {
  ImFont* f = look::font(size);
  const ImVec2 extent = look::text_size(text, size);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const Box box{at, ImVec2(at.x + extent.x + 16.0f, at.y + extent.y + 7.0f)};
  ImGui::Dummy(ImVec2(box.max.x - box.min.x, box.max.y - box.min.y));
  paint_chip(*ImGui::GetWindowDrawList(), box, f, size, extent, text, fill, text_colour);
  // The hover state belongs to the Dummy above, as painting the chip adds no item.
  return look::Response{ImGui::IsItemHovered(), false};
}

Box paint_tag(ImDrawList& painter, ImVec2 at, std::string_view text, look::Rgba fill, look::Rgba text_colour) {
  constexpr float size = 11.5f;
  ImFont* f = look::font(size);
  const ImVec2 extent = look::text_size(text, size);
  const float height = extent.y + 6.0f;
  const Box box{ImVec2(at.x, at.y - height / 2.0f), ImVec2(at.x + extent.x + 16.0f, at.y + height / 2.0f)};
  paint_chip(painter, box, f, size, extent, text, fill, text_colour);
  return box;
}

float meter_fraction(float value) {
  // The cutoff, about -96 dB, keeps zero and negative values away from log10. Peaks between it and
  // -60 dB are raised to -60 by the max.
  const float db = value <= 0.000015f ? -60.0f : std::max(20.0f * std::log10(value), -60.0f);
  if (!std::isfinite(db)) return 0.0f;
  return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

look::Rgba meter_colour(float value) {
  // Red is tested first because such a value would also pass the yellow test. The yellow limit of
  // -6 dB is a linear value of about 0.501.
  if (value >= 0.99f) return kMeterRed;
  if (value > 0.000015f && 20.0f * std::log10(value) > -6.0f) return kMeterYellow;
  return kMeterGreen;
}

void meter(float value, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 10.0f));
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRectFilled(at, ImVec2(at.x + width, at.y + 10.0f), kMeterTrack.u32(), 2.0f);
  const float fraction = meter_fraction(value);
  if (fraction > 0.0f) {
    painter.AddRectFilled(at, ImVec2(at.x + fraction * width, at.y + 10.0f), meter_colour(value).u32(), 2.0f);
  }
}

void toggle(const char* label, std::atomic<std::uint8_t>& flag) {
  // Read once, so the push and the pop of the colour agree even if the flag changes in between. A
  // click therefore shows its new colour on the next frame.
  const bool on = flag.load(std::memory_order_relaxed) != 0;
  if (on) ImGui::PushStyleColor(ImGuiCol_Button, look::palette::accent.vec4());
  if (ImGui::Button(label)) flag.store(on ? 0 : 1, std::memory_order_relaxed);
  if (on) ImGui::PopStyleColor();
}

}  // namespace kelvane::run::gui
