// The Styles tab's edit page keeps the user's work, used from outside with the pointer and keys: a section length
// typed into its field is applied by "Применить" as one undo step and read back from the saved file, a style saved
// with the problems its file came with is not called unsaved, a new style asks before it replaces an edited one, and
// the side panel's "Открыть…" asks before it drops a style just made, the style opened then playing at its own
// tempo. And the page on a small screen.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/window/edit_page_fixture.h"

namespace kelvane::testing {
namespace {

constexpr Rgb kQuestionAmber{240, 190, 90};
// The line of a save refused.
constexpr Rgb kRefusedRed{240, 110, 90};

class EditPageWork : public EditPageWindow {
 protected:
  // The section-length field below the channel row of the page at its top, whose file bar holds `buttons` enabled
  // buttons.
  std::optional<Box> length_field(XDisplay::WindowId window, const std::string& name, std::size_t buttons) {
    const Image page = page_top(window, name, buttons);
    const auto bass = channel_button(page, 2);
    if (!bass) return std::nullopt;
    const auto fields = fields_in(page, bass->y1 + 2, bass->y1 + 60);
    if (fields.empty()) return std::nullopt;
    return fields[0];
  }

  // The button right beside a field, on its row.
  static std::optional<Box> beside(const Image& shot, const Box& field) {
    const auto b = control_at(shot, kControlFill, field.x1 + 2, field.y0 - 4);
    if (!b || b->y0 > field.y1 || b->x0 > field.x1 + 40) return std::nullopt;
    return b;
  }

  // `bars` typed into the selected section's length field of a page whose file bar holds `buttons` enabled buttons,
  // then "Применить" beside it clicked: true once the button has gone (the section is as long as the field).
  bool apply_length(XDisplay::WindowId window, const std::string& bars, std::size_t buttons, const std::string& name) {
    const auto field = length_field(window, name, buttons);
    EXPECT_TRUE(field.has_value()) << "no section-length field below the channel row";
    if (!field || !type_into(window, *field, bars, name + "-field")) return false;
    // Away from the field: a frame with the pointer elsewhere has let it go.
    x_->move(window, kScrollBarX, 400);
    std::optional<Box> apply;
    shot_when(window, name + "-typed", [&](const Image& shot) { return (apply = beside(shot, *field)).has_value(); });
    EXPECT_TRUE(apply.has_value()) << "no «Применить» beside the field once it was let go";
    if (!apply) return false;
    // The pointer stays over the button until a frame has taken the release there: the edit enables «Отменить».
    x_->click(window, apply->cx(), apply->cy());
    shot_when(window, name + "-undoable", [&](const Image& shot) { return file_bar(shot).size() == buttons + 1; });
    x_->move(window, kScrollBarX, 400);
    const Image applied = shot_when(window, name + "-applied", [&](const Image& shot) { return !beside(shot, *field); });
    EXPECT_FALSE(beside(applied, *field)) << "«Применить» stays: the length was not applied";
    EXPECT_EQ(file_bar(applied).size(), buttons + 1) << "no step to undo";
    return !beside(applied, *field) && file_bar(applied).size() == buttons + 1;
  }

  // The page on the reopened style with a new style made from the form (`typed` added to its name), its Main A
  // then given `bars` bars; the window.
  std::optional<XDisplay::WindowId> new_style_of_length(const std::string& typed, const std::string& bars,
                                                        const std::string& name) {
    const auto window = open_edit_page();
    if (!window || !make_new_style(*window, typed)) return std::nullopt;
    // A new style has no undo step: «Новый стиль…», «Открыть…», «Сохранить как…».
    if (!apply_length(*window, bars, 3, name)) return std::nullopt;
    return window;
  }

  // The question row below the file bar: its amber text's first row, and its two buttons ("Отбросить", "Отмена").
  struct Question {
    int row = 0;
    Box go_ahead, cancel;
  };
  static std::optional<Question> question_in(const Image& shot, const Box& bar_button) {
    const auto row = first_row_of(shot, kQuestionAmber, kTabLeft, bar_button.y1 + 1, shot.width, shot.height - 150);
    if (!row) return std::nullopt;
    const auto go_ahead = control_at(shot, kControlFill, kTabLeft, *row - 14);
    if (!go_ahead || go_ahead->y0 > *row + 4) return std::nullopt;
    const auto cancel = control_at(shot, kControlFill, go_ahead->x1 + 2, go_ahead->y0);
    if (!cancel || cancel->y0 != go_ahead->y0) return std::nullopt;
    return Question{*row, *go_ahead, *cancel};
  }

  // How often the program said something.
  std::size_t times_said(const std::string& said) {
    const std::string out = kelvane_->out();
    std::size_t n = 0;
    for (auto at = out.find(said); at != std::string::npos; at = out.find(said, at + 1)) ++n;
    return n;
  }
  // How often the program said that a new style was made.
  std::size_t styles_made() { return times_said("» создан (SFF2)"); }
};

constexpr int kSideRight = 330;
constexpr Rgb kDimText{139, 145, 166};

// A control of the fill in the side panel whose top edge is the first met from row y0 down, each row from x0 on.
std::optional<Box> side_control(const Image& shot, Rgb fill, int x0, int y0) {
  for (int y = y0; y < shot.height - 20; ++y)
    for (int x = x0; x < kSideRight - 20; ++x)
      if (near(shot.at(x, y), fill, 1))
        if (const auto b = control_at(shot, fill, x, y); b && b->y0 == y && b->x1 < kSideRight) return b;
  return std::nullopt;
}

// The side panel's "Открыть…": the grey words right of the style card's title, its first line of text right of the
// panel's middle.
std::optional<Box> side_open_button(const Image& shot) {
  const auto grey_in = [&](int y) { return xs_of(shot, kDimText, kSideRight / 2, y, kSideRight - 20, y + 1, 40); };
  int y = kTabsTop - 12;
  while (y < kTabsTop + 60 && grey_in(y).empty()) ++y;
  if (y == kTabsTop + 60) return std::nullopt;
  Box b{kSideRight, y, 0, y};
  for (auto xs = grey_in(y); !xs.empty(); xs = grey_in(++y)) {
    b.x0 = std::min(b.x0, *std::min_element(xs.begin(), xs.end()));
    b.x1 = std::max(b.x1, *std::max_element(xs.begin(), xs.end()));
    b.y1 = y;
  }
  return b;
}

// The question in the side panel's style card: its amber text's last row, and its buttons ("Отбросить", "Отмена").
struct SideQuestion {
  Box go_ahead, cancel;
};
std::optional<SideQuestion> side_question(const Image& shot) {
  const auto first = first_row_of(shot, kQuestionAmber, 0, kTabsTop - 12, kSideRight, shot.height - 150);
  if (!first) return std::nullopt;
  int last = *first;
  for (int y = *first; y < *first + 80; ++y)
    if (!xs_of(shot, kQuestionAmber, 0, y, kSideRight, y + 1, 1).empty()) last = y;
  const auto go_ahead = side_control(shot, kControlFill, 0, last + 1);
  if (!go_ahead || go_ahead->y0 > last + 40) return std::nullopt;
  const auto cancel = side_control(shot, kControlFill, go_ahead->x1 + 2, go_ahead->y0);
  if (!cancel || cancel->y0 != go_ahead->y0) return std::nullopt;
  return SideQuestion{*go_ahead, *cancel};
}

TEST_F(EditPageWork, ASectionLengthTypedAndAppliedIsOneUndoStep) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  // Main A, four bars, is selected.
  const auto window = new_style_of_length("Len", "2", "edit-page-length");
  ASSERT_TRUE(window);

  // One step to undo now («Отменить» enabled), and the file holds a Main A of two bars.
  const auto saved = saved_with_main_a(*window, dir_ / "Length.sty");
  ASSERT_TRUE(saved);
  const auto& [style, main_a] = *saved;
  EXPECT_EQ(style.section_bars(main_a), 2u);
  EXPECT_EQ(style.sections[main_a + 1].start - style.sections[main_a].start, 2 * style.bar_ticks());

  // «Отменить» once: nothing more to undo, one step to redo. With «Сохранить» now the enabled buttons are «Новый
  // стиль…», «Открыть…», «Сохранить», «Сохранить как…» and «Отменить», then «Вернуть» right of it in its place.
  const Image top = page_top(*window, "edit-page-length-saved", 5);
  const auto bar = file_bar(top);
  ASSERT_EQ(bar.size(), 5u);
  // The undo makes the saved style modified again: "изменён" in amber right of the buttons.
  x_->click(*window, bar[4].cx(), bar[4].cy());
  shot_when(*window, "edit-page-length-undoing", [&](const Image& shot) {
    return first_row_of(shot, kQuestionAmber, bar[4].x1 + 120, bar[0].y0, shot.width, bar[0].y1).has_value();
  });
  x_->move(*window, kScrollBarX, 400);
  const Image undone = shot_when(*window, "edit-page-length-undone", [&](const Image& shot) {
    const auto now = file_bar(shot);
    return now.size() == 5 && now[4].x0 > bar[4].x1;
  });
  const auto after = file_bar(undone);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_GT(after[4].x0, bar[4].x1) << "one undo step took the change back whole";
  const auto field = length_field(*window, "edit-page-length-back", 5);
  ASSERT_TRUE(field);
  EXPECT_FALSE(beside(undone, *field)) << "the field follows the length the undo brought back";
}

// AfroCuban's fills leave notes open: saved over itself with "Сохранить" and "Заменить", it says it was saved, and the
// page names those problems in amber as the file's own, with no red line that calls it unsaved.
TEST_F(EditPageWork, AStyleSavedWithTheProblemsItCameWithIsNotCalledUnsaved) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = open_edit_page(std::nullopt, "", "AfroCuban.S730.prs");
  ASSERT_TRUE(window);
  const fs::path style = dir_ / "AfroCuban.S730.prs";
  // «Новый стиль…», «Открыть…», «Сохранить», «Сохранить как…».
  const Image top = page_top(*window, "edit-page-kept", 4);
  const auto bar = file_bar(top);
  ASSERT_EQ(bar.size(), 4u);
  ASSERT_FALSE(first_row_of(top, kQuestionAmber, kTabLeft, bar[0].y1 + 1, top.width, top.height - 150))
      << "an amber line before the save";

  // "Сохранить" asks first: the amber question below the file bar, its two buttons right of its text, "Заменить" the
  // first (while the hover text of "Сохранить" still covers it, "Отмена" stands alone).
  const auto replace_button = [&](const Image& shot) -> std::optional<Box> {
    const auto amber = xs_of(shot, kQuestionAmber, kTabLeft, bar[0].y1 + 2, shot.width, bar[0].y1 + 30, 12);
    if (amber.empty()) return std::nullopt;
    const auto b = control_at(shot, kControlFill, *std::max_element(amber.begin(), amber.end()) + 2, bar[0].y1 + 2);
    if (!b || b->y0 > bar[0].y1 + 30) return std::nullopt;
    const auto cancel = control_at(shot, kControlFill, b->x1 + 2, b->y0);
    if (!cancel || cancel->y0 != b->y0) return std::nullopt;
    return b;
  };
  std::optional<Box> replace;
  for (int tries = 0; tries < 3 && !replace; ++tries) {
    // The pointer off the button after a while: its hover text would cover the question.
    x_->click(*window, bar[2].cx(), bar[2].cy());
    std::this_thread::sleep_for(300ms);
    x_->move(*window, kScrollBarX, 400);
    const auto asked = [&](const Image& shot) { return (replace = replace_button(shot)).has_value(); };
    shot_when(*window, "edit-page-kept-asked", asked, 5s);
  }
  ASSERT_TRUE(replace) << "no overwrite question";
  const std::string saved = "Стиль сохранён: " + style.string() + " (прежний файл — рядом, .bak)";
  for (int tries = 0; tries < 3 && kelvane_->out().find(saved) == std::string::npos; ++tries) {
    x_->click(*window, replace->cx(), replace->cy());
    kelvane_->wait_for(saved, 5s);
  }
  ASSERT_NE(kelvane_->out().find(saved), std::string::npos) << kelvane_->out();
  x_->move(*window, kScrollBarX, 400);

  // The question gone, an amber line below the file bar, and nothing in red.
  const auto amber_line = [&](const Image& shot) {
    return !replace_button(shot) &&
           first_row_of(shot, kQuestionAmber, kTabLeft, bar[0].y1 + 1, shot.width, bar[0].y1 + 60).has_value();
  };
  const Image after = shot_when(*window, "edit-page-kept-saved", amber_line);
  EXPECT_TRUE(amber_line(after)) << "no line of the problems the file came with";
  EXPECT_FALSE(first_row_of(after, kRefusedRed, kTabLeft, kTabsTop, after.width, after.height - 150))
      << "a red line after a save that passed";
}

TEST_F(EditPageWork, ANewStyleAsksBeforeItReplacesAnEditedOne) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = new_style_of_length("Edited", "3", "edit-page-edited");
  ASSERT_TRUE(window);
  ASSERT_EQ(styles_made(), 1u);

  // "Новый стиль…": the form opens between the file bar and the section bar, its "Создать" below its grey hint.
  const Image page = page_top(*window, "edit-page-ask", 4);
  const auto bar = file_bar(page);
  ASSERT_EQ(bar.size(), 4u) << "«Новый стиль…», «Открыть…», «Сохранить как…», «Отменить»";
  const auto section_row = first_row_of(page, kAccent, kTabLeft, bar[0].y1 + 1, page.width, page.height);
  ASSERT_TRUE(section_row);
  x_->click(*window, bar[0].cx(), bar[0].cy());
  std::optional<Box> create;
  shot_when(*window, "edit-page-ask-form", [&](const Image& shot) {
    const auto pushed = first_row_of(shot, kAccent, kTabLeft, bar[0].y1 + 1, shot.width, shot.height);
    const auto hint = pushed && *pushed > *section_row + 150
                          ? first_row_of(shot, kHintGrey, kTabLeft, bar[0].y1 + 1, shot.width, *pushed)
                          : std::nullopt;
    create = hint ? control_at(shot, kControlFill, kTabLeft, *hint + 8) : std::nullopt;
    return create.has_value();
  });
  ASSERT_TRUE(create) << "no «Создать» in the form";

  // "Создать": the question, and the edited style stays. Each click is taken by a frame before the pointer moves on.
  x_->click(*window, create->cx(), create->cy());
  std::optional<Question> asked;
  shot_when(*window, "edit-page-asked", [&](const Image& shot) { return (asked = question_in(shot, bar[0])).has_value(); });
  ASSERT_TRUE(asked) << "no question before the edited style is dropped";
  EXPECT_EQ(styles_made(), 1u) << "nothing replaced before the answer";
  x_->click(*window, asked->cancel.cx(), asked->cancel.cy());
  shot_when(*window, "edit-page-ask-cancelling", [&](const Image& shot) { return !question_in(shot, bar[0]); });
  x_->move(*window, kScrollBarX, 400);
  const Image kept = shot_when(*window, "edit-page-ask-cancelled", [&](const Image& shot) {
    return !question_in(shot, bar[0]) && file_bar(shot).size() == 4;
  });
  ASSERT_FALSE(question_in(kept, bar[0]));
  ASSERT_EQ(file_bar(kept).size(), 4u) << "the edit is still there to undo";
  EXPECT_EQ(styles_made(), 1u);

  // The form is still open where it was: "Создать" asks again, and "Отбросить" makes the new style without the edit.
  const auto pushed = first_row_of(kept, kAccent, kTabLeft, bar[0].y1 + 1, kept.width, kept.height);
  ASSERT_TRUE(pushed && *pushed > *section_row + 150) << "the form closed with «Отмена» of the question";
  x_->click(*window, create->cx(), create->cy());
  std::optional<Question> second;
  shot_when(*window, "edit-page-asked-again", [&](const Image& shot) { return (second = question_in(shot, bar[0])).has_value(); });
  ASSERT_TRUE(second);
  x_->click(*window, second->go_ahead.cx(), second->go_ahead.cy());
  ASSERT_TRUE(kelvane_->wait_for("Новый стиль «MyStyle» создан", 10s)) << kelvane_->out();
  x_->move(*window, kScrollBarX, 400);
  const Image replaced = page_top(*window, "edit-page-replaced", 3);
  EXPECT_EQ(file_bar(replaced).size(), 3u) << "the new style has nothing to undo";
  EXPECT_FALSE(question_in(replaced, bar[0]));
}

TEST_F(EditPageWork, TheSidePanelAsksBeforeAStyleJustMadeGoesAndOpensTheNextAtItsTempo) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = open_edit_page();
  ASSERT_TRUE(window);
  // The fixture style's tempo as its open message says ("…, темп 90"); the form's style has 120.
  const fs::path style = dir_ / "LingusFunk.S066.sty";
  const std::string opened = "Стиль " + style.string() + " открыт: ";
  const std::string out = kelvane_->out();
  const auto line = out.substr(out.find(opened), out.find('\n', out.find(opened)) - out.find(opened));
  const std::string tempo = line.substr(line.rfind(' ') + 1);
  ASSERT_FALSE(tempo.empty()) << line;
  ASSERT_NE(tempo, "120") << "the fixture's tempo is the form's: the test tells nothing";
  ASSERT_TRUE(make_new_style(*window, "Fresh"));

  // The Song tab, with the side panel at the left.
  const auto labels = drawn_runs(shot(*window, "side-open-before"), kTitleFill, 12, 30, 12);
  ASSERT_GE(labels.size(), 9u);
  const auto song = labels[8];
  std::optional<Box> open;
  for (int tries = 0; tries < 3 && !open; ++tries) {
    x_->click(*window, (song.first + song.second) / 2, 21);
    shot_when(*window, "side-open-panel", [&](const Image& s) {
      return tab_underlined(s, song) && (open = side_open_button(s)).has_value();
    });
  }
  ASSERT_TRUE(open) << "no «Открыть…» in the side panel";
  EXPECT_GT(open->width(), 30) << "a word";

  // "Открыть…", the fixture style chosen in the dialog: the question in the style card, nothing opened yet.
  x_->click(*window, open->cx(), open->cy());
  const auto dialog = x_->wait_for_window("Zenity", 30s);
  ASSERT_TRUE(dialog) << "no file dialog: " << kelvane_->out();
  ASSERT_TRUE(wait_until_drawn(*dialog, 30s)) << "the file dialog shows nothing";
  std::optional<SideQuestion> asked;
  for (int tries = 0; tries < 3 && !asked && x_->exists(*dialog); ++tries) {
    x_->focus(*dialog);
    const Image before = shot(*dialog, "side-open-dialog");
    x_->key("l", true);
    shot_when(*dialog, "side-open-location", [&](const Image& s) { return s.rgb != before.rgb; }, 10s);
    x_->key("a", true);
    x_->type(style.string());
    x_->key("Return");
    shot_when(*window, "side-open-asked", [&](const Image& s) { return (asked = side_question(s)).has_value(); });
  }
  close_left_open(*dialog);
  x_->focus(*window);
  ASSERT_TRUE(asked) << "no question before the style just made is dropped: " << kelvane_->out();
  EXPECT_EQ(times_said(opened), 1u) << "nothing opened before the answer";

  // "Отбросить": the fixture style opens again.
  x_->click(*window, asked->go_ahead.cx(), asked->go_ahead.cy());
  for (int waited = 0; waited < 100 && times_said(opened) < 2; ++waited) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(times_said(opened), 2u) << kelvane_->out();
  x_->move(*window, kScrollBarX, 400);
  const Image answered = shot_when(*window, "side-open-answered", [&](const Image& s) { return !side_question(s); });
  EXPECT_FALSE(side_question(answered)) << "the question stays";

  // The tempo it plays at, as a new song takes it: the style's own.
  const auto row = song_file_row(*window, "side-open-song", 2);
  ASSERT_GE(row.size(), 2u) << "no file row";
  x_->click(*window, row[0].cx(), row[0].cy());
  EXPECT_TRUE(kelvane_->wait_for("Новая песня: темп " + tempo + ",", 10s)) << kelvane_->out();
  shot(*window, "side-open-new-song");
}

class SmallScreenEditPage : public EditPageWork {
 protected:
  std::pair<int, int> screen() const override { return {1366, 768}; }
};

TEST_F(SmallScreenEditPage, TheFormAndTheBarsFitTheWindow) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = new_style_of_length("Small", "2", "small-edit-page-length");
  ASSERT_TRUE(window);
  // Down the page to its closed panels: the voices, the CASM and the import panel, opened from the last up, then
  // the page down to its end a few notches at a time, for the screenshots.
  const int scroll_bar = 1366 - 20;
  std::vector<Box> headers;
  for (int notch = 1; notch <= 12 && headers.size() < 4; ++notch) {
    x_->wheel(*window, scroll_bar, 400, 1);
    headers = wide_bars(shot(*window, "small-edit-page-down"), kAccent);
  }
  ASSERT_EQ(headers.size(), 4u) << "«Квантизация» and the three closed panels";
  for (std::size_t h = 3; h >= 1; --h) {
    const Image before = shot(*window, "small-edit-page-closed");
    x_->click(*window, headers[h].cx(), headers[h].cy());
    shot_when(*window, "small-edit-page-opening", [&](const Image& page) { return page.rgb != before.rgb; });
  }
  for (int notch = 1; notch <= 6; ++notch) {
    x_->wheel(*window, scroll_bar, 400, 3);
    shot(*window, "small-edit-page-panels-" + std::to_string(notch));
  }
}

}  // namespace
}  // namespace kelvane::testing
