// The host's tabs as a player uses them in the real window: a plug-in loaded into slot 1 through the Slots tab's
// picker and the file dialog, its level set by typing into the Mixer tab, and a note played with the pointer on
// the on-screen keyboard. Positions come from the window's fixed layout and from what the screenshots show.

#include <cmath>

#include "midi/tests/jack_midi_client.h"
#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";

// Root mean square of what slot 1 played for one note: on for 400 ms, then off.
float note_level(JackPeer& peer, midi::testing::JackMidiClient& keys) {
  peer.restart_recording();
  std::this_thread::sleep_for(100ms);
  keys.send({0x90, 60, 100});
  std::this_thread::sleep_for(400ms);
  keys.send({0x80, 60, 0});
  std::this_thread::sleep_for(100ms);
  // The loudest 20 ms: how much silence a busy machine's late wake-ups add around the note does not count.
  const std::vector<float> recorded = peer.recorded(0);
  constexpr std::size_t kWindow = 960;
  float loudest = 0.0f;
  for (std::size_t at = 0; at + kWindow <= recorded.size(); at += kWindow / 4)
    loudest = std::max(loudest, rms(std::vector<float>(recorded.begin() + at, recorded.begin() + at + kWindow)));
  return loudest;
}

class Tabs : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    keys_ = midi::testing::JackMidiClient::open("kvwinkeys");
  }

  // Slot 1 empty and fed by MIDI channel 1 of the test's keys; the limiter off so that levels stay as they are.
  fs::path empty_slot_project() {
    config::Config project;
    project.audio.host = "JACK";
    project.audio.device = peer_->name();
    project.audio.input = false;
    project.midi.inputs = {keys_->output_port()};
    project.limiter = false;
    project.slots.resize(1);
    project.slots[0].midi_channels = {1};
    return write(project);
  }

  std::unique_ptr<midi::testing::JackMidiClient> keys_;
};

TEST_F(Tabs, KarsFromThePickerSetInTheMixerAndPlayedOnTheKeyboard) {
  KELVANE_REQUIRE_WINDOW();
  KELVANE_REQUIRE(keys_, "needs a JACK MIDI client");
  KELVANE_REQUIRE(fs::exists(kKars), "needs dpf-plugins-vst");
  const auto window = start({"gui", "--config", empty_slot_project().string(), "--tab", "slots"});
  ASSERT_TRUE(kelvane_->wait_for("MIDI-вход открыт: " + keys_->output_port(), 10s)) << kelvane_->out();

  // Slots: slot 1's picker is the first drop-down of the grid; its list starts with the file dialog's button.
  const Image slots = shot(window, "tabs-slots");
  const auto picker = first_control(slots, kFrameFill, kTabsLeft, kTabsTop, 1440, 400);
  ASSERT_TRUE(picker.has_value()) << "no drop-down on the Slots tab";
  x_->click(window, picker->x0 + 30, picker->cy());
  const auto browse_in = [&](const Image& image) {
    return first_control(image, kControlFill, picker->x0 - 20, picker->y1 + 1, picker->x0 + 500, picker->y1 + 80);
  };
  const Image list =
      shot_when(window, "tabs-picker-open", [&](const Image& image) { return browse_in(image).has_value(); });
  const auto browse = browse_in(list);
  ASSERT_TRUE(browse.has_value()) << "no button in the open picker";
  x_->click(window, browse->cx(), browse->cy());
  const auto dialog = x_->wait_for_window("Zenity", 20s);
  ASSERT_TRUE(dialog.has_value()) << "no file dialog";
  EXPECT_TRUE(wait_until_drawn(*dialog)) << "the file dialog draws nothing";
  x_->focus(*dialog);
  // A "/" opens the dialog's location field; the whole path then replaces what it holds.
  x_->type("/");
  std::this_thread::sleep_for(800ms);
  x_->key("a", true);
  x_->type(kKars);
  std::this_thread::sleep_for(500ms);
  const Image typed = shot(*dialog, "tabs-file-dialog");
  // Its OK button, bottom right.
  x_->click(*dialog, typed.width - 50, typed.height - 24);
  ASSERT_TRUE(kelvane_->wait_for("Слот 1: Kars", 20s)) << kelvane_->out();
  EXPECT_NE(kelvane_->out().find(std::string("Слот 1: загрузка ") + kKars + "…"), std::string::npos);
  // A first note wakes the plug-in; the second one is measured.
  (void)note_level(*peer_, *keys_);
  const float full = note_level(*peer_, *keys_);
  EXPECT_GT(full, 0.005f) << "Kars in slot 1 is silent";
  shot(window, "tabs-slots-kars");

  // Mixer: its tab label is the fourth drawn run of the title bar; slot 1's volume is the first slider of the grid.
  const auto labels = drawn_runs(shot(window, "tabs-before-mixer"), kTitleFill, 12, 30, 12);
  ASSERT_GE(labels.size(), 9u);
  x_->click(window, (labels[3].first + labels[3].second) / 2, 21);
  const auto slider_in = [](const Image& image) {
    return first_control(image, kFrameFill, kTabsLeft, kTabsTop, 1440, 400);
  };
  const Image mixer =
      shot_when(window, "tabs-mixer", [&](const Image& image) { return tab_underlined(image, labels[3]); });
  const auto volume = slider_in(mixer);
  ASSERT_TRUE(volume.has_value()) << "no slider on the Mixer tab";
  // Ctrl+click opens the slider's text field; typed into before a busy machine's frame opened it, the value is lost,
  // and typed again.
  float lowered = full;
  for (int tries = 0; tries < 4 && lowered > full / 3.0f; ++tries) {
    x_->click(window, volume->cx(), volume->cy(), true);
    std::this_thread::sleep_for(300ms);
    x_->type("-20");
    x_->key("Return");
    std::this_thread::sleep_for(500ms);
    lowered = note_level(*peer_, *keys_);
  }
  shot(window, "tabs-mixer-20db");
  ASSERT_GT(lowered, 0.0f);
  std::cout << "Kars at 0 dB " << full << ", at -20 dB " << lowered << " (RMS)\n";
  EXPECT_NEAR(20.0f * std::log10(lowered / full), -20.0f, 2.0f);

  // Keyboard: middle C is white key 23 from A0 across the panel's body (16 in from the sides, 6 below its top at
  // 726, 8 above the bottom); held near its lower end it sounds and shows the accent colour.
  const float white = (1440.0f - 32.0f) / 52.0f;
  const int key_x = static_cast<int>(16.0f + white * 23.5f);
  const int key_y = 800 - 8 - 6;
  peer_->restart_recording();
  std::this_thread::sleep_for(100ms);
  x_->press(window, key_x, key_y);
  const Image held = shot_when(window, "tabs-keyboard-held",
                               [&](const Image& image) { return near(image.at(key_x, 800 - 8 - 2), kAccent, 12); });
  std::this_thread::sleep_for(300ms);  // the note sounds a while before its peak is read
  EXPECT_TRUE(near(held.at(key_x, 800 - 8 - 2), kAccent, 12)) << "the held key is not in the accent colour";
  EXPECT_FALSE(near(held.at(key_x + static_cast<int>(2 * white), 800 - 8 - 2), kAccent, 12)) << "its neighbour is";
  const float sounding_peak = peak(peer_->recorded(0));
  EXPECT_GT(sounding_peak, 0.0005f) << "the on-screen key is silent";
  x_->release();
  float after = sounding_peak;
  for (int tries = 0; tries < 30 && !(after < sounding_peak / 10.0f); ++tries) {
    peer_->restart_recording();
    std::this_thread::sleep_for(300ms);
    after = peak(peer_->recorded(0));
  }
  EXPECT_LT(after, sounding_peak / 10.0f) << "no silence after the release";
  const Image released = shot_when(window, "tabs-keyboard-released", [&](const Image& image) {
    return !near(image.at(key_x, 800 - 8 - 2), kAccent, 12);
  });
  EXPECT_FALSE(near(released.at(key_x, 800 - 8 - 2), kAccent, 12));

  x_->close_box(window);
  EXPECT_EQ(kelvane_->wait_exit(20s), 0) << kelvane_->out();
}

}  // namespace
}  // namespace kelvane::testing
