// The window's last frame: what its close waits for, shown while the session closes with saving.

#include <cfloat>

#include "gui/app.h"
#include "look/draw.h"
#include "look/fonts.h"

namespace kelvane::run::gui {

namespace {

constexpr float kTitleSize = 22.0f;
constexpr float kReasonSize = 15.0f;

// A line centred across the display with its top at y.
void centred(ImDrawList& painter, float width, float y, std::string_view text, float size, look::Rgba colour) {
  const float extent = look::font(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
  look::paint_text(painter, ImVec2((width - extent) / 2.0f, y), text, size, colour);
}

}  // namespace

void App::closing_frame(Frame& frame) {
  frame.begin_drawing();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImDrawList& painter = *ImGui::GetBackgroundDrawList();
  painter.AddRectFilled(ImVec2(0.0f, 0.0f), display, look::palette::window_fill.u32());
  const float middle = display.y / 2.0f;
  centred(painter, display.x, middle - kTitleSize - 6.0f, "Kelvane закрывается", kTitleSize, look::palette::text);
  if (session) {
    centred(painter, display.x, middle + 6.0f, "Сохраняются звук плагинов и проект — окно закроется, когда они будут записаны",
            kReasonSize, look::palette::dim_text);
  }
}

}  // namespace kelvane::run::gui
