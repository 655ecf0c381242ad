/*
 * Compares the wording, numbers and colours of the title bar, toolbar, status line and log with
 * fixed expectations. The tests hand values built on the spot straight to the text and colour
 * functions, so no window, audio device or session is opened. Strings are matched down to the
 * decimal comma and the separators, so a change of wording has to be made here too.
 */
#include "gui/bar_texts.h"

#include <gtest/gtest.h>

namespace kelvane::run::gui {
namespace {

TEST(TitleBarTexts, TheAudioTagShowsBufferAndLatencyWithACommaWhenTheBufferIsFixed) {
  // Latency is the buffer over the rate: 256 / 48000 s is 5.33 ms and 256 / 44100 s is 5.80 ms,
  // shown to one decimal.
  EXPECT_EQ(audio_tag_text("JACK", 256u, 48000), "JACK · 256 smp · 5,3 мс");
  EXPECT_EQ(audio_tag_text("JACK", 256u, 44100), "JACK · 256 smp · 5,8 мс");
  EXPECT_EQ(audio_tag_text("ALSA", std::nullopt, 48000), "ALSA");
  // At one frame per second 256 frames last 256 s, or 256000 ms, so a zero rate still gives a
  // finite text.
  EXPECT_EQ(latency_text(256, 0), "256000,0") << "a rate of 0 counts as 1";
  EXPECT_EQ(audio_tag_hover("system", 48000), "system · 48000 Гц");
}

TEST(TitleBarTexts, TheMidiTagListsTheOpenPorts) {
  EXPECT_EQ(midi_tag_text({}), "MIDI IN · нет");
  EXPECT_EQ(midi_tag_text({"Keys"}), "MIDI IN · Keys");
  EXPECT_EQ(midi_tag_text({"Keys", "Pads:0"}), "MIDI IN · Keys, Pads:0");
}

TEST(ToolBarLooks, ChannelCellsBlendFromTheControlFillToTeal) {
  EXPECT_EQ(channel_cell_fill(0.0f), (look::Rgba{34, 40, 58, 255}));
  EXPECT_EQ(channel_cell_fill(-1.0f), (look::Rgba{34, 40, 58, 255}));
  EXPECT_EQ(channel_cell_fill(1.0f), (look::Rgba{34, 195, 166, 255}));
  // (1 − h) × from + h × to + 0.5, truncated.
  EXPECT_EQ(channel_cell_fill(0.5f), (look::Rgba{34, 118, 112, 255}));
  // Green is 0.4 × 40 + 0.6 × 195 = 133; blue is 0.4 × 58 + 0.6 × 166 = 122.8, which the added 0.5
  // lifts to 123.
  EXPECT_EQ(channel_cell_fill(0.6f), (look::Rgba{34, 133, 123, 255}));
  EXPECT_EQ(channel_number_colour(0.6f), (look::Rgba{6, 42, 36, 255}));
  EXPECT_EQ(channel_number_colour(0.5f), look::palette::faint_text);
}

TEST(ToolBarLooks, AnEmptyOrMissingSceneIsFaint) {
  config::Config project;
  // Scene 0 stays as created; a layer alone fills scene 1 and mixer entries alone fill scene 2.
  // Index 3 is past the end and must count as empty.
  project.scenes.resize(3);
  project.scenes[1].layers.resize(1);
  project.scenes[2].mixer.resize(2);
  EXPECT_TRUE(scene_is_empty(nullptr, 0));
  EXPECT_TRUE(scene_is_empty(&project, 0));
  EXPECT_FALSE(scene_is_empty(&project, 1));
  EXPECT_FALSE(scene_is_empty(&project, 2));
  EXPECT_TRUE(scene_is_empty(&project, 3));
}

TEST(StatusTexts, TempoTransposerAndAudio) {
  EXPECT_EQ(tempo_text(119.6), "♩ 120 BPM");
  EXPECT_EQ(tempo_text(100.0), "♩ 100 BPM");
  const auto down = transposer_tag(-2);
  // The escape takes exactly four hex digits, so this is the minus sign U+2212 followed by the
  // digit 2.
  EXPECT_EQ(down.text, "Транспозер \u22122");
  EXPECT_EQ(down.fill, look::palette::accent.alpha(46));
  EXPECT_EQ(down.colour, look::palette::light_accent);
  const auto up = transposer_tag(3);
  EXPECT_EQ(up.text, "Транспозер +3");
  EXPECT_EQ(up.fill, look::palette::teal.alpha(38));
  EXPECT_EQ(up.colour, look::palette::mint);
  const auto none = transposer_tag(0);
  EXPECT_EQ(none.text, "Транспозер 0");
  EXPECT_EQ(none.fill, look::palette::white.alpha(18));
  EXPECT_EQ(audio_hover("system", 3, 12), "system · потоков обработки 4 · нот звучит 12");
  EXPECT_EQ(buffer_value(256u), "256");
  EXPECT_EQ(buffer_value(std::nullopt), "?");
  EXPECT_EQ(rate_text(48000), "48,0 кГц");
  EXPECT_EQ(rate_text(44100), "44,1 кГц");
}

TEST(StatusTexts, DspLoadAndPeakColours) {
  // The load comes in tenths of a percent: 1234 is 123.4%, shown without its fraction and not
  // capped at 100.
  EXPECT_EQ(load_percent_text(1234), "123%");
  EXPECT_EQ(load_percent_text(0), "0%");
  // Both limits belong to the higher level: 70.0 already warns and 90.0 is already an error.
  EXPECT_EQ(dsp_peak_colour(69.4f), look::palette::text);
  EXPECT_EQ(dsp_peak_colour(70.0f), look::palette::warning);
  EXPECT_EQ(dsp_peak_colour(89.9f), look::palette::warning);
  EXPECT_EQ(dsp_peak_colour(90.0f), look::palette::error);
  EXPECT_EQ(dropouts_colour(0), look::palette::mint);
  EXPECT_EQ(dropouts_colour(1), look::palette::error);
  EXPECT_EQ(overloads_colour(0), look::palette::text);
  EXPECT_EQ(overloads_colour(1), look::palette::warning);
}

TEST(StatusTexts, TheHeaviestSlotIsTheLaterOfATieWithItsShareOfTheBuffer) {
  const auto name = [](std::size_t slot) { return "slot name " + std::to_string(slot); };
  std::array<float, 16> times{};
  EXPECT_EQ(heaviest_slot_line(times, name, 256u, 48000), "") << "no strip took time";
  // Indexes count from 0 and the line from 1, so index 9 reads as slot 10 while its name is still
  // asked for with 9.
  times[2] = 800.0f;
  times[9] = 800.0f;
  times[4] = 300.0f;
  // 256 frames at 48000 Hz last 5333 µs.
  EXPECT_EQ(heaviest_slot_line(times, name, 256u, 48000), "\nТяжелее всех: слот 10 «slot name 9» 800 мкс (15% буфера)");
  EXPECT_EQ(heaviest_slot_line(times, name, std::nullopt, 48000), "\nТяжелее всех: слот 10 «slot name 9» 800 мкс");
}

TEST(StatusTexts, MidiInputState) {
  std::array<float, 16> lights{};
  EXPECT_EQ(midi_state(false, lights).text, "нет входа");
  EXPECT_EQ(midi_state(false, lights).dot, look::palette::faint_text);
  EXPECT_EQ(midi_state(true, lights).text, "вход открыт");
  EXPECT_EQ(midi_state(true, lights).dot, look::palette::accent.alpha(128));
  // One lit channel is enough, here the last of the sixteen at only 0.04.
  lights[15] = 0.04f;
  EXPECT_EQ(midi_state(true, lights).text, "вход активен");
  EXPECT_EQ(midi_state(true, lights).dot, look::palette::light_accent);
}

TEST(LogTexts, TheNewestFiftyOfThreeHundred) {
  std::vector<std::string> log;
  // Each entry is its own index, so the first one shown must be 300 − 50 = 250.
  for (int i = 0; i < 300; ++i) log.push_back(std::to_string(i));
  const auto shown = newest(log);
  ASSERT_EQ(shown.size(), 50u);
  EXPECT_EQ(shown.front(), "250");
  EXPECT_EQ(shown.back(), "299");
  EXPECT_EQ(newest({"a", "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(log_header(true), "▼ журнал");
  EXPECT_EQ(log_header(false), "▲ журнал");
}

}  // namespace
}  // namespace kelvane::run::gui
