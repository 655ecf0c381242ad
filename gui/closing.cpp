// The window's close: the question while the style or the song holds unsaved work, and the last frame, which says
// what the close waits for while the session closes with saving.

#include <cfloat>

#include "gui/app.h"
#include "look/draw.h"
#include "look/fonts.h"
#include "look/question.h"

namespace kelvane::run::gui {

namespace {

constexpr float kTitleSize = 22.0f;
constexpr float kReasonSize = 15.0f;
constexpr const char* kQuestionId = "##close-question";
// Where the question's text wraps.
constexpr float kQuestionWidth = 460.0f;

// A line centred across the display with its top at y.
void centred(ImDrawList& painter, float width, float y, std::string_view text, float size, look::Rgba colour) {
  const float extent = look::font(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
  look::paint_text(painter, ImVec2((width - extent) / 2.0f, y), text, size, colour);
}

}  // namespace

void App::ask_to_close() { close_question.request(editor); }

void App::close_question_ui() {
  const auto asking = close_question.asking();
  if (!asking) return;
  // It holds the rest of the window still until it is answered.
  if (!look::begin_modal_box(kQuestionId)) return;
  const look::Answer answer =
      look::question("##close", close_text(editor, *asking), "Сохранить", "Не сохранять", kQuestionWidth);
  if (answer == look::Answer::GoAhead) close_question.answer(editor, CloseAnswer::Save);
  if (answer == look::Answer::Decline) close_question.answer(editor, CloseAnswer::Discard);
  if (answer == look::Answer::Cancel) close_question.answer(editor, CloseAnswer::Cancel);
  if (!close_question.asking()) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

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
