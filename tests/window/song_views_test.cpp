// The Song tab's editing sections in the real window: the roll's shortcuts edit the reopened song as one undo step
// that Ctrl+Z takes back; the notes deleted while the song plays fall silent and sound again after the undo; bars
// chosen on a track's strip deleted and inserted again, each save read back with midicsv.

#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "tests/support/midicsv.h"
#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

constexpr Rgb kStripFill{30, 30, 30};

// Note-ons (releases left out), markers and program changes of a file as midicsv reads it: tick, then the key, the
// text or the channel and program.
struct Mark {
  std::uint64_t tick;
  std::string what;
  auto operator<=>(const Mark&) const = default;
};
void PrintTo(const Mark& mark, std::ostream* out) { *out << mark.tick << ": " << mark.what; }
struct Read {
  std::vector<Mark> notes, markers, programs, mixer;  // mixer: the volume and pan controllers
  std::uint64_t end = 0;     // the last track's end
  int first_velocity = -1;  // of the file's first note
};
Read read_back(const fs::path& file) {
  Read read;
  const auto text = midicsv::run(file);
  EXPECT_TRUE(text.has_value()) << "midicsv cannot read " << file;
  if (!text) return read;
  for (const midicsv::Event& e : midicsv::events(midicsv::parse(*text))) {
    if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
      read.notes.push_back({e.tick, std::to_string(e.data1)});
      if (read.first_velocity < 0) read.first_velocity = e.data2;
    }
    if ((e.status & 0xF0) == 0xC0)
      read.programs.push_back({e.tick, fmt::format("channel {}, program {}", (e.status & 0x0F) + 1, e.data1)});
    if ((e.status & 0xF0) == 0xB0 && (e.data1 == 7 || e.data1 == 10))
      read.mixer.push_back(
          {e.tick, fmt::format("channel {}, CC {} = {}", (e.status & 0x0F) + 1, e.data1, e.data2)});
    if (e.status == 0xFF && e.meta_type == 0x06) read.markers.push_back({e.tick, std::string(e.data.begin(), e.data.end())});
    if (e.status == 0xFF && e.meta_type == 0x2F) read.end = std::max(read.end, e.tick);
  }
  std::sort(read.notes.begin(), read.notes.end());
  std::sort(read.markers.begin(), read.markers.end());
  std::sort(read.programs.begin(), read.programs.end());
  std::sort(read.mixer.begin(), read.mixer.end());
  return read;
}

// What a list of marks becomes when the ticks [start, end) are cut out (a negative shift) or `end - start` ticks are
// put in before `start`.
std::vector<Mark> cut(const std::vector<Mark>& marks, std::uint64_t start, std::uint64_t end) {
  std::vector<Mark> out;
  for (const Mark& m : marks) {
    if (m.tick < start) out.push_back(m);
    if (m.tick >= end) out.push_back({m.tick - (end - start), m.what});
  }
  std::sort(out.begin(), out.end());
  return out;
}
std::vector<Mark> spread(const std::vector<Mark>& marks, std::uint64_t start, std::uint64_t length) {
  std::vector<Mark> out;
  for (const Mark& m : marks) out.push_back({m.tick >= start ? m.tick + length : m.tick, m.what});
  std::sort(out.begin(), out.end());
  return out;
}

// The strip of the selected track in the tracks table: the box its orange outline draws, from the first row on which
// the outline runs at least 200 pixels.
std::optional<Box> selected_strip(const Image& image) {
  constexpr Rgb kOutlined{250, 170, 60};
  for (int y = kTabsTop; y < image.height; ++y) {
    Box run{};
    int length = 0;
    for (int x = kTabsLeft; x < image.width; ++x) {
      if (!near(image.at(x, y), kOutlined, 40)) {
        length = 0;
        continue;
      }
      if (length++ == 0) run.x0 = x;
      run.x1 = x;
      if (length < 200) continue;
      while (run.x1 + 1 < image.width && near(image.at(run.x1 + 1, y), kOutlined, 40)) ++run.x1;
      run.y0 = run.y1 = y;
      while (run.y1 + 1 < image.height && near(image.at(run.x0, run.y1 + 1), kOutlined, 60)) ++run.y1;
      return run;
    }
  }
  return std::nullopt;
}

// The first control filled with a colour whose top lies in [y0, y1), met scanning rows down and each row from x0 to
// x1: a run of the fill on its first row (above the text drawn in it) between min_width and max_width long. The box
// is `height` high from the row above that one.
std::optional<Box> box_in(const Image& image, Rgb fill, int x0, int y0, int x1, int y1, int min_width, int max_width,
                          int height = 24) {
  for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y) {
    for (int x = x0; x < std::min(x1, image.width); ++x) {
      if (!near(image.at(x, y), fill, 1)) continue;
      int end = x;
      while (end + 1 < image.width && near(image.at(end + 1, y), fill, 1)) ++end;
      if (end - x + 1 >= min_width && end - x + 1 <= max_width) return Box{x, y - 1, end, y - 1 + height};
      x = end;
    }
  }
  return std::nullopt;
}

// The roll's colours in the dark theme: its grid, and a new note (velocity 100) selected, its inside at opacity
// 0.45 + 0.55 × 100 / 127 over the grid.
constexpr Rgb kRollBackground{28, 28, 28};
constexpr Rgb kWhiteKey{225, 225, 225};
constexpr Rgb kSelectedColour{250, 170, 60};
constexpr int kNewNoteAlpha = 225;

// The roll's keyboard at the tab's left edge (rows holding a run of at least 30 white-key pixels there) and the grid
// right of it.
struct SongRoll {
  int top = 0, bottom = 0, grid_left = 0;
};
std::optional<SongRoll> song_roll_in(const Image& image) {
  std::optional<SongRoll> roll;
  for (int y = kTabsTop; y < image.height - 150; ++y) {
    int run = 0;
    for (int x = kTabsLeft - 4; x < kTabsLeft + 100 && run < 30; ++x) {
      run = near(image.at(x, y), kWhiteKey, 2) ? run + 1 : 0;
      if (run < 30) continue;
      if (!roll) roll = SongRoll{y, y, x - 29 + 44};
      roll->bottom = y;
    }
  }
  return roll;
}

// The middle of an empty cell of the grid (between two of its lines, 8 pixels and more in the grid's colour, a few
// rows above and below too) in a white key's row near the roll's middle: where a click adds a note.
std::optional<std::pair<int, int>> empty_cell(const Image& image, const SongRoll& roll) {
  for (int y = (roll.top + roll.bottom) / 2; y < roll.bottom - 10; ++y) {
    if (!near(image.at(roll.grid_left - 30, y), kWhiteKey, 2) || !near(image.at(roll.grid_left - 30, y - 3), kWhiteKey, 2) ||
        !near(image.at(roll.grid_left - 30, y + 3), kWhiteKey, 2))
      continue;
    for (int x = roll.grid_left + 20; x + 8 < image.width - 40; ++x) {
      bool empty = true;
      for (int dx = 0; dx < 8 && empty; ++dx)
        for (int dy = -2; dy <= 2 && empty; ++dy) empty = near(image.at(x + dx, y + dy), kRollBackground, 2);
      if (empty) return std::pair{x + 4, y};
    }
  }
  return std::nullopt;
}

class SongViewsWindow : public Window {
 protected:
  // The tab scrolled to its end and the pointer moved off it; the bar operations' row of four buttons at the left
  // edge once it stands still: "Вставить пустые", "Удалить такты", "Очистить", "Копировать".
  // The picture they were found in, when asked for.
  std::vector<Box> bar_buttons(XDisplay::WindowId window, const std::string& name, Image* picture = nullptr) {
    x_->wheel(window, kScrollBarX, 400, 60);
    x_->move(window, 900, 20);
    std::vector<Box> found, last;
    const Image image = shot_when(window, name, [&](const Image& image) {
      last = found;
      found.clear();
      for (const auto& row : control_rows(image))
        if (row.size() == 4 && row[0].x0 <= kTabsLeft + 2) found = row;
      return found.size() == 4 && last.size() == 4 && found[0].y0 == last[0].y0;
    });
    if (picture != nullptr) *picture = image;
    return found;
  }

  // Clicks at (x, y) until the picture shows `ready`, at most three times; the last picture, kept under `name`.
  Image click_until(XDisplay::WindowId window, int x, int y, const std::string& name,
                    const std::function<bool(const Image&)>& ready, bool ctrl = false) {
    Image image;
    for (int tries = 0; tries < 3; ++tries) {
      x_->click(window, x, y, ctrl);
      image = shot_when(window, name, ready, 5s);
      if (ready(image)) break;
    }
    // The pointer off the window's controls only now: a frame reads where it stands, not where it was clicked.
    x_->move(window, 900, 20);
    return image;
  }

  // A value typed into a drag field: Ctrl+click makes it a text field, whose text is replaced; again while the
  // field's text does not change (the click not seen).
  void type_into(XDisplay::WindowId window, const Box& field, const std::string& text, const std::string& name) {
    const auto written = [&](const Image& image) { return letters_in(image, field); };
    const auto before = written(shot(window, name));
    for (int tries = 0; tries < 3; ++tries) {
      x_->click(window, field.cx(), field.cy(), true);
      x_->key("End");
      for (int i = 0; i < 8; ++i) x_->key("BackSpace");
      x_->type(text);
      x_->key("Return");
      const Image after = shot_when(window, name + "-typed", [&](const Image& image) { return written(image) != before; }, 5s);
      if (written(after) != before) break;
    }
  }

};

TEST_F(Window, SongRollShortcutsDeleteTheTracksNotesAsOneUndoStep) {
  KELVANE_REQUIRE_SONG_WINDOW();
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  shot(window, "song-sections");

  // The pointer away from every text field: Ctrl+A selects the notes, Delete removes them as one step.
  x_->focus(window);
  x_->key("a", true);
  x_->key("Delete");
  shot(window, "song-roll-deleted");
  EXPECT_TRUE(undo_song_step("удалить ноты"));
  shot(window, "song-roll-undone");
}

TEST_F(Window, SongRollNotesDeletedDuringPlaybackFallSilent) {
  KELVANE_REQUIRE_SONG_WINDOW();
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  const Box play = play_button(window);
  ASSERT_GT(play.x1, 0) << "no play button";
  x_->click(window, play.cx(), play.cy());
  const auto sounding = [](float level) { return level > 0.002f; };
  const float playing = level_until(*peer_, sounding);
  shot(window, "song-roll-playing");
  ASSERT_TRUE(sounding(playing)) << "the song is silent";

  // Every note of the roll's track (the one slot 1 plays) deleted: no note is left sounding while the song goes on.
  x_->focus(window);
  x_->key("a", true);
  x_->key("Delete");
  const auto silent = [&](float level) { return level < playing / 20.0f; };
  const float after = level_until(*peer_, silent);
  shot(window, "song-roll-deleted-playing");
  EXPECT_TRUE(silent(after)) << playing << " then " << after;

  // The song still plays: the notes back, they sound again.
  EXPECT_TRUE(undo_song_step("удалить ноты"));
  const float again = level_until(*peer_, sounding);
  shot(window, "song-roll-undone-playing");
  EXPECT_TRUE(sounding(again)) << "the notes put back are not heard";
}

TEST_F(SongViewsWindow, BarsDraggedOnATrackStripAreDeletedThenInsertedEmpty) {
  KELVANE_REQUIRE_SONG_WINDOW();
  KELVANE_REQUIRE(midicsv::available(), "needs midicsv");
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  const Read original = read_back(fixture("midi/WalkingBassMidiDB.mid"));
  ASSERT_FALSE(original.notes.empty());

  // The song roll above the bar operations, at the song's start.
  Image roll_before;
  ASSERT_EQ(bar_buttons(window, "views-bars-first", &roll_before).size(), 4u) << "no row of bar operations";

  // Track 1 (the fixture's notes, the selected track): a drag from its strip's left edge a few pixels on chooses the
  // first bars, as many as those pixels hold.
  x_->wheel(window, kScrollBarX, 400, -60);
  std::optional<Box> strip;
  shot_when(window, "views-strip", [&](const Image& image) { return (strip = selected_strip(image)).has_value(); });
  ASSERT_TRUE(strip) << "no outlined strip";
  const int y = strip->cy();
  x_->press(window, strip->x0 + 1, y);
  for (int x = strip->x0 + 2; x <= strip->x0 + 4; ++x) {
    std::this_thread::sleep_for(60ms);
    x_->move(window, x, y);
  }
  x_->release();
  shot(window, "views-strip-dragged");

  Image roll_after;
  auto buttons = bar_buttons(window, "views-bars", &roll_after);
  ASSERT_EQ(buttons.size(), 4u) << "no row of bar operations";
  // A drag is no click: the roll still shows the song's start.
  const auto roll_band = section_headers(roll_after);
  ASSERT_FALSE(roll_band.empty());
  int changed = 0;
  for (int y = kTabsTop; y < roll_band.front().y0 - 4; ++y)
    for (int x = kTabsLeft; x < kScrollBarX - 20; ++x) {
      const auto was = roll_before.at(x, y);
      changed += !near(roll_after.at(x, y), Rgb{was.r, was.g, was.b}, 8);
    }
  EXPECT_LT(changed, 200) << "the roll scrolled away after the drag";
  x_->click(window, buttons[1].cx(), buttons[1].cy());
  ASSERT_TRUE(kelvane_->wait_for("Удалено: такт", 10s)) << kelvane_->out();
  // The bars deleted, as the message names them: "такты 1–4" or "такт 1".
  const std::string out = kelvane_->out();
  std::smatch range;
  const std::string said = out.substr(out.rfind("Удалено: "));
  ASSERT_TRUE(std::regex_search(said, range, std::regex("такт(?:ы)? (\\d+)(?:–(\\d+))?")));
  const std::uint64_t first = std::stoull(range[1]);
  const std::uint64_t last = range[2].matched ? std::stoull(range[2]) : first;
  ASSERT_LE(last, 60u) << "the bars of the first pixels of a 1213-bar strip";
  // Every bar up to there is 4/4 at 480 per quarter.
  const std::uint64_t start = (first - 1) * 1920, end = last * 1920;
  shot(window, "views-bars-deleted");

  const auto deleted = dir_ / "deleted.mid";
  ASSERT_TRUE(save_song_as(window, deleted));
  const Read shorter = read_back(deleted);
  EXPECT_EQ(shorter.end, original.end - (end - start));
  EXPECT_EQ(shorter.notes, cut(original.notes, start, end));
  EXPECT_EQ(shorter.markers, cut(original.markers, start, end));

  // The same bars put back empty before the first of them: every later event where it was, none inside.
  buttons = bar_buttons(window, "views-bars-again");
  ASSERT_EQ(buttons.size(), 4u);
  x_->click(window, buttons[0].cx(), buttons[0].cy());
  ASSERT_TRUE(kelvane_->wait_for(fmt::format("Вставлено пустых тактов: {} перед тактом {}", last - first + 1, first), 10s))
      << kelvane_->out();
  const auto inserted = dir_ / "inserted.mid";
  ASSERT_TRUE(save_song_as(window, inserted));
  const Read spread_out = read_back(inserted);
  EXPECT_EQ(spread_out.end, original.end);
  EXPECT_EQ(spread_out.notes, spread(cut(original.notes, start, end), start, end - start));
  EXPECT_EQ(spread_out.markers, spread(cut(original.markers, start, end), start, end - start));

  // Both steps undone: the fixture's notes and markers again.
  EXPECT_TRUE(undo_song_step("вставить такты"));
  EXPECT_TRUE(undo_song_step("удалить такты"));
  const auto undone = dir_ / "undone.mid";
  ASSERT_TRUE(save_song_as(window, undone));
  const Read back = read_back(undone);
  EXPECT_EQ(back.notes, original.notes);
  EXPECT_EQ(back.markers, original.markers);
  EXPECT_EQ(back.end, original.end);
}

// The event list's columns: the left edges of the data 1 and data 2 cells (data 2 as wide as a note's two fields).
constexpr int kData1Column = 92 + 70 + 84;
constexpr int kData2Column = kData1Column + 180;
constexpr Rgb kFieldFill{16, 18, 26};

TEST_F(SongViewsWindow, AVelocityAndAProgramEditedInTheEventListAreSaved) {
  KELVANE_REQUIRE_SONG_WINDOW();
  KELVANE_REQUIRE(midicsv::available(), "needs midicsv");
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  const Read original = read_back(fixture("midi/WalkingBassMidiDB.mid"));
  ASSERT_FALSE(original.notes.empty());

  // "Список событий", the header above "Операции с тактами" at the tab's end, opened: its filter row below it.
  x_->focus(window);
  bar_buttons(window, "views-events-closed");
  std::vector<Box> headers;
  shot_when(window, "views-events-closed", [&](const Image& image) { return (headers = section_headers(image)).size() >= 2; });
  ASSERT_GE(headers.size(), 2u) << "no section headers";
  const Box events = headers[headers.size() - 2];
  std::optional<Box> notes_box;
  click_until(window, events.x0 + 200, events.cy(), "views-events-open", [&](const Image& image) {
    return (notes_box = box_in(image, kFieldFill, kTabsLeft, events.y1, image.width, events.y1 + 40, 18, 28)).has_value();
  });
  ASSERT_TRUE(notes_box) << "no \"ноты\" box under the header";

  // A field of the list's first row in a column: 18 high, as wide as given.
  const auto list_field = [&](const Image& image, int column, int min_width, int max_width) {
    return box_in(image, kFieldFill, kTabsLeft + column, notes_box->y1, kTabsLeft + column + 8, notes_box->y1 + 120,
                  min_width, max_width, 18);
  };

  // The notes shown: the first note's velocity typed as 100 into its field, a text field while Ctrl+clicked.
  std::optional<Box> velocity;
  click_until(window, notes_box->cx(), notes_box->cy(), "views-events-notes",
              [&](const Image& image) { return (velocity = list_field(image, kData2Column, 40, 56)).has_value(); });
  ASSERT_TRUE(velocity) << "no velocity field in the list";
  type_into(window, *velocity, "100", "views-events-velocity");

  // The notes hidden again; a Program event (the third kind of the new-event list) added at the song's start.
  std::optional<Box> kind;
  click_until(window, notes_box->cx(), notes_box->cy(), "views-events-none", [&](const Image& image) {
    kind = box_in(image, kFieldFill, kTabsLeft, notes_box->y1 + 30, image.width, notes_box->y1 + 120, 70, 110);
    return kind.has_value();
  });
  ASSERT_TRUE(kind) << "no kind list in the new-event row";
  // With Program chosen the controller's number field right of the list is gone.
  const auto cc_field = [&](const Image& image) {
    return box_in(image, kFieldFill, kind->x1 + 20, kind->y0 - 4, kind->x1 + 120, kind->y0 + 4, 40, 56);
  };
  // The list opened, its current kind lit, and the row two below it clicked; the list opened again when a busy
  // frame let the click go by.
  std::optional<Box> add;
  bool chosen = false;
  const auto program_shown = [&](const Image& image) {
    add = box_in(image, kControlFill, kind->x1 + 30, kind->y0 - 4, image.width, kind->y0 + 4, 60, 400);
    return !cc_field(image) && add.has_value();
  };
  for (int tries = 0; tries < 4 && !chosen; ++tries) {
    // A choice drawn late is not chosen again.
    if (tries > 0 && program_shown(shot(window, "views-events-program-late"))) break;
    std::vector<int> lit;
    click_until(window, kind->cx(), kind->cy(), "views-events-kinds", [&](const Image& image) {
      lit.clear();
      for (int y = kind->y1 + 1; y < kind->y1 + 140; ++y)
        if (near(image.at(kind->cx(), y), kAccent, 12)) lit.push_back(y);
      return !lit.empty();
    });
    ASSERT_FALSE(lit.empty()) << "the list's current kind is not lit";
    x_->click(window, kind->cx(), (lit.front() + lit.back()) / 2 + 2 * (lit.back() - lit.front() + 1));
    chosen = program_shown(shot_when(window, "views-events-program", program_shown, 5s));
    x_->move(window, 900, 20);
  }
  ASSERT_TRUE(chosen || program_shown(shot(window, "views-events-program-late"))) << "Program not chosen in the list";
  ASSERT_TRUE(add) << "no add button";
  // The event's row: its program field in the data 1 column, typed as 25.
  std::optional<Box> program;
  click_until(window, add->cx(), add->cy(), "views-events-added",
              [&](const Image& image) { return (program = list_field(image, kData1Column, 150, 180)).has_value(); });
  ASSERT_TRUE(program) << "no program field in the list";
  type_into(window, *program, "25", "views-events-program-field");

  // Read back: the first note at velocity 100, program 25 (24 on the wire) at the start on channel 1.
  const auto edited = dir_ / "edited.mid";
  ASSERT_TRUE(save_song_as(window, edited));
  const Read saved = read_back(edited);
  EXPECT_EQ(saved.first_velocity, 100);
  EXPECT_EQ(saved.programs, (std::vector<Mark>{{0, "channel 1, program 24"}}));
  EXPECT_EQ(saved.notes, original.notes) << "the notes' ticks and keys";
  EXPECT_EQ(saved.markers, original.markers);

  // "×" takes the Program event out: the velocity stays, no program change is saved. The save scrolled the tab to
  // its top: back to the end, where the row was.
  bar_buttons(window, "views-events-back");
  shot_when(window, "views-events-back", [&](const Image& image) {
    return (program = box_in(image, kFieldFill, kTabsLeft + kData1Column, kTabsTop, kTabsLeft + kData1Column + 8,
                             image.height, 150, 180, 18)).has_value();
  });
  ASSERT_TRUE(program) << "the program's row is gone";
  // Its "×": the small button right of the data 2 cell.
  const auto cross = box_in(shot(window, "views-events-row"), kControlFill, kTabsLeft + kData2Column, program->y0 - 2,
                            kTabsLeft + kData2Column + 300, program->y1 + 2, 12, 30);
  ASSERT_TRUE(cross) << "no \"×\" in the program's row";
  click_until(window, cross->cx(), program->cy(), "views-events-removed", [&](const Image& image) {
    return !box_in(image, kFieldFill, kTabsLeft + kData1Column, program->y0, kTabsLeft + kData1Column + 8,
                   program->y1, 150, 180, 18);
  });
  const auto removed = dir_ / "removed.mid";
  ASSERT_TRUE(save_song_as(window, removed));
  const Read left = read_back(removed);
  EXPECT_TRUE(left.programs.empty());
  EXPECT_EQ(left.first_velocity, 100);

  // Each change was one step.
  EXPECT_TRUE(undo_song_step("удалить событие"));
  EXPECT_TRUE(undo_song_step("программа"));
  EXPECT_TRUE(undo_song_step("новое событие"));
  EXPECT_TRUE(undo_song_step("velocity"));
}

// The chord strip's background and rows (from its top), and its bar width at the first scale.
constexpr Rgb kStripBackground{22, 25, 37};
constexpr int kRuler = 16, kSectionRow = kRuler + 11, kChordRow = kRuler + 22 + 2 + 11;
constexpr int kChordBar = 90;

TEST_F(SongViewsWindow, AChordSetOnANewSongRendersTheAccompanimentAndUndoesBackToTheNewSong) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  KELVANE_REQUIRE(midicsv::available(), "needs midicsv");
  const auto style = reopened_style();
  const auto window = start({"gui", "--config", project(peer_->name()).string(), "--tab", "song"});
  ASSERT_TRUE(kelvane_->wait_for("Стиль " + style.string() + " открыт", 10s)) << kelvane_->out();
  x_->focus(window);
  const auto row = song_file_row(window, "views-chords-empty", 2);
  ASSERT_FALSE(row.empty()) << "no file row";
  x_->click(window, row[0].cx(), row[0].cy());
  ASSERT_TRUE(kelvane_->wait_for("Новая песня", 10s)) << kelvane_->out();
  const auto fresh = dir_ / "new.mid";
  ASSERT_TRUE(save_song_as(window, fresh));

  // Down to "Аккордовая дорожка", the first section header, in the upper part of the tab.
  std::optional<Box> header;
  for (int step = 0; step < 40 && !header; ++step) {
    x_->wheel(window, kScrollBarX, 400, 2);
    x_->move(window, 900, 20);
    shot_when(window, "views-chords-header", [&](const Image& image) {
      const auto bands = section_headers(image);
      if (!bands.empty() && bands[0].y0 < 300) header = bands[0];
      return header.has_value();
    }, 1s);
  }
  ASSERT_TRUE(header) << "no chord track section";
  // Its add row: "+ Аккорд", then "+ Секция" right of the section list; the strip below them.
  std::optional<Box> add_chord, add_section;
  std::optional<int> strip_top;
  shot_when(window, "views-chords-section", [&](const Image& image) {
    add_chord = box_in(image, kControlFill, kTabsLeft, header->y1 + 30, image.width, header->y1 + 90, 60, 140);
    if (add_chord)
      add_section = box_in(image, kControlFill, add_chord->x1 + 60, add_chord->y0 - 2, image.width, add_chord->y0 + 4, 60, 140);
    // The rows' background begins below the ruler.
    for (int y = add_chord ? add_chord->y1 : image.height; y < image.height && !strip_top; ++y)
      if (near(image.at(kTabsLeft + 60, y), kStripBackground, 0)) strip_top = y - kRuler;
    return add_section && strip_top;
  });
  ASSERT_TRUE(add_section) << "no add row";
  ASSERT_TRUE(strip_top) << "no chord strip";

  // A section (Main A) and a chord (C) at the song's start, each rendering the accompaniment; the chord's box
  // dragged from bar 1 to bar 3.
  const std::string rendered = "Аккомпанемент (дорожки 9–16) пересчитан: такты ";
  const auto count_rendered = [&] {
    const std::string out = kelvane_->out();
    std::size_t n = 0;
    for (auto at = out.find(rendered); at != std::string::npos; at = out.find(rendered, at + 1)) ++n;
    return n;
  };
  x_->click(window, add_section->cx(), add_section->cy());
  ASSERT_TRUE(kelvane_->wait_for(rendered, 20s)) << kelvane_->out();
  x_->click(window, add_chord->cx(), add_chord->cy());
  for (int i = 0; i < 200 && count_rendered() < 2; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(count_rendered(), 2u) << kelvane_->out();
  const int origin = kTabsLeft + 2, chord_y = *strip_top + kChordRow;
  // The drag goes on once a frame has drawn its line a beat on (the button seen going down on the box: pressed
  // again otherwise), and ends once one has drawn it in bar 3.
  constexpr Rgb kDragLine{120, 220, 255};
  const auto drag_line = [&](const Image& image, int from) {
    const auto xs = xs_of(image, kDragLine, from, chord_y - 11, origin + 4 * kChordBar, chord_y + 11, 20);
    return xs.empty() ? -1 : xs.front();
  };
  bool dragging = false;
  for (int tries = 0; tries < 3 && !dragging; ++tries) {
    if (tries > 0) x_->release();
    x_->press(window, origin + 8, chord_y);
    x_->move(window, origin + 8 + kChordBar / 8, chord_y);
    x_->move(window, origin + 8 + kChordBar / 4, chord_y);
    dragging = drag_line(shot_when(window, "views-chords-pressed", [&](const Image& image) { return drag_line(image, origin + 12) >= 0; }, 5s),
                         origin + 12) >= 0;
  }
  ASSERT_TRUE(dragging) << "the chord's box does not follow the pointer";
  for (int step = 1; step <= 10; ++step) x_->move(window, origin + 8 + step * 2 * kChordBar / 10, chord_y);
  shot_when(window, "views-chords-dragged", [&](const Image& image) { return drag_line(image, origin + 12) >= origin + 2 * kChordBar - 2; });
  x_->release();
  for (int i = 0; i < 200 && count_rendered() < 3; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(count_rendered(), 3u) << kelvane_->out();
  x_->move(window, 900, 20);
  // Seen, once a frame has drawn the move (a busy machine draws it frames after the release): the section's block
  // over bar 1 and the chord's box in bar 3, not in bar 1.
  const auto outlined = [&](const Image& image, int x0, int x1, int y) {
    return !xs_of(image, Rgb{230, 190, 80}, x0, y - 11, x1, y + 11, 30).empty();
  };
  const Image moved = shot_when(window, "views-chords-moved", [&](const Image& image) {
    return outlined(image, origin + 2 * kChordBar, origin + 3 * kChordBar, chord_y);
  });
  EXPECT_TRUE(outlined(moved, origin + 2 * kChordBar, origin + 3 * kChordBar, chord_y)) << "no chord box in bar 3";
  EXPECT_FALSE(outlined(moved, origin, origin + kChordBar - 4, chord_y)) << "a chord box left in bar 1";
  EXPECT_FALSE(near(moved.at(origin + 40, *strip_top + kSectionRow), kStripBackground, 2)) << "no section block";

  // Read back: the section's marker at the start, the chord C in bar 3, the accompaniment on channels 9-16.
  const auto saved = dir_ / "chords.mid";
  ASSERT_TRUE(save_song_as(window, saved));
  const auto text = midicsv::run(saved);
  ASSERT_TRUE(text);
  const auto events = midicsv::events(midicsv::parse(*text));
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const midicsv::Event& e) {
    return e.status == 0xFF && e.meta_type == 0x06 && e.tick == 0 && std::string(e.data.begin(), e.data.end()) == "Main A";
  })) << "no section mark at the start";
  std::vector<std::uint64_t> chords;
  for (const midicsv::Event& e : events)
    if (e.status == 0xFF && e.meta_type == 0x7F && e.data.size() >= 5 && e.data[0] == 0x43 && e.data[1] == 0x7B &&
        e.data[2] == 0x01) {
      chords.push_back(e.tick);
      EXPECT_EQ(e.data[3], 0x31) << "not C";
      EXPECT_EQ(e.data[4], 0) << "not major";
    }
  ASSERT_EQ(chords.size(), 1u);
  EXPECT_GE(chords[0], 2u * 1920);
  EXPECT_LT(chords[0], 3u * 1920);
  std::set<int> channels;
  for (const midicsv::Event& e : events)
    if ((e.status & 0xF0) == 0x90 && e.data2 > 0) channels.insert(e.status & 0x0F);
  ASSERT_FALSE(channels.empty()) << "no accompaniment";
  EXPECT_GE(*channels.begin(), 8) << "a note outside tracks 9-16";

  // Every step undone: the new song again, byte for byte.
  EXPECT_TRUE(undo_song_step("сдвинуть аккорд"));
  EXPECT_TRUE(undo_song_step("аккорд"));
  EXPECT_TRUE(undo_song_step("секция"));
  const auto undone = dir_ / "undone.mid";
  ASSERT_TRUE(save_song_as(window, undone));
  const auto bytes = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(bytes(undone), bytes(fresh));
}

// The tracks table's pan knobs: the right one of two knob discs side by side (the volume's and the pan's), seen so in
// two rows of the table; the x of its middle.
std::optional<int> pan_column(const Image& image) {
  std::map<int, int> seen;  // the right disc's middle, and the line it was first seen on
  for (int y = kTabsTop; y < image.height - 150; ++y) {
    const auto discs = discs_on(image, y, kTabsLeft);
    for (std::size_t i = 0; i + 1 < discs.size(); ++i) {
      const int x = discs[i + 1].cx();
      if (x - discs[i].cx() < 50 || x - discs[i].cx() > 60) continue;
      for (const auto& [seen_x, seen_y] : seen)
        if (std::abs(seen_x - x) <= 2 && y - seen_y >= 30) return seen_x;
      seen.emplace(x, y);
    }
  }
  return std::nullopt;
}

// Whether a knob's disc lies about a point: a run of its fill across x on a line within 24 rows of y.
bool knob_near(const Image& image, int x, int y) {
  for (int line = std::max(y - 24, 0); line <= std::min(y + 24, image.height - 1); ++line)
    for (const Box& disc : discs_on(image, line, x - 40))
      if (disc.x0 <= x && disc.x1 >= x) return true;
  return false;
}

// The wheel turned over the tracks table's pan column, the pointer held still, scrolls the tab from its top to its
// end and back past every knob the scrolling brings under the pointer: the knobs keep their values and the song is not
// edited.
TEST_F(SongViewsWindow, TheWheelScrollingTheTabPassesTheKnobsUnderThePointer) {
  KELVANE_REQUIRE_SONG_WINDOW();
  KELVANE_REQUIRE(midicsv::available(), "needs midicsv");
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  x_->focus(window);

  // The knobs' values saved under another name: the file row names that file, without the mark of an edit.
  const auto saved = dir_ / "before.mid";
  ASSERT_TRUE(save_song_as(window, saved));
  const auto file_row = [&](const std::string& name) {
    const auto row = song_file_row(window, name, 4);
    x_->move(window, 900, 20);
    std::vector<Image::Pixel> band, last;
    if (row.empty()) return band;
    shot_when(window, name, [&](const Image& image) {
      last = std::move(band);
      band.clear();
      for (int y = row[0].y0; y <= row[0].y1; ++y)
        for (int x = kTabsLeft; x < kScrollBarX - 10; ++x) band.push_back(image.at(x, y));
      return band == last;
    });
    return band;
  };
  const auto row_saved = file_row("views-knobs-saved");
  ASSERT_FALSE(row_saved.empty()) << "no file row";

  // The pan knobs' column, found with the tab scrolled over its scroll bar until the tracks table shows.
  std::optional<int> pan;
  Image page = shot(window, "views-knobs-column");
  for (int notch = 0; notch < 60 && !(pan = pan_column(page)); ++notch) {
    x_->wheel(window, kScrollBarX, 400, 1);
    x_->move(window, 900, 20);
    const Image before = page;
    page = shot_when(window, "views-knobs-column", [&](const Image& image) { return image.rgb != before.rgb; }, 5s);
  }
  ASSERT_TRUE(pan) << "no pan knobs";

  // The tab at its end: the row of bar operations at its left edge; at its top: the file row.
  const auto at_end = [](const Image& image) {
    const auto rows = control_rows(image);
    return std::any_of(rows.begin(), rows.end(),
                       [](const std::vector<Box>& row) { return row.size() == 4 && row[0].x0 <= kTabsLeft + 2; });
  };
  const auto at_top = [](const Image& image) {
    const auto first = control_at(image, kControlFill, kTabsLeft, kTabsTop);
    return first && first->y0 < kTabsTop + 10;
  };
  struct Case {
    int from;  // notches over the scroll bar to the start
    int notches;
    const char* name;
    std::function<bool(const Image&)> arrived;
  };
  for (const Case& c : {Case{-60, 60, "views-knobs-down", at_end}, Case{60, -60, "views-knobs-up", at_top}}) {
    SCOPED_TRACE(c.name);
    x_->wheel(window, kScrollBarX, 400, c.from);
    x_->move(window, 900, 20);
    const Image start = shot_when_tab_still(window, std::string(c.name) + "-start");
    // The pointer in the pan column, low in the tab where no knob is: the gesture begins on the tab, not on a knob.
    std::optional<int> y;
    for (int at = start.height - 200; at > kTabsTop + 40 && !y; at -= 20)
      if (!knob_near(start, *pan, at)) y = at;
    ASSERT_TRUE(y) << "no place without a knob";
    x_->wheel(window, *pan, *y, c.notches);
    const Image after = shot_when(window, c.name, c.arrived);
    EXPECT_TRUE(c.arrived(after)) << "the tab stopped on the way";
    x_->move(window, 900, 20);
  }

  // Not edited: the file row as after the save, and the knobs' values as saved.
  EXPECT_TRUE(file_row("views-knobs-row") == row_saved) << "the song is marked as edited";
  const auto again = dir_ / "after.mid";
  ASSERT_TRUE(save_song_as(window, again));
  EXPECT_EQ(read_back(again).mixer, read_back(saved).mixer);
}

// A click in an empty place of the roll adds a note there as one undo step; it sounds for a moment through slot 1 and
// stops by itself, and the save holds it beside every note the song had.
TEST_F(SongViewsWindow, TheWheelOverTheRollAtItsEndScrollsThePageOn) {
  KELVANE_REQUIRE_SONG_WINDOW();
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  x_->focus(window);

  // The roll in view (its keyboard 200 rows or more), scrolled to from the tab's top or end over the tab's scroll
  // bar, the pointer off the roll.
  const auto roll_in_view = [&](int from, const std::string& name) {
    x_->wheel(window, kScrollBarX, 400, from);
    x_->move(window, 900, 20);
    std::optional<SongRoll> roll;
    Image page = shot(window, name);
    for (int notch = 0; notch < 60; ++notch) {
      roll = song_roll_in(page);
      if (roll && roll->bottom - roll->top >= 200) break;
      x_->wheel(window, kScrollBarX, 400, from > 0 ? -1 : 1);
      const Image before = page;
      page = shot_when(window, name, [&](const Image& image) { return image.rgb != before.rgb; }, 5s);
    }
    return roll && roll->bottom - roll->top >= 200 ? roll : std::nullopt;
  };

  // Turned over the roll's grid, the wheel scrolls its keys to their end and then the page on: the roll leaves its
  // place on the page, downwards from the tab's top and upwards from its end.
  struct Case {
    int from, notches;
    const char* name;
  };
  for (const Case& c : {Case{-100, 30, "views-wheel-down"}, Case{100, -30, "views-wheel-up"}}) {
    SCOPED_TRACE(c.name);
    const auto roll = roll_in_view(c.from, c.name);
    ASSERT_TRUE(roll) << "the roll does not show";
    x_->wheel(window, roll->grid_left + 200, (roll->top + roll->bottom) / 2, c.notches);
    x_->move(window, 900, 20);
    const Image after = shot_when_tab_still(window, std::string(c.name) + "-after");
    const auto moved = song_roll_in(after);
    // Down: the roll's top goes up the page (or out of view); up: its bottom goes down.
    if (moved && c.notches > 0) {
      EXPECT_LT(moved->top, roll->top - 200) << "the page stopped with the roll under the pointer";
    }
    if (moved && c.notches < 0) {
      EXPECT_GT(moved->bottom, roll->bottom + 200) << "the page stopped with the roll under the pointer";
    }
  }
}

TEST_F(SongViewsWindow, ANoteClickedIntoTheRollSoundsBrieflyAndIsSaved) {
  KELVANE_REQUIRE_SONG_WINDOW();
  KELVANE_REQUIRE(midicsv::available(), "needs midicsv");
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  const Read original = read_back(fixture("midi/WalkingBassMidiDB.mid"));
  ASSERT_FALSE(original.notes.empty());

  // The tab scrolled a notch at a time until the roll's keyboard shows 200 rows or more, the pointer off the roll.
  x_->focus(window);
  x_->move(window, 900, 20);
  std::optional<SongRoll> roll;
  Image page = shot(window, "views-roll");
  for (int notch = 0; notch < 60; ++notch) {
    roll = song_roll_in(page);
    if (roll && roll->bottom - roll->top >= 200) break;
    x_->wheel(window, kScrollBarX, 400, 1);
    const Image before = page;
    page = shot_when(window, "views-roll", [&](const Image& image) { return image.rgb != before.rgb; }, 5s);
  }
  roll = song_roll_in(page);
  ASSERT_TRUE(roll && roll->bottom - roll->top >= 200) << "the roll does not show";
  const auto point = empty_cell(page, *roll);
  ASSERT_TRUE(point) << "no empty cell in the roll";
  const auto [x, y] = *point;

  // The note drawn selected where it was clicked; the recording from the click on holds its audition, then silence.
  peer_->restart_recording();
  const auto new_note = [&](const Image& image) {
    return near(image.at(x, y), over(kSelectedColour, kNewNoteAlpha, kRollBackground), 8);
  };
  bool shown = false;
  for (int tries = 0; tries < 3 && !shown; ++tries) {
    x_->click(window, x, y);
    shown = new_note(shot_when(window, "views-roll-added", new_note, 5s));
  }
  x_->move(window, 900, 20);
  ASSERT_TRUE(shown) << "no note drawn where the roll was clicked";
  std::this_thread::sleep_for(1500ms);  // the audition's 350 ms and the silence after it, recorded
  const std::vector<float> recorded = peer_->recorded(0);
  constexpr std::size_t kWindow = 960;  // 20 ms
  ASSERT_GT(recorded.size(), 20 * kWindow);
  float loudest = 0.0f;
  for (std::size_t at = 0; at + kWindow <= recorded.size(); at += kWindow / 4)
    loudest = std::max(loudest, rms(std::vector<float>(recorded.begin() + at, recorded.begin() + at + kWindow)));
  const float tail = rms(std::vector<float>(recorded.end() - 15 * kWindow, recorded.end()));
  EXPECT_GT(loudest, 0.002f) << "the new note is not heard";
  EXPECT_LT(tail, loudest / 10.0f) << "the new note does not stop by itself";

  // Saved: every note of the song and one more.
  const auto saved_path = dir_ / "added.mid";
  ASSERT_TRUE(save_song_as(window, saved_path));
  const Read saved = read_back(saved_path);
  ASSERT_EQ(saved.notes.size(), original.notes.size() + 1);
  std::vector<Mark> left;
  std::set_difference(saved.notes.begin(), saved.notes.end(), original.notes.begin(), original.notes.end(),
                      std::back_inserter(left));
  EXPECT_EQ(left.size(), 1u) << "the song's own notes are not all kept";

  // One Ctrl+Z takes it back.
  EXPECT_TRUE(undo_song_step("новая нота"));
  const auto undone_path = dir_ / "undone.mid";
  ASSERT_TRUE(save_song_as(window, undone_path));
  EXPECT_EQ(read_back(undone_path).notes, original.notes);
}

}  // namespace
}  // namespace kelvane::testing
