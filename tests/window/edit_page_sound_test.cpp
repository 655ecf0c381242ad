// The Styles tab's edit page heard on the JACK server: a new style's bass drawn in the roll and played over a chord
// the test's MIDI client holds, a take the client plays into a section while it loops, and a note clicked into the
// roll heard at once and then once per loop.

#include <cmath>
#include <span>

#include "midi/tests/jack_midi_client.h"
#include "style-engine/style_data.h"
#include "tests/window/edit_page_fixture.h"

namespace kelvane::testing {
namespace {


std::size_t loud_samples(const std::vector<float>& samples) {
  return std::size_t(std::count_if(samples.begin(), samples.end(), [](float s) { return std::fabs(s) > 1e-3f; }));
}

// What the peer's first input records from now on, until it holds `enough` loud samples or `limit` has passed.
std::vector<float> record_until_loud(JackPeer& peer, std::size_t enough, std::chrono::milliseconds limit) {
  peer.restart_recording();
  const auto until = std::chrono::steady_clock::now() + limit;
  std::vector<float> recorded;
  do {
    std::this_thread::sleep_for(200ms);
    recorded = peer.recorded(0);
  } while (loud_samples(recorded) < enough && std::chrono::steady_clock::now() < until);
  return recorded;
}

double key_hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// The amplitude of a sine at the frequency in the samples (Goertzel).
double amplitude_at(std::span<const float> samples, double hz, unsigned rate) {
  const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
  double s1 = 0.0, s2 = 0.0;
  for (const float x : samples) {
    const double s = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2);
  return samples.empty() ? 0.0 : 2.0 * std::sqrt(power) / double(samples.size());
}

// Where the frequency starts to sound after half a second without it, in windows of 20 ms (a cycle the server missed
// inside a note does not start another): the first samples.
std::vector<std::size_t> onsets_at(const std::vector<float>& samples, double hz, unsigned rate) {
  const std::size_t window = rate / 50;
  std::vector<std::size_t> onsets;
  std::optional<std::size_t> last;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    if (amplitude_at(std::span(samples).subspan(at, window), hz, rate) <= 0.01) continue;
    if (!last || at - *last > rate / 2) onsets.push_back(at);
    last = at;
  }
  return onsets;
}

// The key Main A's bass rule gives a key over F major, as the player reads the saved style.
std::optional<int> bass_over_f_major(const sty_format::Style& saved, int key) {
  const auto data = style_engine::StyleData::from_style_with(saved, {});
  const auto pattern =
      std::find_if(data.patterns.begin(), data.patterns.end(), [](const auto& p) { return p.name == "Main A"; });
  if (pattern == data.patterns.end() || !pattern->rules[10]) return std::nullopt;
  return pattern->rules[10]->transform(std::uint8_t(key), style_engine::chord::Chord{5, 0, 5});
}

// The F major chord held below the split, or let go.
void hold_f_major(midi::testing::JackMidiClient& keys, bool held) {
  for (std::uint8_t key : {41, 45, 48}) keys.send({std::uint8_t(held ? 0x90 : 0x80), key, std::uint8_t(held ? 90 : 0)});
}

double loop_seconds(const sty_format::Style& style, std::size_t section) {
  return double(style.section_end(section) - style.sections[section].start) / double(style.ppq) * 60.0 /
         style.tempo_bpm();
}

TEST_F(EditPageWindow, TheNewStylesBassPlaysItsSavedRuleOverTheHeldChordUntilSpaceStopsIt) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  auto keys = midi::testing::JackMidiClient::open("kvwinbass");
  ASSERT_TRUE(keys);
  const auto window = new_bass_style_keyed(keys->output_port(), "Heard");
  ASSERT_TRUE(window);
  const auto roll = roll_shown(*window, "edit-page-heard-roll");
  ASSERT_TRUE(roll);

  // C3 on every beat of bar 1.
  constexpr int kDrawn = 48;
  for (int beat = 0; beat < 4; ++beat) {
    const int x = roll->x_of_beat(beat, 4);
    x_->click(*window, x + 5, roll->y_of_key(kDrawn));
    const Image drawn = shot_when(*window, "edit-page-heard-notes", [&](const Image& shot) {
      return note_drawn(shot, *roll, x, kDrawn, kSelectedColour);
    });
    ASSERT_TRUE(note_drawn(drawn, *roll, x, kDrawn, kSelectedColour)) << "beat " << beat;
  }
  const auto read = saved_with_main_a(*window, dir_ / "Heard.sty");
  ASSERT_TRUE(read);
  const auto& [saved, main_a] = *read;
  ASSERT_EQ(saved.notes(main_a, 10).size(), 4u);

  const auto transformed = bass_over_f_major(saved, kDrawn);
  ASSERT_TRUE(transformed) << "no rule for the bass in Main A";
  const int expected = *transformed;
  EXPECT_NE(expected, kDrawn) << "F major moves the bass written over C";

  // The F chord held below the split, then Space.
  const auto stopped_bar = recording_bar(
      shot_when(*window, "edit-page-heard-stopped", [](const Image& shot) { return recording_bar(shot).has_value(); }));
  ASSERT_TRUE(stopped_bar) << "no recording bar";
  hold_f_major(*keys, true);
  x_->focus(*window);
  x_->key("space");
  const auto sounded = record_until_loud(*peer_, peer_->sample_rate() / 5, 40s);
  shot(*window, "edit-page-heard-playing");
  const auto tone = sounding(sounded);
  ASSERT_GT(loud_samples(tone), peer_->sample_rate() / 5) << "the bass is not heard" << keys->missed();
  EXPECT_NEAR(crossing_rate(tone, peer_->sample_rate()), key_hz(expected), key_hz(expected) * 0.01)
      << "the bass does not play key " << expected;

  // Space again: the page shows the style stopped, and a whole loop of Main A passes in silence.
  x_->key("space");
  const Image stopped = shot_when(*window, "edit-page-heard-stopped-again", [&](const Image& shot) {
    const auto bar = recording_bar(shot);
    return bar && bar->play.x1 == stopped_bar->play.x1;
  }, 20s);
  const auto bar = recording_bar(stopped);
  ASSERT_TRUE(bar && bar->play.x1 == stopped_bar->play.x1) << "the page does not show the style stopped";
  level_until(*peer_, [](float level) { return level < 1e-4f; });
  const auto loop = std::chrono::milliseconds(std::lround(loop_seconds(saved, main_a) * 1000));
  const auto after = record_until_loud(*peer_, 1, loop + 1s);
  EXPECT_EQ(loud_samples(after), 0u) << "the style still sounds after Space";
  hold_f_major(*keys, false);
}

// A take the client plays while "● Запись" loops the picked section: Replace keeps its last pass, written as one
// step that one Ctrl+Z takes back to the bytes saved before.
TEST_F(EditPageWindow, ATakeOverTheLoopingSectionIsOneUndoStep) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  auto keys = midi::testing::JackMidiClient::open("kvwintake");
  ASSERT_TRUE(keys);
  const auto window = new_bass_style_keyed(keys->output_port(), "Take");
  ASSERT_TRUE(window);

  // The section bar of the new style: Intro A, Main A (lit), Main B-D, Fill AA, Fill BB, Ending A; Fill AA picked.
  const Image page = page_top(*window, "edit-page-take-sections", 3);
  const auto bar = file_bar(page);
  ASSERT_FALSE(bar.empty());
  const auto row = first_row_of(page, kAccent, kTabLeft, bar[0].y1 + 1, page.width, page.height);
  ASSERT_TRUE(row) << "no section lit";
  auto sections = controls_in_band(page, kControlFill, *row, *row + 1);
  const auto lit_sections = controls_in_band(page, kAccent, *row, *row + 1);
  sections.insert(sections.end(), lit_sections.begin(), lit_sections.end());
  std::sort(sections.begin(), sections.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
  ASSERT_EQ(sections.size(), 8u) << "the new style's eight sections";
  const Box fill = sections[5];
  const auto lit = [&](const Image& shot, const Box& b) { return near(shot.at(b.x0 + 4, b.cy()), kAccent, 1); };
  // Main A goes dark once a frame has taken the click; the pointer then leaves Fill AA, which shows lit.
  x_->click(*window, fill.cx(), fill.cy());
  shot_when(*window, "edit-page-take-fill-clicked", [&](const Image& shot) { return !lit(shot, sections[1]); });
  x_->move(*window, 900, 20);
  const Image picked = shot_when(*window, "edit-page-take-fill", [&](const Image& shot) {
    return lit(shot, fill) && !lit(shot, sections[1]) && recording_bar(shot).has_value();
  });
  ASSERT_TRUE(lit(picked, fill) && !lit(picked, sections[1])) << "Fill AA is not picked";
  // "▶ Играть секцию" and "● Запись" enabled: the play button in the control fill, the red letters beside it.
  const auto idle = recording_bar(picked);
  ASSERT_TRUE(idle) << "the recording bar's buttons are not enabled";

  const auto before = dir_ / "Before.sty";
  ASSERT_TRUE(save_new_style_as(*window, before, 3, 2));

  // Recording: the section plays ("■ Стоп" is narrower) once a frame has taken the click; with the pointer away (no
  // hover text over the bar) the record button is filled in the accent.
  x_->click(*window, idle->red.cx(), idle->red.cy());
  const auto started = [&](const Image& shot) {
    const auto bar = recording_bar(shot);
    return bar && bar->play.x1 < idle->play.x1 - 20;
  };
  shot_when(*window, "edit-page-take-started", started);
  x_->move(*window, 900, 20);
  std::optional<Box> stop_recording;
  const Image recording = shot_when(*window, "edit-page-take-recording", [&](const Image& shot) {
    const auto bar = recording_bar(shot);
    stop_recording = bar ? control_at(shot, kAccent, bar->play.x1 + 2, bar->play.y0 - 2) : std::nullopt;
    return started(shot) && stop_recording && stop_recording->y0 < bar->play.y1;
  });
  ASSERT_TRUE(started(recording) && stop_recording && stop_recording->y0 < idle->play.y1)
      << "the record button does not show a recording";

  // Nine keys above the split, one each half second: over two loops of the one-bar fill at 120 BPM.
  std::vector<int> played;
  for (int key = 60; key < 69; ++key) {
    keys->send({0x90, std::uint8_t(key), 100});
    std::this_thread::sleep_for(250ms);
    keys->send({0x80, std::uint8_t(key), 0});
    std::this_thread::sleep_for(250ms);
    played.push_back(key);
  }
  x_->click(*window, stop_recording->cx(), stop_recording->cy());
  ASSERT_TRUE(kelvane_->wait_for("Записано нот: ", 20s)) << kelvane_->out() << keys->missed();
  const std::string out = kelvane_->out();
  const int taken = std::atoi(out.c_str() + out.find("Записано нот: ") + std::string("Записано нот: ").size());
  shot(*window, "edit-page-take-recorded");

  const auto take = dir_ / "Take.sty";
  ASSERT_TRUE(save_new_style_as(*window, take, 5, 3));
  const auto saved = read_back(take);
  ASSERT_TRUE(saved);
  const auto fill_in = section_named(*saved, "Fill In AA");
  ASSERT_TRUE(fill_in);
  const auto notes = saved->notes(*fill_in, 10);
  ASSERT_FALSE(notes.empty()) << "the take is not in Fill AA's bass";
  // Only the last pass: fewer notes than were taken, in the order they were played, on the fill's 16th grid.
  EXPECT_LT(int(notes.size()), taken) << "more than the last pass was written";
  EXPECT_LE(taken, int(played.size()));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_NE(std::find(played.begin(), played.end(), notes[i].key), played.end()) << int(notes[i].key);
    if (i > 0) {
      EXPECT_GT(notes[i].key, notes[i - 1].key) << "notes of two passes";
    }
    EXPECT_LT(notes[i].tick, saved->bar_ticks()) << "outside the one-bar fill";
    EXPECT_EQ(notes[i].tick % (saved->ppq / 4), 0u) << "not quantized to 1/16";
    EXPECT_EQ(notes[i].vel, 100);
    EXPECT_EQ(notes[i].channel, 10);
  }
  const auto main_a = section_named(*saved, "Main A");
  ASSERT_TRUE(main_a);
  EXPECT_TRUE(saved->notes(*main_a, 10).empty()) << "the take went to Main A";

  // One Ctrl+Z: the style saved before the take, byte for byte.
  x_->key("z", true);
  ASSERT_TRUE(kelvane_->wait_for("Отменено: запись", 10s)) << kelvane_->out();
  const auto undone = dir_ / "Undone.sty";
  ASSERT_TRUE(save_new_style_as(*window, undone, 5, 3));
  EXPECT_TRUE(read_bytes(undone) == read_bytes(before)) << "the undone style differs from the one saved before the take";
}

// A click on empty grid adds "новая нота" and sounds its key at once; the style, silent before, then plays it once
// per loop of Main A at the key its rule gives over the held chord.
TEST_F(EditPageWindow, ANoteClickedIntoTheRollSoundsAtOnceAndThenOncePerLoop) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  auto keys = midi::testing::JackMidiClient::open("kvwinclick");
  ASSERT_TRUE(keys);
  const auto window = new_bass_style_keyed(keys->output_port(), "Click");
  ASSERT_TRUE(window);
  const Box stopped = recording_bar(shot_when(*window, "edit-page-click-stopped", [](const Image& shot) {
    return recording_bar(shot).has_value();
  })).value_or(RecordingBar{}).play;
  ASSERT_GT(stopped.x1, 0) << "no recording bar";
  const auto shows_stopped = [&](const Image& shot) {
    const auto bar = recording_bar(shot);
    return bar && bar->play.x1 == stopped.x1;
  };

  // The empty style played over the held chord for a loop of Main A (4 bars at 120 BPM): silence.
  hold_f_major(*keys, true);
  x_->focus(*window);
  x_->key("space");
  ASSERT_FALSE(shows_stopped(shot_when(*window, "edit-page-click-empty-playing", [&](const Image& shot) {
    return !shows_stopped(shot);
  }))) << "Space does not start the style";
  const auto empty = record_until_loud(*peer_, 1, 9s);
  EXPECT_EQ(loud_samples(empty), 0u) << "the empty style sounds";
  x_->key("space");
  ASSERT_TRUE(shows_stopped(shot_when(*window, "edit-page-click-empty-stopped", shows_stopped)));

  // D3 clicked at beat 3 of bar 1: drawn selected, heard at its own key at once.
  const auto roll = roll_shown(*window, "edit-page-click-roll");
  ASSERT_TRUE(roll);
  constexpr int kClicked = 50;
  const int x = roll->x_of_beat(2, 4);
  peer_->restart_recording();
  x_->click(*window, x + 5, roll->y_of_key(kClicked));
  const Image drawn = shot_when(*window, "edit-page-click-note", [&](const Image& shot) {
    return note_drawn(shot, *roll, x, kClicked, kSelectedColour);
  });
  ASSERT_TRUE(note_drawn(drawn, *roll, x, kClicked, kSelectedColour)) << "no note where the roll was clicked";
  std::vector<float> audition;
  const auto heard_until = std::chrono::steady_clock::now() + 10s;
  do {
    std::this_thread::sleep_for(200ms);
    audition = peer_->recorded(0);
  } while (onsets_at(audition, key_hz(kClicked), peer_->sample_rate()).empty() &&
           std::chrono::steady_clock::now() < heard_until);
  EXPECT_FALSE(onsets_at(audition, key_hz(kClicked), peer_->sample_rate()).empty())
      << "the clicked key is not heard";

  // One step of its own: undone and done again by label.
  x_->move(*window, 900, 20);
  x_->key("z", true);
  EXPECT_TRUE(kelvane_->wait_for("Отменено: новая нота", 10s)) << kelvane_->out();
  x_->key("y", true);
  EXPECT_TRUE(kelvane_->wait_for("Возвращено: новая нота", 10s)) << kelvane_->out();

  const auto read = saved_with_main_a(*window, dir_ / "Click.sty");
  ASSERT_TRUE(read);
  const auto& [saved, main_a] = *read;
  const auto notes = saved.notes(main_a, 10);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].key, kClicked);
  EXPECT_EQ(notes[0].tick, 2u * saved.ppq);
  const auto transformed = bass_over_f_major(saved, kClicked);
  ASSERT_TRUE(transformed) << "no rule for the bass in Main A";

  // Space: the key the rule gives sounds, then again a loop later, and nothing in between.
  const double hz = key_hz(*transformed);
  const auto loop_samples = std::size_t(std::lround(loop_seconds(saved, main_a) * peer_->sample_rate()));
  x_->key("space");
  peer_->restart_recording();
  std::vector<float> played;
  const auto looped_until = std::chrono::steady_clock::now() + 45s;
  do {
    std::this_thread::sleep_for(200ms);
    played = peer_->recorded(0);
  } while (onsets_at(played, hz, peer_->sample_rate()).size() < 2 && std::chrono::steady_clock::now() < looped_until);
  x_->key("space");
  shot_when(*window, "edit-page-click-stopped-again", shows_stopped, 20s);
  hold_f_major(*keys, false);
  const auto onsets = onsets_at(played, hz, peer_->sample_rate());
  ASSERT_GE(onsets.size(), 2u) << "the note does not sound in two loops";
  // Cycles the server missed for the recording client shorten what it recorded: a quarter of a loop is allowed.
  EXPECT_NEAR(double(onsets[1] - onsets[0]), double(loop_samples), 0.25 * double(loop_samples))
      << "not once per loop";
  const auto note_end = std::min(played.size(), onsets[0] + peer_->sample_rate() / 10);
  const auto first = sounding(std::vector<float>(played.begin() + std::ptrdiff_t(onsets[0]),
                                                 played.begin() + std::ptrdiff_t(note_end)));
  EXPECT_NEAR(crossing_rate(first, peer_->sample_rate()), hz, hz * 0.01) << "not key " << *transformed;
}

}  // namespace
}  // namespace kelvane::testing
