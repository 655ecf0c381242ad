// The voice picker's rules over a small user list with a drum kit and Cyrillic names, followed by the built-in
// voices: the caption, the search and the arrow keys.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "editing/voice_picker.h"
#include "tests/support/environment.h"

namespace style_editor::widgets {
namespace {

using voices::VoiceList;

// The editor's list over a small "voices.csv" beside the settings file.
VoiceList user_list() {
  // The list can only be loaded from disk, so the rows go into a new temporary folder first. Only
  // "voices.csv" is written there. The "styles.json" path passed to load just says which folder to
  // look in.
  const auto folder = kelvane::testing::fresh_temp_dir("voice-picker");
  // The unnamed stream is destroyed at the end of this statement, which closes the file before
  // load reads it. Programs count from 1 here and from 0 in a voice: "0;0;49" becomes {0, 0, 48}.
  std::ofstream(folder / "voices.csv") << "# MSB;LSB;Program;Name;Category\n"
                                          "0;112;1;Рояль концертный;ФОРТЕПИАНО\n"
                                          "0;0;1;Grand Piano;PIANO\n"
                                          "127;0;1;Standard Kit;DRUM KIT\n"
                                          "0;0;1;Концертный рояль;PIANO\n"
                                          "0;0;49;Strings;STRINGS\n";
  std::vector<std::string> messages;
  VoiceList list(voices::load(folder / "styles.json", messages));
  std::filesystem::remove_all(folder);
  return list;
}

// Rows are positions in the list, not entries. The names keep the order of the rows, so comparing
// them checks the order too.
std::vector<std::string> names(const VoiceList& list, const std::vector<std::uint32_t>& rows) {
  std::vector<std::string> out;
  for (auto i : rows) out.push_back(list[i].name);
  return out;
}

TEST(VoicePicker, Caption) {
  const VoiceList list = user_list();
  EXPECT_EQ(voice_caption(list, {0, 112, 0}, true), "Рояль концертный  ▼");
  EXPECT_EQ(voice_caption(list, {0, 0, 0}, true), "Grand Piano  ▼") << "the first entry of equal numbers";
  // No entry has these numbers, so the caption shows them instead, with the program counted from
  // 1: 9 is written as 10.
  EXPECT_EQ(voice_caption(list, {1, 2, 9}, true), "1/2/10  ▼");
  // With false the numbers are ignored, though 0/0/0 would find "Grand Piano".
  EXPECT_EQ(voice_caption(list, {0, 0, 0}, false), "— не задан —  ▼");
  EXPECT_EQ(voice_row(list[2]), "Standard Kit · DRUM KIT (127/0/1)");
}

TEST(VoicePicker, SearchInAnyCase) {
  const VoiceList list = user_list();
  std::vector<std::uint32_t> rows;
  filter_voices(list, "", rows);
  EXPECT_EQ(rows.size(), list.size());
  // Capitals must match "Рояль" and "рояль" alike, so folding only ASCII letters would not be
  // enough. The hits stay in list order.
  filter_voices(list, "РОЯ", rows);
  EXPECT_EQ(names(list, rows), (std::vector<std::string>{"Рояль концертный", "Концертный рояль"}));
  filter_voices(list, "фортепиано", rows);
  EXPECT_EQ(names(list, rows), std::vector<std::string>{"Рояль концертный"}) << "a category in another case";
  filter_voices(list, "kit", rows);
  ASSERT_FALSE(rows.empty());
  // Built-in voices may match as well, so each hit is checked by itself instead of against a fixed
  // list.
  for (auto i : rows) {
    const std::string both = common::text::to_lower(list[i].name) + common::text::to_lower(list[i].category);
    EXPECT_NE(both.find("kit"), std::string::npos) << list[i].name;
  }
  EXPECT_EQ(list[rows[0]].category, "DRUM KIT");
  // The vector still holds the last hits, so the filter must empty it even when nothing matches.
  filter_voices(list, "zzz nothing", rows);
  EXPECT_TRUE(rows.empty());
}

TEST(VoicePicker, ArrowKeys) {
  const VoiceList list = user_list();
  std::vector<std::uint32_t> rows;
  filter_voices(list, "рояль", rows);  // rows: (0,112,0) then (0,0,0)
  struct Case {
    const char* what;
    Voice voice;
    // Both this and "to" are positions in rows, not in the voice list. There are two rows here, so
    // a highlight of 7 is out of range and the voice's numbers decide.
    std::optional<std::size_t> highlighted;
    bool up, down;
    std::optional<std::size_t> to;
  };
  for (const auto& c : std::vector<Case>{
           {"down to the next row", {0, 112, 0}, std::nullopt, false, true, 1},
           {"down on the last row stays", {0, 0, 0}, std::nullopt, false, true, 1},
           {"up on the first row stays", {0, 112, 0}, std::nullopt, true, false, 0},
           {"a voice off the list: down to the first", {5, 5, 5}, std::nullopt, false, true, 0},
           {"a voice off the list: up to the last", {5, 5, 5}, std::nullopt, true, false, 1},
           {"down wins", {0, 112, 0}, std::nullopt, true, true, 1},
           {"no key", {0, 112, 0}, std::nullopt, false, false, std::nullopt},
           {"a highlight off the rows is not used", {0, 112, 0}, 7, false, true, 1},
       }) {
    EXPECT_EQ(arrow_target(list, rows, c.voice, c.highlighted, c.up, c.down), c.to) << c.what;
  }
  // Equal numbers: "Grand Piano" (row 0) and "Концертный рояль" (row 1) are both 0/0/1. From the highlighted second
  // one, Down goes on to the row after it, not back to the first.
  filter_voices(list, "piano", rows);
  // The user list gives two of these rows. The third must come from the built-in voices, and Down
  // needs it as a target.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(names(list, {rows[0], rows[1]}), (std::vector<std::string>{"Grand Piano", "Концертный рояль"}));
  EXPECT_EQ(arrow_target(list, rows, {0, 0, 0}, 1, false, true), 2u);
  EXPECT_EQ(arrow_target(list, rows, {0, 0, 0}, std::nullopt, false, true), 1u) << "without it, from the first";
  // With no rows there is nothing to move to, even with a highlight and both keys pressed.
  filter_voices(list, "zzz", rows);
  EXPECT_EQ(arrow_target(list, rows, {0, 0, 0}, 0, true, true), std::nullopt) << "nothing found";
}

}  // namespace
}  // namespace style_editor::widgets
