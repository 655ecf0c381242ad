// The Styles tab's edit page in the real window: the page of the reopened style with its bars, roll and panels, then
// a new style made from the form with the pointer, as a player makes one.

#include <optional>

#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

constexpr Rgb kHintGrey{160, 160, 160};
// The Styles tab has no side panel: it fills the width from the margin of 12.
constexpr int kTabLeft = 12;

// The first row in a region holding a pixel of the colour.
std::optional<int> first_row_of(const Image& image, Rgb colour, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < std::min(y1, image.height); ++y)
    for (int x = x0; x < std::min(x1, image.width); ++x)
      if (near(image.at(x, y), colour, 1)) return y;
  return std::nullopt;
}

TEST_F(Window, TheEditPageMakesANewStyleFromItsForm) {
  KELVANE_REQUIRE(x_, "needs an X display with XTest");
  KELVANE_REQUIRE(peer_, "needs a running JACK server");
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = reopened_style("\"edit_mode\": true");
  const auto window = start({"gui", "--config", project(peer_->name()).string(), "--tab", "styles"});
  ASSERT_TRUE(kelvane_->wait_for("Стиль " + style.string() + " открыт", 10s)) << kelvane_->out();
  x_->focus(window);
  std::this_thread::sleep_for(500ms);
  const Image page = shot(window, "edit-page-style");
  // "Новый стиль…" is the file bar's first button; below the bar, the selected section's button is the first in the
  // accent colour.
  const auto new_style = control_at(page, kControlFill, kTabLeft, kTabsTop);
  ASSERT_TRUE(new_style.has_value()) << "no file bar";
  EXPECT_LT(new_style->y0, kTabsTop + 50) << "the file bar follows the mode row";
  const auto section_row = first_row_of(page, kAccent, kTabLeft, new_style->y1 + 1, page.width, page.height);
  ASSERT_TRUE(section_row.has_value()) << "no section selected";
  EXPECT_LT(*section_row - new_style->y1, 100) << "the section bar follows the file bar";

  x_->click(window, new_style->cx(), new_style->cy());
  std::this_thread::sleep_for(600ms);
  const Image form = shot(window, "edit-page-new-form");
  const auto pushed_row = first_row_of(form, kAccent, kTabLeft, new_style->y1 + 1, form.width, form.height);
  ASSERT_TRUE(pushed_row.has_value());
  EXPECT_GT(*pushed_row, *section_row + 150) << "the form stands between the file bar and the section bar";
  // The form's grey hint stands just above its buttons; "Создать" is the first of them.
  const auto form_hint = first_row_of(form, kHintGrey, kTabLeft, new_style->y1 + 1, form.width, *pushed_row);
  ASSERT_TRUE(form_hint.has_value()) << "no hint in the form";
  const auto create = control_at(form, kControlFill, kTabLeft, *form_hint + 8);
  ASSERT_TRUE(create.has_value() && create->y1 < *pushed_row) << "no button below the form's hint";
  x_->click(window, create->cx(), create->cy());
  ASSERT_TRUE(kelvane_->wait_for("Новый стиль «MyStyle» создан (SFF2)", 5s)) << kelvane_->out();
  std::this_thread::sleep_for(500ms);
  const Image created = shot(window, "edit-page-new-style");
  const auto back_row = first_row_of(created, kAccent, kTabLeft, new_style->y1 + 1, created.width, created.height);
  ASSERT_TRUE(back_row.has_value()) << "the new style has no selected section";
  EXPECT_NEAR(*back_row, *section_row, 4) << "the form closed";
}

}  // namespace
}  // namespace kelvane::testing
