// The questions' keys: Escape answers "Отмена", Enter the first button, taken before anything behind the question
// reads the frame's presses.

#include "look/question.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "look/tests/headless.h"
#include "platform/key_input.h"

namespace look {
namespace {

using platform::FrameInput;
using platform::Key;
using platform::KeyPress;
using platform::Modifiers;

// A question as a view draws it: two buttons, or three with "Не сохранять"; in a modal window or on the page.
struct Asked {
  std::string id;
  bool three = false;
  bool enabled = true;
  bool modal = false;
};

KeyPress plain(Key key) { return KeyPress{key, {}}; }
KeyPress ctrl(Key key) { return KeyPress{key, Modifiers{true, false, false, false}}; }

// Frames of a page with questions on it, each frame's keys taken before it as the window's frame takes them.
struct QuestionPage {
  testing::Headless toolkit;

  // One frame: the presses offered to the questions first, then the questions drawn; each one's answer.
  std::map<std::string, Answer> frame(const std::vector<Asked>& questions, FrameInput& input) {
    take_question_keys(input);
    toolkit.begin();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1440.0f, 800.0f));
    ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    std::map<std::string, Answer> answers;
    const auto draw = [&](const Asked& q) {
      answers[q.id] = q.three ? question(q.id.c_str(), "Сохранить?", "Сохранить", "Не сохранять")
                              : question(q.id.c_str(), "Заменить?", "Заменить", q.enabled);
    };
    for (const Asked& q : questions)
      if (!q.modal) draw(q);
    ImGui::End();
    for (const Asked& q : questions) {
      if (!q.modal) continue;
      const std::string popup = "##modal" + q.id;
      if (!ImGui::IsPopupOpen(popup.c_str())) ImGui::OpenPopup(popup.c_str());
      if (ImGui::BeginPopupModal(popup.c_str(), nullptr, ImGuiWindowFlags_NoTitleBar)) {
        draw(q);
        ImGui::EndPopup();
      }
    }
    toolkit.end();
    return answers;
  }
  std::map<std::string, Answer> frame(const std::vector<Asked>& questions, std::vector<KeyPress> presses = {}) {
    FrameInput input;
    input.presses = std::move(presses);
    return frame(questions, input);
  }
};

// Escape is "Отмена", Enter and the keypad's Enter the first button, for a question of two buttons or of three; the
// press is taken. A press with a modifier, or another key, answers nothing and stays for what lies behind.
TEST(QuestionKeys, EscapeCancelsAndEnterPressesTheFirstButton) {
  struct Case {
    const char* what;
    bool three;
    KeyPress press;
    Answer answer;
  };
  const Case cases[] = {
      {"Escape", false, plain(Key::Escape), Answer::Cancel},
      {"Enter", false, plain(Key::Enter), Answer::GoAhead},
      {"keypad Enter", false, plain(Key::KeypadEnter), Answer::GoAhead},
      {"Escape of three", true, plain(Key::Escape), Answer::Cancel},
      {"Enter of three", true, plain(Key::Enter), Answer::GoAhead},
      {"Ctrl+Enter", false, ctrl(Key::Enter), Answer::None},
      {"Space", true, plain(Key::Space), Answer::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuestionPage page;
    const std::vector<Asked> shown{{"##q", c.three}};
    EXPECT_EQ(page.frame(shown)["##q"], Answer::None);
    FrameInput input;
    input.presses = {c.press};
    EXPECT_EQ(page.frame(shown, input)["##q"], c.answer);
    EXPECT_EQ(input.presses[0].consumed, c.answer != Answer::None);
    EXPECT_EQ(page.frame(shown)["##q"], Answer::None) << "a key answers once";
  }
}

// Only a question that stood in the frame before takes keys: none on the page, none yet in the frame it first shows.
// One press answers; a second in the same frame stays.
TEST(QuestionKeys, OnlyAStandingQuestionTakesOnePress) {
  QuestionPage page;
  FrameInput none;
  none.presses = {plain(Key::Escape)};
  page.frame({}, none);
  EXPECT_FALSE(none.presses[0].consumed);
  FrameInput first;
  first.presses = {plain(Key::Enter)};
  EXPECT_EQ(page.frame({{"##q"}}, first)["##q"], Answer::None);
  EXPECT_FALSE(first.presses[0].consumed) << "the question was not there yet";

  FrameInput two;
  two.presses = {plain(Key::Escape), plain(Key::Enter)};
  EXPECT_EQ(page.frame({{"##q"}}, two)["##q"], Answer::Cancel);
  EXPECT_TRUE(two.presses[0].consumed);
  EXPECT_FALSE(two.presses[1].consumed);

  // The question gone, Escape is the page's again.
  page.frame({});
  FrameInput after;
  after.presses = {plain(Key::Escape)};
  page.frame({}, after);
  EXPECT_FALSE(after.presses[0].consumed);
}

// A first button that cannot be pressed is not pressed by Enter either; Enter still goes no further.
TEST(QuestionKeys, EnterLeavesADisabledButton) {
  QuestionPage page;
  const std::vector<Asked> shown{{"##q", false, false}};
  page.frame(shown);
  FrameInput input;
  input.presses = {plain(Key::Enter)};
  EXPECT_EQ(page.frame(shown, input)["##q"], Answer::None);
  EXPECT_TRUE(input.presses[0].consumed);
  EXPECT_EQ(page.frame(shown, {plain(Key::Escape)})["##q"], Answer::Cancel);
}

// A text field with the keyboard keeps Escape and Enter from a question on the page; a question in a modal window
// takes them, and every other press with them: nothing behind it sees a key.
TEST(QuestionKeys, AModalQuestionHoldsEveryKey) {
  {
    QuestionPage page;
    page.frame({{"##q"}});
    FrameInput typing;
    typing.text_focus = true;
    typing.presses = {plain(Key::Enter)};
    EXPECT_EQ(page.frame({{"##q"}}, typing)["##q"], Answer::None);
    EXPECT_FALSE(typing.presses[0].consumed);
  }
  QuestionPage page;
  const std::vector<Asked> modal{{"##close", true, true, true}};
  page.frame(modal);
  page.frame(modal);
  FrameInput input;
  input.text_focus = true;
  input.presses = {plain(Key::Space), ctrl(Key::Z), plain(Key::Enter), plain(Key::F1)};
  EXPECT_EQ(page.frame(modal, input)["##close"], Answer::GoAhead);
  for (const KeyPress& press : input.presses) EXPECT_TRUE(press.consumed) << press.name();
}

// With two questions standing, the key goes to the one shown last; a question in a modal window goes first.
TEST(QuestionKeys, TheQuestionShownLastTakesTheKey) {
  {
    QuestionPage page;
    page.frame({{"##old"}});
    page.frame({{"##old"}});
    const std::vector<Asked> both{{"##new"}, {"##old"}};
    page.frame(both);
    auto answers = page.frame(both, {plain(Key::Escape)});
    EXPECT_EQ(answers["##new"], Answer::Cancel);
    EXPECT_EQ(answers["##old"], Answer::None);
  }
  // The modal question stood first; one on the page showed after it.
  QuestionPage page;
  page.frame({{"##close", true, true, true}});
  page.frame({{"##close", true, true, true}});
  const std::vector<Asked> with_modal{{"##later"}, {"##close", true, true, true}};
  page.frame(with_modal);
  auto answers = page.frame(with_modal, {plain(Key::Enter)});
  EXPECT_EQ(answers["##close"], Answer::GoAhead);
  EXPECT_EQ(answers["##later"], Answer::None);
}

}  // namespace
}  // namespace look
