// The voice picker in the toolkit without a window: opened by a click, searched by typing, stepped with the arrows,
// closed by Enter, Escape, a click outside and a second click on its button.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/view/tests/kit_rig.h"
#include "editing/view/voice_picker.h"

namespace style_editor::widgets {
namespace {

using platform::Key;
using testing::Input;
using testing::KitRig;

// Plays the part of the picker's caller: it owns the list, the voice and the search text, which
// the widget changes through references, and counts the frames that reported a pick. The functions
// from draw() hold a pointer to this object, so it has to outlive every frame drawn with them.
struct Picker {
  Picker() {
    std::vector<voices::VoiceEntry> rows =
        voices::parse_csv("0;0;1;Grand Piano;PIANO\n0;0;2;Bright Piano;PIANO\n127;0;1;Standard Kit;DRUM KIT\n");
    const auto builtin = voices::builtin();
    // The built-in rows go behind the three above, so positions 0 to 2 stay known. A search for
    // "piano" finds positions 0 and 1 first, which the tests rely on.
    rows.insert(rows.end(), builtin.begin(), builtin.end());
    list = voices::VoiceList(std::move(rows));
  }
  std::function<void()> draw() {
    return [this] {
      if (voice_picker_w("voice", list, voice, search, "Голос канала", 240.0f, true)) ++picks;
    };
  }
  // Counts any popup on the stack, so no test needs to work out the popup's identity.
  static bool open() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.Size > 0;
  }

  voices::VoiceList list;
  Voice voice{0, 0, 48};  // Strings: not among the pianos
  std::string search;
  int picks = 0;
};

// The button sits at the window's cursor.
ImVec2 button() { return ImVec2(ImGui::GetStyle().WindowPadding.x + 20.0f, ImGui::GetStyle().WindowPadding.y + 8.0f); }

TEST(VoicePickerInput, ClickTypeDownEnter) {
  KitRig rig;
  Picker p;
  // The button has to be drawn once before a click can land on it.
  rig.frame(p.draw());
  rig.click(p.draw(), button());
  ASSERT_TRUE(Picker::open());
  // The popup takes the keyboard only some frames after it opens, so a frame passes before the
  // typing starts.
  rig.frame(p.draw(), Input::at(button()));
  rig.frame(p.draw(), Input::at(button()).type("piano"));
  rig.frame(p.draw(), Input::at(button()));
  EXPECT_EQ(p.search, "piano") << "the search field had the keyboard";
  EXPECT_EQ(p.picks, 0);
  // The Strings voice is in none of the found rows, so Down starts at the first one. The next Down
  // and Up lead to rows 1 and 0, and each changes the voice: three picks in all.
  rig.frame(p.draw(), Input::at(button()).press(Key::Down));
  EXPECT_EQ(p.picks, 1);
  EXPECT_EQ(p.voice, (Voice{0, 0, 0})) << "the first piano";
  rig.frame(p.draw(), Input::at(button()));
  rig.frame(p.draw(), Input::at(button()).press(Key::Down));
  EXPECT_EQ(p.voice, (Voice{0, 0, 1}));
  rig.frame(p.draw(), Input::at(button()));
  rig.frame(p.draw(), Input::at(button()).press(Key::Up));
  EXPECT_EQ(p.voice, (Voice{0, 0, 0}));
  EXPECT_TRUE(Picker::open()) << "the arrows keep it open";
  rig.frame(p.draw(), Input::at(button()).press(Key::Enter));
  rig.frame(p.draw(), Input::at(button()));
  EXPECT_FALSE(Picker::open());
  EXPECT_EQ(p.picks, 3);
  EXPECT_EQ(p.search, "piano") << "the caller keeps the search";
}

// Relies on the starting voice being in no "kit" row: with no current row, Up goes to the end of
// the list.
TEST(VoicePickerInput, UpOffTheListGoesToTheLastRow) {
  KitRig rig;
  Picker p;
  p.search = "kit";
  rig.frame(p.draw());
  rig.click(p.draw(), button());
  rig.frame(p.draw(), Input::at(button()).press(Key::Up));
  std::vector<std::uint32_t> rows;
  filter_voices(p.list, "kit", rows);
  // The last match may be a built-in row, so the expected voice comes from the same filter instead
  // of fixed numbers.
  EXPECT_EQ(p.voice, voice_of(p.list[rows.back()]));
}

TEST(VoicePickerInput, ARowClickPicksAndKeepsItOpen) {
  KitRig rig;
  Picker p;
  p.search = "piano";
  rig.frame(p.draw());
  rig.click(p.draw(), button());
  const ImGuiWindow* rows = KitRig::child("##rows");
  ASSERT_NE(rows, nullptr);
  // The second row.
  const ImVec2 second(rows->Pos.x + 40.0f, rows->Pos.y + ImGui::GetTextLineHeightWithSpacing() * 1.5f);
  // Row 1 covers the height from 1 to 2 row heights, so 1.5 is its middle.
  rig.click(p.draw(), second);
  EXPECT_EQ(p.picks, 1);
  EXPECT_EQ(p.voice, (Voice{0, 0, 1}));
  EXPECT_TRUE(Picker::open());
  // Down goes on from the clicked row.
  rig.frame(p.draw(), Input::at(second).press(Key::Down));
  std::vector<std::uint32_t> found;
  filter_voices(p.list, "piano", found);
  // The click stored row 1 as the highlight, and Down goes to position 2. That row lies past the
  // two pianos of the test's own text, hence the lookup.
  EXPECT_EQ(p.voice, voice_of(p.list[found[2]]));
}

TEST(VoicePickerInput, EscapeAClickOutsideAndTheButtonClose) {
  struct Case {
    const char* what;
    std::function<void(KitRig&, Picker&)> close;
  };
  // The last case needs the picker's memory of the press: the popup is already closed when the
  // click arrives, and without that memory the click would open it again.
  for (const auto& c : std::vector<Case>{
           {"Escape", [](KitRig& rig, Picker& p) { rig.frame(p.draw(), Input::at(button()).press(Key::Escape)); }},
           {"a click outside", [](KitRig& rig, Picker& p) { rig.click(p.draw(), ImVec2(1300.0f, 700.0f)); }},
           {"the button again", [](KitRig& rig, Picker& p) { rig.click(p.draw(), button()); }},
       }) {
    KitRig rig;
    Picker p;
    rig.frame(p.draw());
    rig.click(p.draw(), button());
    ASSERT_TRUE(Picker::open()) << c.what;
    c.close(rig, p);
    // Two idle frames, with the pointer away from the button, let the closing take effect before
    // the check.
    rig.frame(p.draw(), Input::at(ImVec2(1300.0f, 10.0f)));
    rig.frame(p.draw(), Input::at(ImVec2(1300.0f, 10.0f)));
    EXPECT_FALSE(Picker::open()) << c.what;
    EXPECT_EQ(p.picks, 0) << c.what;
  }
}

TEST(VoicePickerInput, NothingFound) {
  KitRig rig;
  Picker p;
  p.search = "zzz";
  rig.frame(p.draw());
  rig.click(p.draw(), button());
  // Without found rows arrow_target gives no target, so Down leaves both the voice and the count
  // as they were.
  rig.frame(p.draw(), Input::at(button()).press(Key::Down));
  EXPECT_EQ(p.picks, 0);
  EXPECT_EQ(p.voice, (Voice{0, 0, 48}));
  // popup_body returns before it begins the child window when nothing is found.
  EXPECT_EQ(KitRig::child("##rows"), nullptr) << "no list, the grey text instead";
}

// The glyphs drawn in the text colour (each a quad of four vertices textured from the font).
std::size_t glyphs(const ImDrawList& list) {
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  // Filled shapes take their colour from the white pixel of the font texture. A vertex with those
  // coordinates belongs to a frame or a background, not to a letter.
  const ImVec2 plain = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  std::size_t vertices = 0;
  for (const auto& v : list.VtxBuffer) vertices += v.col == text && (v.uv.x != plain.x || v.uv.y != plain.y) ? 1 : 0;
  return vertices / 4;
}

// ImGui hides the part of a label from "##" on. The test compares the glyph counts of the button
// and the row with the same text drawn by TextUnformatted, which has no such rule.
TEST(VoicePickerView, ANameWithHashesShowsWholeInTheButtonAndTheList) {
  KitRig rig;
  Picker p;
  // Only these two rows, without the built-in ones. Program 5 in the text is 4 in the voice below.
  p.list = voices::VoiceList(voices::parse_csv("0;0;5;Kit ##2 Room;DRUM KIT\n0;0;6;Piano;PIANO\n"));
  p.voice = Voice{0, 0, 4};
  const auto whole = [&](const std::string& text) {
    return glyphs(rig.frame([&] { ImGui::TextUnformatted(text.c_str()); }));
  };
  const std::size_t caption = whole(voice_caption(p.list, p.voice, true));
  // The popup is still closed here, so the caption is the only text that the picker adds to the
  // frame.
  EXPECT_EQ(glyphs(rig.frame(p.draw())), caption) << "the button";

  // Only the first entry holds "##2", so the list shows a single row.
  p.search = "##2";
  const std::size_t row = whole(voice_row(p.list[0]));
  rig.click(p.draw(), button());
  rig.frame(p.draw(), Input::at(button()));
  const ImGuiWindow* rows = KitRig::child("##rows");
  ASSERT_NE(rows, nullptr) << "the search finds it";
  // A child window has its own draw list, so the button and the search field are not counted.
  EXPECT_EQ(glyphs(*rows->DrawList), row) << "its row";
}

}  // namespace
}  // namespace style_editor::widgets
