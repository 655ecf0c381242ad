#include "look/fonts.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "look/tests/headless.h"
#include "look/theme.h"
#include "platform/files.h"

namespace look {
namespace {

namespace fs = std::filesystem;

// Every code point above ASCII in the sources of the folders whose texts the window draws, with a file using it.
std::map<char32_t, std::string> characters_in_sources() {
  std::map<char32_t, std::string> found;
  for (const char* folder : {"look", "gui", "style-editor", "song-editor", "editing"}) {
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const auto extension = entry.path().extension();
      if (extension != ".h" && extension != ".cpp") continue;
      const auto text = platform::read_file(entry.path());
      if (!text.ok() || !*text) continue;
      const std::string& bytes = **text;
      for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (int k = 1; k < length && i + k < bytes.size(); ++k) c = (c << 6) | (bytes[i + k] & 0x3F);
        if (c > 0x7F) found.emplace(c, entry.path().string());
        i += length;
      }
    }
  }
  return found;
}

TEST(Fonts, TheRealFilesAreFoundWithAFallbackFace) {
  const auto files = find_font_files();
  ASSERT_FALSE(files.regular.empty()) << "DejaVu Sans (fonts-dejavu-core), or on Windows a face with Cyrillic";
  EXPECT_FALSE(files.bold.empty());
  EXPECT_FALSE(files.mono.empty());
  EXPECT_FALSE(files.fallbacks.empty()) << "Symbola (fonts-symbola), or on Windows Segoe UI Symbol, carries what the "
                                           "interface face lacks";
}

// Dear ImGui draws only what its atlas holds: every character the window's texts use has a glyph of its own, not
// the fallback, at every size and in every face.
TEST(Fonts, TheAtlasHasAGlyphForEveryCharacterTheSourcesUse) {
  testing::Headless toolkit;
  const auto characters = characters_in_sources();
  ASSERT_GT(characters.size(), 60u) << "Cyrillic alone gives more";
  ASSERT_TRUE(characters.count(U'ж'));
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  std::set<float> regular_sizes;
  for (ImFont* f : atlas.Fonts) {
    if (std::string(f->ConfigData->Name) == "regular") regular_sizes.insert(f->FontSize);
    for (const auto& [c, file] : characters) {
      EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << fmt::format(
          "U+{:04X} of {} in {} at {}", static_cast<std::uint32_t>(c), file, f->ConfigData->Name, f->FontSize);
    }
  }
  for (float size : kFontSizes) EXPECT_TRUE(regular_sizes.count(size)) << size;
  // The Song tab's button is one DejaVu Sans lacks.
  EXPECT_NE(font(14.0f)->FindGlyphNoFallback(0x23EE), nullptr);
}

// Drawn smaller than its font was made, a text loses its strokes one pixel thin (the minus of a roll's "C-1"): the
// rolls' key labels, of a whole size from 5 to 11, each have a font made at their size.
TEST(Fonts, EveryWholeSizeOfAKeyLabelHasAFontMadeAtIt) {
  testing::Headless toolkit;
  for (float size = 5.0f; size <= 11.0f; size += 1.0f) EXPECT_EQ(font(size)->FontSize, size);
}

TEST(Fonts, TheNearestSizeOfAFaceIsFound) {
  testing::Headless toolkit;
  toolkit.begin();
  EXPECT_EQ(font(12.5f)->FontSize, 12.5f);
  EXPECT_EQ(font(19.0f)->FontSize, 18.0f);
  EXPECT_EQ(font(40.0f)->FontSize, 40.0f);
  EXPECT_EQ(font(40.0f, Face::Bold)->FontSize, 22.0f) << "the large sizes are regular only";
  EXPECT_STREQ(font(13.0f, Face::Mono)->ConfigData->Name, "mono");
  EXPECT_EQ(ImGui::GetFont()->FontSize, kBodySize) << "the body size is the default font";
  toolkit.end();
}

}  // namespace
}  // namespace look
