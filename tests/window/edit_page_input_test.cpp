// The Styles tab's edit page played from outside: the voice bar's picker and a mixer knob heard at the MIDI output
// the bass part is bound to, a JACK MIDI client listening there; a chord, a tie, a rest and a step back entered from
// that client's keys and its learned controller, saved, then undone in one step.

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "midi/tests/jack_midi_client.h"
#include "tests/window/edit_page_fixture.h"
#include "tests/window/midi_received.h"

namespace kelvane::testing {
namespace {

using midi::testing::JackMidiClient;
using Bytes = std::vector<std::uint8_t>;

// The step toggle's text while off, and the cursor's.
constexpr Rgb kStepBlue{63, 176, 224};

// "styles.json" members binding the bass part (channel 11) to the MIDI output on its own channel, the other parts
// to slot 1.
std::string bass_on_midi_output(const std::string& port) {
  std::string bindings;
  for (int part = 0; part < 8; ++part)
    bindings += fmt::format(R"({}{{"slot": {}, "channel": {}}})", part > 0 ? ", " : "", part == 2 ? 100 : 1, 9 + part);
  return fmt::format(R"("midi_out": {{"port": "{}"}}, "bindings": [{}])", port, bindings);
}

bool holds(const std::vector<midi::testing::Arrived>& arrived, const Bytes& message) {
  return std::any_of(arrived.begin(), arrived.end(), [&](const auto& a) { return a.bytes == message; });
}

// Bank select and program change of a voice (program 1-128) on a MIDI channel (1-16), in the order they are sent.
std::vector<Bytes> voice_messages(int channel, std::uint8_t msb, std::uint8_t lsb, std::uint8_t program) {
  const auto c = std::uint8_t(channel - 1);
  const auto control = std::uint8_t(0xB0 | c), change = std::uint8_t(0xC0 | c);
  return {{control, 0x00, msb}, {control, 0x20, lsb}, {change, std::uint8_t(program - 1)}};
}

// Whether the messages arrived in this order (others may come between).
bool in_order(const std::vector<midi::testing::Arrived>& arrived, const std::vector<Bytes>& messages) {
  auto at = arrived.begin();
  for (const auto& message : messages) {
    at = std::find_if(at, arrived.end(), [&](const auto& a) { return a.bytes == message; });
    if (at == arrived.end()) return false;
    ++at;
  }
  return true;
}

// What the listener receives until `done` holds of it, `act` done first. A busy server that missed cycles meanwhile
// (the listener counts them) may have lost the messages: `again` then sends them anew, three times at most.
std::vector<midi::testing::Arrived> received_after(
    JackMidiClient& listener, const std::function<void()>& act, const std::function<void()>& again,
    const std::function<bool(const std::vector<midi::testing::Arrived>&)>& done) {
  unsigned missed = listener.xruns();
  act();
  for (int tries = 0;; ++tries) {
    auto arrived = received_until(listener, done);
    if (done(arrived) || tries == 3 || listener.xruns() == missed) return arrived;
    missed = listener.xruns();
    again();
  }
}

// The voice list's search field (320 wide) just below the picker, while its list is open.
std::vector<Box> search_field(const Image& image, const Box& picker) {
  auto fields = fields_in(image, picker.y1 + 1, picker.y1 + 40);
  std::erase_if(fields, [&](const Box& f) { return f.x1 - f.x0 < 250 || std::abs(f.x0 - picker.x0) > 30; });
  return fields;
}

// A knob of the mixer bar: its disc's centre, where its value is written.
struct Knob {
  int cx = 0, cy = 0;
  Box value() const { return {cx - 12, cy - 7, cx + 12, cy + 7}; }
};

// The mixer bar's first knob ("Громк.") below the voice bar: the first of the discs met on a line crossing five or
// more (a knob's pointer and value split some lines of the others); its centre halfway down its left part, left of
// its value.
std::optional<Knob> volume_knob(const Image& page, int below) {
  for (int y = below; y < page.height - 60; ++y) {
    const auto discs = discs_on(page, y, kTabLeft);
    if (discs.size() < 5) continue;
    const int cx = discs[0].cx(), x = cx - 11;
    if (!near(page.at(x, y), kFieldFill, 1)) continue;
    int top = y, bottom = y;
    while (top > 0 && near(page.at(x, top - 1), kFieldFill, 1)) --top;
    while (bottom + 1 < page.height && near(page.at(x, bottom + 1), kFieldFill, 1)) ++bottom;
    if (bottom - top < 8) continue;
    return Knob{cx, (top + bottom) / 2};
  }
  return std::nullopt;
}

// Where the step bar is: its toggle (found by its blue text while off) and the band right of it where the cursor
// is written in blue.
struct StepBar {
  Box toggle;
  // The cursor's blue pixels in the toggle's band, right of the toggle.
  std::vector<bool> cursor(const Image& image) const {
    std::vector<bool> blue;
    for (int y = toggle.y0; y <= toggle.y1; ++y)
      for (int x = toggle.x1 + 2; x < image.width - 30; ++x) blue.push_back(near(image.at(x, y), kStepBlue, 40));
    return blue;
  }
  bool on(const Image& image) const { return !near(image.at(toggle.x0 + 4, toggle.cy()), kControlFill, 1); }
};

std::optional<StepBar> step_bar_in(const Image& page, int below) {
  const auto text = [&]() -> std::optional<std::pair<int, int>> {
    for (int y = below; y < page.height - 250; ++y)
      for (int x = kTabLeft; x < page.width / 2; ++x)
        if (near(page.at(x, y), kStepBlue, 6)) return std::pair{x, y};
    return std::nullopt;
  }();
  if (!text) return std::nullopt;
  // The button around the text: its fill left of the text, its top edge a few rows above.
  const auto button = control_at(page, kControlFill, kTabLeft, text->second - 20);
  if (!button || button->x0 > text->first || button->x1 < text->first || button->y1 < text->second) return std::nullopt;
  return StepBar{*button};
}

// The step panel's actions row below the toggle: "Пауза" (84 wide, its fill a little less), its Learn, "Лига", its
// Learn, "← Удалить", its Learn.
std::vector<Box> step_actions(const Image& page, const StepBar& bar) {
  for (int y = bar.toggle.y1 + 4; y < page.height - 100; ++y) {
    const auto first = control_at(page, kControlFill, kTabLeft, y);
    if (!first || first->y0 > bar.toggle.y1 + 150) return {};
    if (std::abs(first->x1 - first->x0 + 1 - 82) <= 4)
      return controls_in_band(page, kControlFill, first->y0 - 2, first->y0 + 3);
    y = first->y1;
  }
  return {};
}

TEST_F(EditPageWindow, TheVoicePickerAndAMixerKnobReachTheBoundMidiOutput) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  auto listener = JackMidiClient::open("kvwinvoice");
  ASSERT_TRUE(listener);
  const auto window = open_edit_page(std::nullopt, bass_on_midi_output(listener->input_port()));
  ASSERT_TRUE(window);
  ASSERT_TRUE(listener->wait_input_connected(true)) << "the MIDI output did not open the listener's port";
  ASSERT_TRUE(make_new_style(*window, "Voice"));
  ASSERT_TRUE(choose_bass(*window, "edit-page-voice-channels"));
  const Image page = page_top(*window, "edit-page-voice", 3);
  const auto bass = channel_button(page, 2);
  ASSERT_TRUE(bass);
  const auto picker = control_at(page, kControlFill, kTabLeft, bass->y1 + 4);
  ASSERT_TRUE(picker && picker->x1 - picker->x0 >= 230) << "no voice picker below the channel row";

  // Its list opens below it with the search field; "piano" typed there, Down picks the first voice it shows, the
  // grand piano (XG category "Piano"), and a second Down the next, its KSP variation (bank LSB 1).
  (void)listener->take();
  x_->click(*window, picker->cx(), picker->cy());
  std::vector<Box> search;
  const Image open = shot_when(*window, "edit-page-voice-list", [&](const Image& shot) {
    search = search_field(shot, *picker);
    return !search.empty();
  });
  ASSERT_FALSE(search.empty()) << "no search field below the picker";
  x_->type("piano");
  const auto empty_search = letters_in(open, search[0]);
  shot_when(*window, "edit-page-voice-piano", [&](const Image& shot) { return letters_in(shot, search[0]) != empty_search; });
  // A key moves the highlight once a frame has shown the voice before it in the picker.
  const auto caption = [&](const Image& shot) { return letters_in(shot, *picker); };
  const auto key_shown = [&](const std::string& key, const std::string& name) {
    const auto before = caption(shot(*window, name + "-before"));
    x_->key(key);
    shot_when(*window, name, [&](const Image& shot) { return caption(shot) != before; });
  };
  const auto grand = voice_messages(11, 0, 0, 1);
  auto arrived = received_after(
      *listener, [&] { x_->key("Down"); }, [&] {
        key_shown("Down", "edit-page-voice-again");
        key_shown("Up", "edit-page-voice-back");
      },
      [&](const auto& a) { return in_order(a, grand); });
  shot(*window, "edit-page-voice-picked");
  EXPECT_TRUE(in_order(arrived, grand)) << "no bank select and program change of the grand piano on channel 11"
                                        << listener->missed();
  const auto ksp = voice_messages(11, 0, 1, 1);
  arrived = received_after(
      *listener, [&] { key_shown("Down", "edit-page-voice-next"); },
      [&] {
        key_shown("Up", "edit-page-voice-back");
        key_shown("Down", "edit-page-voice-next");
      },
      [&](const auto& a) { return in_order(a, ksp); });
  EXPECT_TRUE(in_order(arrived, ksp)) << "the next voice not sent" << listener->missed();
  // Escape closes the list; the pointer leaves the picker, whose hover text would lie over the knobs.
  x_->key("Escape");
  x_->move(*window, kScrollBarX, 400);
  std::optional<Knob> knob;
  const Image mixer = shot_when(*window, "edit-page-mixer", [&](const Image& shot) {
    knob = volume_knob(shot, picker->y1 + 4);
    return search_field(shot, *picker).empty() && knob;
  });

  // The volume knob, 100 in a new style, dragged 20 px up: 14 more, written in the knob and sent as CC 7.
  ASSERT_TRUE(knob) << "no mixer knobs below the voice bar";
  const auto at_100 = letters_in(mixer, knob->value());
  (void)listener->take();
  x_->press(*window, knob->cx, knob->cy + 10);
  // The disc takes the active fill once a frame has seen the press: only then may the pointer move.
  const Image pressed = shot_when(*window, "edit-page-mixer-pressed", [&](const Image& shot) {
    return near(shot.at(knob->cx - 9, knob->cy - 4), kControlFill, 1);
  });
  ASSERT_TRUE(near(pressed.at(knob->cx - 9, knob->cy - 4), kControlFill, 1)) << "the knob did not take the press";
  x_->move(*window, knob->cx, knob->cy - 10);
  const Image turned = shot_when(*window, "edit-page-mixer-turned", [&](const Image& shot) {
    return letters_in(shot, knob->value()) != at_100;
  });
  EXPECT_NE(letters_in(turned, knob->value()), at_100) << "the knob shows no new value";
  // Sent again, when lost, with a notch of the wheel down and one up.
  const auto value = [&](const Image& shot) { return letters_in(shot, knob->value()); };
  const auto notch = [&](int notches, const std::string& name) {
    const auto before = value(shot(*window, name + "-before"));
    x_->wheel(*window, knob->cx, knob->cy, notches);
    shot_when(*window, name, [&](const Image& shot) { return value(shot) != before; });
  };
  const auto notches_back = [&] {
    notch(1, "edit-page-mixer-down");
    notch(-1, "edit-page-mixer-up");
  };
  const Bytes volume_114{0xBA, 7, 114};
  arrived = received_after(*listener, [&] { x_->release(); }, notches_back,
                           [&](const auto& a) { return holds(a, volume_114); });
  EXPECT_TRUE(holds(arrived, volume_114)) << "no CC 7 at 114 on channel 11" << listener->missed();
  EXPECT_FALSE(std::any_of(arrived.begin(), arrived.end(), [](const auto& a) {
    return a.bytes.size() == 3 && a.bytes[0] == 0xBA && a.bytes[1] == 7 && a.bytes[2] > 114;
  }))
      << "the knob went past 114";

  // A double click gives the default, 100. The two clicks must fall in two frames within the toolkit's double-click
  // time; a try that a busy frame merged into one click changes nothing, and is made again. The value's letters are
  // compared on the hovered disc (they blend into the fill) until the pointer leaves.
  const auto released = [&](const Image& shot) { return !near(shot.at(knob->cx - 9, knob->cy - 4), kControlFill, 1); };
  const auto hovered_114 = value(shot_when(*window, "edit-page-mixer-released", released));
  const auto changed = [&](const Image& shot) { return value(shot) != hovered_114; };
  bool reset = false;
  for (int tries = 0; tries < 6 && !reset; ++tries) {
    x_->click(*window, knob->cx, knob->cy + 10);
    x_->click(*window, knob->cx, knob->cy + 10);
    reset = changed(shot_when(*window, "edit-page-mixer-reset", changed, 3s));
  }
  EXPECT_TRUE(reset) << "the double click changed nothing";
  const Bytes volume_100{0xBA, 7, 100};
  arrived = received_after(*listener, [] {}, notches_back, [&](const auto& a) { return holds(a, volume_100); });
  EXPECT_TRUE(holds(arrived, volume_100)) << "no CC 7 at 100 after the double click" << listener->missed();
  x_->move(*window, kScrollBarX, 400);
  const auto shows_100 = [&](const Image& shot) { return value(shot) == at_100; };
  EXPECT_TRUE(shows_100(shot_when(*window, "edit-page-mixer-100", shows_100))) << "the knob does not show 100 again";
}

TEST_F(EditPageWindow, StepEntryFromMidiKeysWithALearnedTieIsSavedAndUndoneInOneStep) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  auto keys = JackMidiClient::open("kvwinstep");
  ASSERT_TRUE(keys);
  const auto window = open_edit_page(write(keys_project(peer_->name(), keys->output_port())));
  ASSERT_TRUE(window);
  ASSERT_TRUE(make_new_style(*window, "Steps"));
  ASSERT_TRUE(choose_bass(*window, "edit-page-step-channels"));
  const auto bass = channel_button(page_top(*window, "edit-page-step-top", 3), 2);
  ASSERT_TRUE(bass);
  // The page scrolled from its top a notch at a time until the step bar shows with room below it for its panel.
  std::optional<StepBar> found;
  Image page = shot(*window, "edit-page-step-bar");
  for (int notch = 0, below = bass->y1 + 4; notch < 10 && !found; ++notch, below = kTabsTop) {
    found = step_bar_in(page, below);
    if (found && found->toggle.y1 + 120 < page.height - 150) break;
    found.reset();
    x_->wheel(*window, kScrollBarX, 400, 1);
    const Image before = page;
    page = shot_when(*window, "edit-page-step-bar", [&](const Image& shot) { return shot.rgb != before.rgb; }, 5s);
  }
  ASSERT_TRUE(found) << "no step bar";
  const StepBar bar = *found;


  // The toggle on: the cursor shows at the section's start, the actions enabled. The pointer then leaves the
  // toggle, whose hover text would lie over the panel.
  x_->click(*window, bar.toggle.cx(), bar.toggle.cy());
  const Image on = shot_when(*window, "edit-page-step-on", [&](const Image& shot) { return bar.on(shot); });
  ASSERT_TRUE(bar.on(on)) << "the step toggle did not turn on";
  x_->move(*window, kScrollBarX, 400);
  std::vector<Box> actions;
  const Image ready = shot_when(*window, "edit-page-step-ready", [&](const Image& shot) {
    actions = step_actions(shot, bar);
    const auto cursor = bar.cursor(shot);
    return actions.size() == 6 && std::count(cursor.begin(), cursor.end(), true) > 20;
  });
  ASSERT_EQ(actions.size(), 6u) << "«Пауза», «Лига», «← Удалить», each with its Learn";
  const Box rest = actions[0], learn_tie = actions[3];
  const auto at_start = bar.cursor(ready);
  ASSERT_GT(std::count(at_start.begin(), at_start.end(), true), 20) << "no cursor";

  // Messages from the keys: sent again while a busy server that missed cycles (the client counts them) may have lost
  // them before the window shows what they do.
  const auto played = [&](const std::vector<Bytes>& messages, const std::function<bool()>& done) {
    for (int tries = 0; tries < 4; ++tries) {
      const unsigned missed = keys->xruns();
      for (const auto& message : messages) keys->send(message);
      if (done() || keys->xruns() == missed) break;
    }
    return done();
  };
  // The cursor once it differs from `from`; whether it did.
  std::vector<bool> after_chord, after_tie, after_rest;
  const auto cursor_moved = [&](const std::vector<bool>& from, std::vector<bool>& now, const std::string& name) {
    return [&, name] {
      const Image moved = shot_when(*window, name, [&](const Image& shot) { return bar.cursor(shot) != from; }, 15s);
      now = bar.cursor(moved);
      return now != from;
    };
  };

  // C-E-G held and released: a step of three notes at the cursor, the cursor one step on.
  const std::vector<Bytes> chord{{0x90, 60, 100}, {0x90, 64, 100}, {0x90, 67, 100},
                                 {0x80, 60, 0},   {0x80, 64, 0},   {0x80, 67, 0}};
  ASSERT_TRUE(played(chord, cursor_moved(at_start, after_chord, "edit-page-step-chord"))) << "the chord made no step"
                                                                                          << keys->missed();

  // Learn on "Лига" waits for MIDI once its label says so; CC 20 at 127 is then learned and kept in "styles.json".
  const auto learn_label = letters_in(shot(*window, "edit-page-step-learn"), learn_tie);
  x_->click(*window, learn_tie.cx(), learn_tie.cy());
  const Image learning = shot_when(*window, "edit-page-step-learning", [&](const Image& shot) {
    return letters_in(shot, learn_tie) != learn_label;
  });
  ASSERT_NE(letters_in(learning, learn_tie), learn_label) << "Learn does not wait for MIDI";
  const std::vector<Bytes> cc_20{{0xB0, 20, 127}, {0xB0, 20, 0}};
  ASSERT_TRUE(played(cc_20, [&] { return kelvane_->wait_for("Пошаговая запись: Лига ←", 15s); }))
      << "CC 20 was not learned: " << kelvane_->out() << keys->missed();
  const auto settings = dir_ / "styles.json";
  const auto learned = [&] {
    const auto bytes = read_bytes(settings);
    return std::string(bytes.begin(), bytes.end()).find("\"step_tie\"") != std::string::npos;
  };
  for (int tries = 0; tries < 100 && !learned(); ++tries) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(learned()) << "\"styles.json\" does not hold the tie's trigger";
  shot(*window, "edit-page-step-learned");

  // CC 20 now ties: the chord's step doubles, the cursor one step on.
  ASSERT_TRUE(played(cc_20, cursor_moved(after_chord, after_tie, "edit-page-step-tie"))) << "the tie made no step"
                                                                                        << keys->missed();
  // "Пауза" moves the cursor on; Backspace takes the rest back.
  x_->click(*window, rest.cx(), rest.cy());
  ASSERT_TRUE(cursor_moved(after_tie, after_rest, "edit-page-step-rest")()) << "«Пауза» did not move";
  x_->key("BackSpace");
  const auto cursor_at = [&](const std::vector<bool>& cursor) {
    return [&bar, &cursor](const Image& shot) { return bar.cursor(shot) == cursor; };
  };
  const Image back = shot_when(*window, "edit-page-step-back", cursor_at(after_tie), 20s);
  EXPECT_EQ(bar.cursor(back), after_tie) << "Backspace did not take the rest back";
  // D then lands where the rest stood.
  const auto d_stepped = [&] {
    return cursor_at(after_rest)(shot_when(*window, "edit-page-step-d", cursor_at(after_rest), 15s));
  };
  EXPECT_TRUE(played({{0x90, 62, 100}, {0x80, 62, 0}}, d_stepped)) << "D made no step where the rest was";

  // Saved: C-E-G at the start, sounding 80 % of an eighth and the tied eighth; D two eighths on.
  const auto saved = saved_with_main_a(*window, dir_ / "Steps.sty");
  ASSERT_TRUE(saved);
  const auto& [style, main_a] = *saved;
  const std::uint64_t eighth = style.ppq / 2;
  std::vector<std::tuple<std::uint64_t, int, std::uint64_t>> got;
  for (const auto& note : style.notes(main_a, 10)) got.emplace_back(note.tick, note.key, note.len);
  std::sort(got.begin(), got.end());
  const std::uint64_t tied = eighth * 80 / 100 + eighth;
  EXPECT_EQ(got, (std::vector<std::tuple<std::uint64_t, int, std::uint64_t>>{
                     {0, 60, tied}, {0, 64, tied}, {0, 67, tied}, {2 * eighth, 62, eighth * 80 / 100}}));

  // The roll shows them; Ctrl+Z takes the whole run back.
  const auto roll = roll_shown(*window, "edit-page-step-roll");
  ASSERT_TRUE(roll);
  const int x0 = roll->x_of_beat(0, 4), x1 = roll->x_of_beat(1, 4);
  const auto all_drawn = [&](const Image& shot) {
    return note_drawn(shot, *roll, x0, 60, kNoteColour) && note_drawn(shot, *roll, x0, 64, kNoteColour) &&
           note_drawn(shot, *roll, x0, 67, kNoteColour) && note_drawn(shot, *roll, x1, 62, kNoteColour);
  };
  const auto none_drawn = [&](const Image& shot) {
    return grid_empty(shot, *roll, x0, 60) && grid_empty(shot, *roll, x0, 64) && grid_empty(shot, *roll, x0, 67) &&
           grid_empty(shot, *roll, x1, 62);
  };
  EXPECT_TRUE(all_drawn(shot_when(*window, "edit-page-step-roll-notes", all_drawn))) << "the roll shows no steps";
  x_->key("z", true);
  ASSERT_TRUE(kelvane_->wait_for("Отменено: пошаговая запись", 10s)) << kelvane_->out();
  EXPECT_TRUE(none_drawn(shot_when(*window, "edit-page-step-undone", none_drawn))) << "notes of the run are left";
  // The cursor is back where the run began, at the page's top where the step bar stood.
  x_->wheel(*window, kScrollBarX, 400, -40);
  const auto at_run_start = cursor_at(at_start);
  EXPECT_TRUE(at_run_start(shot_when(*window, "edit-page-step-undone-cursor", at_run_start)))
      << "the cursor did not go back to the run's start";
}

}  // namespace
}  // namespace kelvane::testing
