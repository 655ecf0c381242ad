// Buttons, list rows and drop-downs that show a user's or a file's text whole, "##" and what follows included.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "look/tests/headless.h"
#include "look/text_items.h"

namespace look {
namespace {

using testing::Headless;

// The glyphs a frame of one window drawing `draw` painted in the text colour: quads textured from the font.
std::size_t glyphs_drawn(Headless& toolkit, const std::function<void()>& draw) {
  toolkit.begin();
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(600.0f, 200.0f));
  ImGui::Begin("##items", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  draw();
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  const ImVec2 plain = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  std::size_t vertices = 0;
  for (const auto& v : ImGui::GetWindowDrawList()->VtxBuffer)
    vertices += v.col == text && (v.uv.x != plain.x || v.uv.y != plain.y) ? 1 : 0;
  ImGui::End();
  toolkit.end();
  return vertices / 4;
}

TEST(TextItems, ShowATextWithHashesWhole) {
  Headless toolkit;
  const std::string text = "Kit ##2 Room";
  const std::size_t whole = glyphs_drawn(toolkit, [&] { ImGui::TextUnformatted(text.c_str()); });
  ASSERT_EQ(whole, 10u) << "every letter but the blanks";
  struct Case {
    const char* what;
    std::function<void()> draw;
  };
  float button_width = 0.0f;
  for (const Case& c : std::vector<Case>{
           {"a button",
            [&] {
              text_button("##button", text);
              button_width = ImGui::GetItemRectSize().x;
            }},
           {"a list row", [&] { text_selectable("##row", text, false); }},
           {"a drop-down",
            [&] {
              ImGui::SetNextItemWidth(300.0f);
              if (begin_text_combo("##list", text)) ImGui::EndCombo();
            }},
       })
    EXPECT_EQ(glyphs_drawn(toolkit, c.draw), whole) << c.what;
  EXPECT_FLOAT_EQ(button_width, text_button_width(text)) << "as wide as the whole text";
}

}  // namespace
}  // namespace look
