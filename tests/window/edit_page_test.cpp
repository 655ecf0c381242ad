// The Styles tab's edit page in the real window: a part chosen with its button on a real style, and a new style made
// from the form with the pointer, as a player makes one, then filled in the piano roll, given a CASM rule or bars of
// a MIDI file picked in the dialog, saved with "Сохранить как…" and read back from the file.

#include <fmt/format.h>

#include "tests/support/midicsv.h"
#include "tests/window/edit_page_fixture.h"

namespace kelvane::testing {
namespace {

// On a real style, whose section numbers meet the part numbers, a part's button chooses its part: the lit button
// moves from the bass (11) to the pad (14) clicked.
TEST_F(EditPageWindow, APartButtonChoosesItsPartOnARealStyle) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = open_edit_page();
  ASSERT_TRUE(window);
  // «Новый стиль…», «Открыть…», «Сохранить», «Сохранить как…».
  const Image page = page_top(*window, "edit-page-parts", 4);
  const auto bass = channel_button(page, 2), pad = channel_button(page, 5);
  ASSERT_TRUE(bass && pad) << "no channel row";
  const auto lit = [&](const Image& shot, const Box& b) { return near(shot.at(b.x0 + 4, b.cy()), kAccent, 1); };
  ASSERT_TRUE(lit(page, *bass)) << "the bass is the part chosen at start";
  ASSERT_FALSE(lit(page, *pad));
  // The pad's button is drawn hovered while the pointer stays on it: the bass's goes dark once a frame has taken the
  // click, the pad's lights once the pointer has gone. Clicked again while the bass stays lit: a click may come before
  // the frame that takes it.
  for (int tries = 0; tries < 3; ++tries) {
    x_->click(*window, pad->cx(), pad->cy());
    const auto dark = [&](const Image& shot) { return !lit(shot, *bass); };
    if (dark(shot_when(*window, "edit-page-parts-clicked", dark, 5s))) break;
  }
  x_->move(*window, kScrollBarX, 400);
  const Image chosen = shot_when(*window, "edit-page-parts-pad", [&](const Image& shot) { return lit(shot, *pad); });
  EXPECT_TRUE(lit(chosen, *pad)) << "the pad is not chosen";
  EXPECT_FALSE(lit(chosen, *bass));
}

TEST_F(EditPageWindow, TheEditPageMakesANewStyleFromItsForm) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = open_edit_page();
  ASSERT_TRUE(window);
  EXPECT_EQ(make_new_style(*window, "2"), "MyStyle2");
}

TEST_F(EditPageWindow, NotesDrawnInTheRollAreSavedInTheSection) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = open_edit_page();
  ASSERT_TRUE(window);
  const auto name = make_new_style(*window, "Bass");
  ASSERT_TRUE(name);
  ASSERT_TRUE(choose_bass(*window, "edit-page-roll-channels"));
  const auto roll = roll_shown(*window, "edit-page-roll");
  ASSERT_TRUE(roll);

  // Four bass notes, one a beat in bar 1, each added by a click just right of its beat line; the newest is the
  // selected one.
  struct Drawn {
    int beat, key;
  };
  const std::vector<Drawn> drawn{{0, 48}, {1, 50}, {2, 52}, {3, 55}};
  Image four;
  for (const auto& note : drawn) {
    const int x = roll->x_of_beat(note.beat, 4);
    x_->click(*window, x + 5, roll->y_of_key(note.key));
    four = shot_when(*window, "edit-page-roll-notes", [&](const Image& shot) {
      return note_drawn(shot, *roll, x, note.key, kSelectedColour);
    });
    ASSERT_TRUE(note_drawn(four, *roll, x, note.key, kSelectedColour)) << "beat " << note.beat << " key " << note.key;
  }
  for (std::size_t i = 0; i + 1 < drawn.size(); ++i)
    EXPECT_TRUE(note_drawn(four, *roll, roll->x_of_beat(drawn[i].beat, 4), drawn[i].key, kNoteColour))
        << "an unselected note in its colour, beat " << drawn[i].beat;

  // The newest dragged two keys up, then a bar on. Its velocity stem follows at the release: a frame has taken the
  // release where it happened, and the pointer may move on.
  const int from_x = roll->x_of_beat(3, 4);
  const int to_x = roll->x_of_beat(7, 4);
  const auto drawn_as = [&](const Image& shot, Rgb others, int last_x, int last_key) {
    for (std::size_t i = 0; i + 1 < drawn.size(); ++i)
      if (!note_drawn(shot, *roll, roll->x_of_beat(drawn[i].beat, 4), drawn[i].key, others)) return false;
    return note_drawn(shot, *roll, last_x, last_key, kSelectedColour);
  };
  bool lifted = false;
  for (int tries = 0; tries < 3 && !lifted; ++tries) {
    x_->press(*window, from_x + 5, roll->y_of_key(55));
    // A frame that saw the press on the note before this move previews the note two keys up; one that saw both at
    // once starts a selection box instead, and the press is tried again.
    x_->move(*window, from_x + 5, roll->y_of_key(57));
    const Image up = shot_when(*window, "edit-page-roll-lifted", [&](const Image& shot) {
      return note_drawn(shot, *roll, from_x, 57, kSelectedColour);
    }, 15s);
    lifted = note_drawn(up, *roll, from_x, 57, kSelectedColour);
    if (lifted) break;
    // Whatever the frames made of it, a click on the note selects it alone again.
    x_->release();
    x_->click(*window, from_x + 5, roll->y_of_key(55));
    shot_when(*window, "edit-page-roll-reselected", [&](const Image& shot) {
      return drawn_as(shot, kNoteColour, from_x, 55);
    });
  }
  ASSERT_TRUE(lifted) << "the note did not follow the pointer";
  x_->move(*window, to_x + 5, roll->y_of_key(57));
  const Image dragging = shot_when(*window, "edit-page-roll-dragging", [&](const Image& shot) {
    return note_drawn(shot, *roll, to_x, 57, kSelectedColour) && grid_empty(shot, *roll, from_x, 57);
  });
  EXPECT_TRUE(note_drawn(dragging, *roll, to_x, 57, kSelectedColour)) << "no preview at the new place";
  x_->release();
  const auto stem_moved = [&](const Image& shot) {
    return stem_at(shot, *roll, to_x, kSelectedColour) && !stem_at(shot, *roll, from_x, kSelectedColour);
  };
  const Image moved = shot_when(*window, "edit-page-roll-moved", [&](const Image& shot) {
    return stem_moved(shot) && drawn_as(shot, kNoteColour, to_x, 57) && grid_empty(shot, *roll, from_x, 55) &&
           grid_empty(shot, *roll, from_x, 57);
  });
  EXPECT_TRUE(stem_moved(moved)) << "the velocity lane does not show the note at its new place";
  EXPECT_TRUE(drawn_as(moved, kNoteColour, to_x, 57)) << "the moved note is not at its new place, alone selected";
  EXPECT_TRUE(grid_empty(moved, *roll, from_x, 55)) << "the note is still at its old place";

  const auto path = dir_ / "Bassline.sty";
  ASSERT_TRUE(save_new_style_as(*window, path));
  const auto saved = read_back(path);
  ASSERT_TRUE(saved);
  expect_new_style_layout(*saved);
  const auto stored_name = saved->name();
  ASSERT_TRUE(stored_name);
  EXPECT_EQ(stored_name->substr(0, stored_name->find('\0')), *name) << "the name, padded with zero bytes";
  const auto main_a = section_named(*saved, "Main A");
  ASSERT_TRUE(main_a);
  const auto notes = saved->notes(*main_a, 10);
  ASSERT_EQ(notes.size(), 4u);
  const std::uint64_t beat = saved->ppq;
  const std::vector<std::pair<std::uint64_t, int>> expected{{0, 48}, {beat, 50}, {2 * beat, 52}, {7 * beat, 57}};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].tick, expected[i].first) << i;
    EXPECT_EQ(notes[i].key, expected[i].second) << i;
    EXPECT_EQ(notes[i].channel, 10) << "the bass part's source channel, MIDI channel 11";
    EXPECT_EQ(notes[i].vel, 100);
    EXPECT_EQ(notes[i].len, notes[0].len);
    EXPECT_GT(notes[i].len, 0u);
  }
  for (std::uint8_t part = 8; part < 16; ++part) {
    if (part != 10) {
      EXPECT_TRUE(saved->notes(*main_a, part).empty()) << "part " << int(part);
    }
  }
}

TEST_F(EditPageWindow, ACasmRuleChosenInThePanelIsReadBackFromTheSavedFile) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = open_edit_page();
  ASSERT_TRUE(window);
  ASSERT_TRUE(make_new_style(*window, "Rules"));
  ASSERT_TRUE(choose_bass(*window, "edit-page-casm-channels"));

  // At the page's end, the panels' headers, the import's last: the CASM panel's is the one before it.
  x_->wheel(*window, kScrollBarX, 400, 40);
  std::vector<Box> headers;
  shot_when(*window, "edit-page-casm-closed", [&](const Image& shot) {
    headers = wide_bars(shot, kAccent);
    return headers.size() >= 3 && headers.back().y1 < shot.height - 250;
  });
  ASSERT_GE(headers.size(), 3u) << "no panel headers at the page's end";
  const Box casm_header = headers[headers.size() - 2];
  x_->click(*window, casm_header.cx(), casm_header.cy());
  // The rule editor opens between its header and the import's: the source chord's two combos, then the middle
  // group's NTR, NTT, High Key and RTR combos.
  std::vector<Box> combos;
  shot_when(*window, "edit-page-casm-open", [&](const Image& shot) {
    combos.clear();
    const auto bars = wide_bars(shot, kAccent);
    const auto below = std::find_if(bars.begin(), bars.end(), [&](const Box& b) { return b.y0 > casm_header.y1 + 8; });
    if (below == bars.end()) return false;
    for (const auto& field : fields_in(shot, casm_header.y1 + 1, below->y0))
      if (is_combo(shot, field)) combos.push_back(field);
    return combos.size() >= 6;
  });
  ASSERT_GE(combos.size(), 6u) << "the CASM panel shows no rule editor";
  const Box ntr = combos[2];
  x_->click(*window, ntr.cx(), ntr.cy());
  // Its list opens below it, the current choice ("Root Trans") lit; "Root Fixed" follows.
  std::vector<int> lit;
  const int x = ntr.x0 + 20;
  const auto list_open = [&](const Image& shot, int y) {
    return near(shot.at(x, y), kAccent, 12) && !near(shot.at(shot.width / 2, y), kAccent, 12);
  };
  shot_when(*window, "edit-page-casm-ntr-list", [&](const Image& shot) {
    lit.clear();
    for (int y = ntr.y1 + 1; y < ntr.y1 + 80; ++y)
      if (list_open(shot, y)) lit.push_back(y);
    return !lit.empty();
  });
  ASSERT_FALSE(lit.empty()) << "the NTR list did not open or shows no current choice";
  x_->click(*window, x, (lit.front() + lit.back()) / 2 + int(lit.back() - lit.front() + 1));
  const Image chosen = shot_when(*window, "edit-page-casm-ntr-chosen", [&](const Image& shot) {
    return !list_open(shot, lit.front() + 2);
  });
  ASSERT_FALSE(list_open(chosen, lit.front() + 2)) << "the NTR list did not close";

  // Saved after the edit, which "Отменить" shows.
  const auto path = dir_ / "Rules.sty";
  ASSERT_TRUE(save_new_style_as(*window, path));
  const auto saved = read_back(path);
  ASSERT_TRUE(saved);
  expect_new_style_layout(*saved);
  const auto edited = rule_of(*saved, "Main A", 10);
  auto untouched = rule_of(*saved, "Main B", 10);
  ASSERT_TRUE(edited && untouched);
  EXPECT_EQ(untouched->middle.ntr, 0) << "the new style's bass plays «Root Trans»";
  untouched->middle.ntr = 1;
  EXPECT_EQ(*edited, *untouched) << "Main A's bass rule is Main B's with NTR «Root Fixed»";
}

TEST_F(EditPageWindow, BarsImportedFromAMidiFileAreSavedAtTheirBar) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  KELVANE_REQUIRE_FIXTURES("midi");
  KELVANE_REQUIRE(midicsv::available(), "needs midicsv");
  const auto midi = dir_ / "bass.mid";
  fs::copy_file(fixture("midi/WalkingBassMidiDB.mid"), midi);
  const auto window = open_edit_page();
  ASSERT_TRUE(window);
  ASSERT_TRUE(make_new_style(*window, "Import"));
  ASSERT_TRUE(choose_bass(*window, "edit-page-import-channels"));

  // The import panel's header is the last at the page's end; open, it offers its file button.
  x_->wheel(*window, kScrollBarX, 400, 40);
  std::vector<Box> headers;
  shot_when(*window, "edit-page-import-closed", [&](const Image& shot) {
    headers = wide_bars(shot, kAccent);
    return headers.size() >= 3 && headers.back().y1 < shot.height - 250;
  });
  ASSERT_GE(headers.size(), 3u) << "no panel headers at the page's end";
  const Box header = headers.back();
  x_->click(*window, header.cx(), header.cy());
  std::optional<Box> open_file;
  shot_when(*window, "edit-page-import-open", [&](const Image& shot) {
    open_file = control_at(shot, kControlFill, kTabLeft, header.y1 + 1);
    return open_file && open_file->y0 < header.y1 + 40;
  });
  ASSERT_TRUE(open_file && open_file->y0 < header.y1 + 40) << "no «Открыть MIDI-файл…»";

  // The file picked in the dialog; the options row follows: the track and channel combos, then the fields "Такты с",
  // "сколько" and "→ в такт секции".
  x_->click(*window, open_file->cx(), open_file->cy());
  const auto dialog = x_->wait_for_window("Zenity", 30s);
  ASSERT_TRUE(dialog) << "no file dialog";
  ASSERT_TRUE(wait_until_drawn(*dialog, 30s)) << "the file dialog shows nothing";
  std::vector<Box> combos, bars;
  const auto options = [&](const Image& shot) {
    combos.clear();
    bars.clear();
    for (const auto& field : fields_in(shot, open_file->y1 + 1, open_file->y1 + 120)) {
      if (is_combo(shot, field)) {
        combos.push_back(field);
      } else if (field.x1 - field.x0 > 40 && field.x1 - field.x0 < 70) {
        bars.push_back(field);
      }
    }
    return combos.size() >= 2 && bars.size() == 3;
  };
  // Ctrl+L gives the dialog's location field; its text, selected, is replaced by the typed path. A Return that only
  // takes the field's completion leaves the dialog open: the path is typed again.
  bool loaded = false;
  for (int tries = 0; tries < 3 && !loaded && x_->exists(*dialog); ++tries) {
    x_->focus(*dialog);
    const Image before = shot(*dialog, "edit-page-import-dialog");
    x_->key("l", true);
    shot_when(*dialog, "edit-page-import-location", [&](const Image& shot) { return shot.rgb != before.rgb; }, 10s);
    x_->key("a", true);
    x_->type(midi.string());
    shot(*dialog, "edit-page-import-typed");
    x_->key("Return");
    loaded = options(shot_when(*window, "edit-page-import-loaded", options, 10s));
  }
  close_left_open(*dialog);
  ASSERT_TRUE(loaded) << "the file's options do not show: " << kelvane_->out();
  x_->focus(*window);

  // Two bars from bar 1 into bar 3 of Main A.
  ASSERT_TRUE(type_into(*window, bars[1], "2", "edit-page-import-count"));
  ASSERT_TRUE(type_into(*window, bars[2], "3", "edit-page-import-to"));
  const auto import = control_at(shot(*window, "edit-page-import-set"), kControlFill, bars[2].x1 + 2, bars[2].y0 - 4);
  ASSERT_TRUE(import && import->y0 < bars[2].y1) << "no «Импортировать»";
  x_->click(*window, import->cx(), import->cy());
  ASSERT_TRUE(kelvane_->wait_for("Импортировано нот: ", 20s)) << kelvane_->out();
  shot(*window, "edit-page-import-done");

  const auto path = dir_ / "Imported.sty";
  ASSERT_TRUE(save_new_style_as(*window, path));
  const auto saved = read_back(path);
  ASSERT_TRUE(saved);
  expect_new_style_layout(*saved);
  const auto main_a = section_named(*saved, "Main A");
  ASSERT_TRUE(main_a);

  // midicsv's notes of the file's bars 1 and 2 (4/4), on the style's ticks from its bar 3.
  const auto csv = midicsv::run(midi);
  ASSERT_TRUE(csv);
  const auto file = midicsv::parse(*csv);
  ASSERT_GT(file.division, 0);
  const std::uint64_t file_bar = 4u * std::uint64_t(file.division);
  std::vector<std::pair<std::uint64_t, int>> expected, got;
  for (const auto& event : midicsv::events(file))
    if ((event.status & 0xF0) == 0x90 && event.data2 > 0 && event.tick < 2 * file_bar)
      expected.push_back({2 * saved->bar_ticks() + event.tick * saved->ppq / std::uint64_t(file.division), event.data1});
  for (const auto& note : saved->notes(*main_a, 10)) got.push_back({note.tick, note.key});
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(got, expected);
  EXPECT_NE(kelvane_->out().find(fmt::format("Импортировано нот: {}", expected.size())), std::string::npos)
      << kelvane_->out();
}

}  // namespace
}  // namespace kelvane::testing
