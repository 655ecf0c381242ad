// The Styles tab's edit page in the real window: the page of the reopened style with its bars, roll and panels, then
// a new style made from the form with the pointer, as a player makes one.

#include <optional>

#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

constexpr Rgb kControlFill{34, 40, 58};
constexpr Rgb kHintGrey{160, 160, 160};
// The Styles tab fills the width below the title and tool bars, inside its margin of 12.
constexpr int kTabLeft = 12;
constexpr int kTabTop = 44 + 36 + 12;

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int cx() const { return (x0 + x1) / 2; }
  int cy() const { return (y0 + y1) / 2; }
};

// The first button-filled control in a region, top to bottom and left to right, at least 30 × 10.
std::optional<Rect> first_button(const Image& image, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < std::min(y1, image.height); ++y) {
    for (int x = x0; x < std::min(x1, image.width); ++x) {
      if (!near(image.at(x, y), kControlFill, 1)) continue;
      Rect r{x, y, x, y};
      while (r.x1 + 1 < image.width && near(image.at(r.x1 + 1, y + 4), kControlFill, 1)) ++r.x1;
      while (r.y1 + 1 < image.height && near(image.at(x + 4, r.y1 + 1), kControlFill, 1)) ++r.y1;
      if (r.x1 - r.x0 > 30 && r.y1 - r.y0 > 10) return r;
      x = r.x1;
    }
  }
  return std::nullopt;
}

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
  const auto new_style = first_button(page, kTabLeft, kTabTop, page.width, kTabTop + 120);
  ASSERT_TRUE(new_style.has_value()) << "no file bar";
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
  const auto create = first_button(form, kTabLeft, *form_hint + 8, form.width, *pushed_row);
  ASSERT_TRUE(create.has_value()) << "no button below the form's hint";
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
