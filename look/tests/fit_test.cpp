// Texts cut to their widths with "…", and controls as wide as their texts need, measured with the real fonts.

#include "look/fit.h"

#include <string>

#include <gtest/gtest.h>

#include "look/tests/headless.h"

namespace look {
namespace {

// One unit per character: what the cut does is plain to see.
float characters(std::string_view text) {
  float n = 0.0f;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1.0f : 0.0f;
  return n;
}

TEST(FitText, CutsAtAWholeCharacterAndEndsWithTheEllipsis) {
  struct Case {
    const char* text;
    float width;
    const char* fitted;
  };
  const Case cases[] = {
      {"как есть", 8.0f, "как есть"},  // exactly as wide
      {"как есть", 20.0f, "как есть"},
      {"как есть", 7.0f, "как ес…"},
      {"как есть", 5.0f, "как…"},  // no blank before the ellipsis
      {"любой", 2.0f, "л…"},
      {"любой", 1.0f, "…"},
      {"любой", 0.5f, ""},
      {"", 0.0f, ""},
      {"ab", 1.5f, "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
    const std::string fitted = fit_text(c.text, c.width, characters);
    EXPECT_EQ(fitted, c.fitted);
    EXPECT_LE(characters(fitted), std::max(c.width, 0.0f));
  }
}

TEST(FitText, InTheRealFontTheCutTextFitsAndLosesNoMoreThanNeeded) {
  testing::Headless toolkit;
  const std::string text = "Мастер: эффект 2 — Reverb (32-бит) с очень длинным именем";
  const float whole = text_size(text, 12.5f).x;
  for (const float width : {whole, whole - 1.0f, whole / 2.0f, 30.0f}) {
    SCOPED_TRACE(width);
    const std::string fitted = fit_text(text, width, 12.5f);
    EXPECT_LE(text_size(fitted, 12.5f).x, width);
    if (fitted == text) continue;
    ASSERT_TRUE(fitted.ends_with(kEllipsis));
    const std::string kept = fitted.substr(0, fitted.size() - kEllipsis.size());
    EXPECT_TRUE(text.starts_with(kept));
    // One more character would not have fitted.
    std::size_t next = kept.size() + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    EXPECT_GT(text_size(text.substr(0, next) + std::string(kEllipsis), 12.5f).x, width);
  }
}

TEST(ControlWidths, ShowTheirTextsWholeAndNeverNarrowTheWidthAsked) {
  testing::Headless toolkit;
  toolkit.begin();
  const ImGuiStyle& style = ImGui::GetStyle();
  for (const char* text : {"любой", "как есть", "любое", "16"}) {
    SCOPED_TRACE(text);
    const float text_width = ImGui::CalcTextSize(text).x;
    const float combo = combo_width(10.0f, {text, "1"});
    EXPECT_NEAR(combo, text_width + 2.0f * style.FramePadding.x + ImGui::GetFrameHeight(), 0.01f);
    EXPECT_EQ(combo_preview(text, combo), text);
    EXPECT_EQ(combo_width(1000.0f, {text}), 1000.0f);
    EXPECT_NEAR(field_width(10.0f, {text}), text_width + 2.0f * style.FramePadding.x, 0.01f);
  }
  // A preview that cannot fit is cut with "…" and fits the room beside the arrow.
  const std::string preview = combo_preview("Midi Through:Midi Through Port-0 14:0", 140.0f);
  EXPECT_TRUE(preview.ends_with(kEllipsis)) << preview;
  EXPECT_LE(ImGui::CalcTextSize(preview.c_str()).x, 140.0f - 2.0f * style.FramePadding.x - ImGui::GetFrameHeight());
  toolkit.end();
}

}  // namespace
}  // namespace look
