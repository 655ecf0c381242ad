#include "look/question.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "look/draw.h"
#include "look/theme.h"
#include "platform/key_input.h"

namespace look {

namespace {

constexpr Rgba kQuestion{240, 190, 90};

float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// Keeps what follows on the line of the item before it when `width` fits within `right`.
void beside_if_it_fits(float width, float right) {
  if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
}

// A button of the question and the answer it gives.
struct Choice {
  const char* label;
  Answer answer;
  bool enabled = true;
};

// A question drawn in a frame: its identity, the frame it has stood since, whether it holds the window still.
struct Shown {
  ImGuiID id = 0;
  int since = 0;
  bool holds = false;
};

// The questions of the last two frames, and the answer a key gave for the next one. One toolkit context at a time.
struct Keys {
  ImGuiContext* context = nullptr;
  int frame = -1;  // the frame `shown` was drawn in
  std::vector<Shown> shown;
  std::vector<Shown> before;  // drawn in the frame before that
  Answer answer = Answer::None;
  ImGuiID to = 0;
  int in = -1;  // the frame the answer is for
};

Keys& keys() {
  static Keys state;
  // Another context, or one made anew where an ended one was: its frames count from the start again.
  if (state.context != ImGui::GetCurrentContext() || ImGui::GetFrameCount() < state.frame) {
    state = Keys{};
    state.context = ImGui::GetCurrentContext();
  }
  return state;
}

// The question drawn now, recorded for the keys of the next frame; the answer a key gave it for this frame.
Answer shown_now(ImGuiID id) {
  Keys& k = keys();
  const int frame = ImGui::GetFrameCount();
  if (k.frame != frame) {
    // The two lists trade places, so that a question standing frame after frame allocates nothing.
    if (k.frame == frame - 1) {
      std::swap(k.before, k.shown);
    } else {
      k.before.clear();
    }
    k.shown.clear();
    k.frame = frame;
  }
  const auto stood = std::find_if(k.before.begin(), k.before.end(), [&](const Shown& s) { return s.id == id; });
  const bool holds = (ImGui::GetCurrentWindow()->RootWindow->Flags & ImGuiWindowFlags_Modal) != 0;
  k.shown.push_back({id, stood == k.before.end() ? frame : stood->since, holds});
  if (k.in != frame || k.to != id) return Answer::None;
  k.in = -1;
  return std::exchange(k.answer, Answer::None);
}

// The text, then a button for each label in turn; the answer of the one clicked, or of the key.
Answer ask(const char* id, std::string_view text, std::initializer_list<Choice> choices, float width) {
  const Answer keyed = shown_now(ImGui::GetID(id));
  ImGui::PushID(id);
  const float left = ImGui::GetCursorPosX();
  const float wide = width > 0.0f ? width : ImGui::GetContentRegionAvail().x;
  const float right = ImGui::GetCursorScreenPos().x + wide;
  ImGui::AlignTextToFramePadding();
  ImGui::PushTextWrapPos(left + wide);
  coloured_text(text, kQuestion);
  ImGui::PopTextWrapPos();
  // The buttons stay together: beside the text while they all fit there, else from the next line on.
  float together = 0.0f;
  for (const Choice& choice : choices) together += button_width(choice.label) + ImGui::GetStyle().ItemSpacing.x;
  beside_if_it_fits(together - ImGui::GetStyle().ItemSpacing.x, right);
  Answer answer = Answer::None;
  bool first = true;
  for (const Choice& choice : choices) {
    if (!first) beside_if_it_fits(button_width(choice.label), right);
    first = false;
    if (button(choice.label, choice.enabled)) answer = choice.answer;
  }
  ImGui::PopID();
  // Enter is the first button's, when it can be pressed.
  const Choice& go = *choices.begin();
  if (answer == Answer::None && keyed == Answer::GoAhead && go.enabled) answer = go.answer;
  if (answer == Answer::None && keyed == Answer::Cancel) answer = Answer::Cancel;
  return answer;
}

bool answering_key(const platform::KeyPress& press) {
  using platform::Key;
  return press.plain() && (press.key == Key::Escape || press.key == Key::Enter || press.key == Key::KeypadEnter);
}

}  // namespace

Answer question(const char* id, std::string_view text, const char* go_ahead, bool enabled, float width) {
  return ask(id, text, {{go_ahead, Answer::GoAhead, enabled}, {"Отмена", Answer::Cancel}}, width);
}

Answer question(const char* id, std::string_view text, const char* go_ahead, const char* decline, float width) {
  return ask(id, text, {{go_ahead, Answer::GoAhead}, {decline, Answer::Decline}, {"Отмена", Answer::Cancel}}, width);
}

bool begin_modal_box(const char* id) {
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2.0f, display.y / 2.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20.0f, 16.0f));
  const bool open = ImGui::BeginPopupModal(id, nullptr,
                                           ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  return open;
}

void take_question_keys(platform::FrameInput& input) {
  Keys& k = keys();
  const int frame = ImGui::GetFrameCount();
  if (k.frame != frame || k.shown.empty()) return;
  // The one in a modal window, else the one shown last: the newest to stand, the last drawn among equals.
  const Shown* to = &k.shown.front();
  for (const Shown& s : k.shown)
    if (std::pair(s.holds, s.since) >= std::pair(to->holds, to->since)) to = &s;
  if (!to->holds && input.text_focus) return;
  Answer answer = Answer::None;
  for (platform::KeyPress& press : input.presses) {
    if (press.consumed) continue;
    if (answer == Answer::None && answering_key(press)) {
      answer = press.key == platform::Key::Escape ? Answer::Cancel : Answer::GoAhead;
      press.consumed = true;
    } else if (to->holds) {
      press.consumed = true;
    }
  }
  if (answer == Answer::None) return;
  k.answer = answer;
  k.to = to->id;
  k.in = frame + 1;
}

}  // namespace look
