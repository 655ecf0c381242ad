// Section names of the song's marks: the built-in names, and those of the loaded style's sections.

#include <memory>

#include <gtest/gtest.h>

#include "editing/section_names.h"

namespace style_editor::song {
namespace {

// Only the pattern names are filled in and every other field keeps its default, so the tests below
// depend on names and their order alone.
style_engine::StyleData style_of(std::initializer_list<const char*> names) {
  style_engine::StyleData data;
  for (const char* name : names) {
    style_engine::Pattern pattern;
    pattern.name = name;
    data.patterns.push_back(std::move(pattern));
  }
  return data;
}

TEST(SectionNames, TheStylesOwnSectionsCountAsSections) {
  const style_engine::StyleData style = style_of({"Main A", "Fill In AB", "Verse 2"});
  struct Case {
    const char* text;
    bool without_style, with_style;
  };
  // A loaded style adds names to the built-in ones: "Main A" passes either way, "Fill In AB" only
  // with the style. The match is exact, so neither the prefix "Verse" nor the lower-case "main a"
  // is accepted.
  for (const Case& c : {Case{"Main A", true, true}, Case{"Fill In BA", true, true}, Case{"Fill In AB", false, true},
                        Case{"Verse 2", false, true}, Case{"Verse", false, false}, Case{"main a", false, false},
                        Case{"", false, false}}) {
    EXPECT_EQ(is_section(c.text, nullptr), c.without_style) << c.text;
    EXPECT_EQ(is_section(c.text, &style), c.with_style) << c.text;
    EXPECT_EQ(section_test(nullptr)(c.text), c.without_style) << c.text;
    EXPECT_EQ(section_test(&style)(c.text), c.with_style) << c.text;
  }
}

TEST(SectionNames, TheTestKeepsItsOwnCopyOfTheNames) {
  auto style = std::make_unique<style_engine::StyleData>(style_of({"Fill In AB"}));
  const song_format::SectionTest test = section_test(style.get());
  // The style is destroyed before the predicate runs, so one that kept a pointer to it would read
  // freed memory here.
  style.reset();
  EXPECT_TRUE(test("Fill In AB"));
}

TEST(SectionNames, OfferedNamesAreTheStylesElseTheBuiltInSeventeen) {
  const auto built_in = chord_section_names(nullptr);
  ASSERT_EQ(built_in.size(), 17u);
  EXPECT_EQ(built_in.front(), "Intro A");
  EXPECT_EQ(built_in[4], "Main A");
  EXPECT_EQ(built_in.back(), "Fill In BA");
  for (const auto& name : built_in) EXPECT_TRUE(song_format::chords::is_section_name(name)) << name;
  const style_engine::StyleData empty;
  EXPECT_EQ(chord_section_names(&empty), built_in) << "a style without sections offers the built-in names";
  // Once the style has sections, the offer is just those, in pattern order. This is narrower than
  // is_section, which still accepts the built-in names beside them.
  const style_engine::StyleData style = style_of({"Main B", "Fill In AB"});
  EXPECT_EQ(chord_section_names(&style), (std::vector<std::string>{"Main B", "Fill In AB"}));
}

}  // namespace
}  // namespace style_editor::song
