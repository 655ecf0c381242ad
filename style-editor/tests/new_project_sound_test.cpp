// A new project plays fixture styles and songs: ZynAddSubFX, the new project's instrument in slot 1, sounds for each
// part heard alone on the channel the default bindings send it to, and keeps the instruments of its parts whatever
// voices the songs and styles choose.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/clock.h"
#include "host/session.h"
#include "host/state_files.h"
#include "host/tests/render_engine.h"
#include "host/tests/zynaddsubfx_parts.h"
#include "host/zynaddsubfx.h"
#include "midi/smf.h"
#include "song-engine/messages.h"
#include "style-editor/style_editor.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/shared_files.h"
#include "vst2host/instance.h"

namespace style_editor {
namespace {

namespace fs = std::filesystem;

// The new project's instrument here.
const fs::path kZyn(kelvane::config::kDefaultInstrument);
const platform::KeyPress kSpace{platform::Key::Space, {}, false};
constexpr std::uint8_t kSubRhythm = 0;
constexpr std::uint8_t kRhythm = 1;
constexpr std::uint8_t kBass = 2;
constexpr std::uint8_t kNone = 8;
// Blocks of 256 frames at 48 kHz in a frame of the window.
constexpr int kBlocksPerFrame = 3;

// A project that does not exist yet in `dir`, opened as the first start does over the engine's render: no MIDI input
// opens and no editor window. It closes without saving when it goes.
struct NewProject {
  explicit NewProject(const fs::path& dir) {
    auto prepared = kelvane::run::prepare_project(dir / "kelvane.config.json");
    EXPECT_TRUE(prepared.ok()) << prepared.error().chain();
    if (!prepared.ok() || prepared->project.slots.size() != 1) return;
    prepared->project.midi.inputs = {"kvtest-new-project-no-such-port"};
    prepared->project.slots[0].open_editor = false;
    auto opened = kelvane::run::Session::open(std::move(*prepared), false, render.starter());
    EXPECT_TRUE(opened.ok()) << opened.error().chain();
    if (opened.ok()) session = std::move(*opened);
  }
  ~NewProject() { close(false); }
  NewProject(const NewProject&) = delete;
  NewProject& operator=(const NewProject&) = delete;

  // Closes the session as the window's close does, saving with `save`.
  void close(bool save) {
    if (session) (void)kelvane::run::Session::close(std::move(session), save);
  }

  kelvane::run::testing::RenderStarter render;
  std::unique_ptr<kelvane::run::Session> session;  // none when the project did not open with one slot
};

// A new project playing a fixture style in the arranger.
class NewProjectStyle {
 public:
  // The arranger's parts send their voices as `voice_mode` says.
  NewProjectStyle(const fs::path& dir, const std::string& voice_mode, const std::string& style = "16beat.S556.prs")
      : dir_(dir), project_(dir) {
    if (!project_.session) return;
    kelvane::testing::copy_fixture("styles/" + style, dir / style);
    editor_.emplace(StyleEditor::create(dir / "styles.json"));
    editor_->list_out_ports = [] { return std::vector<std::string>{}; };
    editor_->settings.voice_modes.assign(8, voice_mode);
    editor_->open(dir / style);
    EXPECT_TRUE(editor_->doc) << editor_->messages.back();
    EXPECT_TRUE(project_.session->host->send(engine::audio::SetNoteSource{editor_->attach()}).ok());
  }
  ~NewProjectStyle() { editor_.reset(); }

  bool opened() const { return project_.session && editor_ && editor_->doc; }

  kelvane::run::Host& host() { return *project_.session->host; }
  StyleEditor& editor() { return *editor_; }
  kelvane::run::Session& session() { return *project_.session; }
  bool playing() const { return editor_->style_control->status().playing.load(); }

  // Frames at the pace of the window, for what plays on a thread of its own in real time (a MIDI file).
  void frames_for(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      frames(1, kNone);
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  }

  // Closes the session as the window's close does, saving; the parts of the state slot 1 saved.
  std::vector<kelvane::run::testing::ZynPart> quit() {
    editor_.reset();
    project_.close(true);
    const auto record = kelvane::config::parse_state_file(
        kelvane::testing::read_text(kelvane::config::instrument_state_path(dir_ / "state", 0)));
    EXPECT_TRUE(record.ok()) << record.error().chain();
    if (!record.ok()) return {};
    const auto state = kelvane::config::decode_state(*record);
    EXPECT_TRUE(state.ok());
    if (!state.ok() || state->component.size() < vst2host::plugin::kStateHeader) return {};
    const std::string chunk(state->component.begin() + vst2host::plugin::kStateHeader, state->component.end());
    return kelvane::run::testing::zyn_parts(kelvane::run::testing::master_xml(chunk));
  }

  // Frames of the main loop, every part but `heard` muted (kNone: every part); the loudest sample rendered.
  float frames(int count, std::uint8_t heard, std::vector<platform::KeyPress> presses = {}) {
    float peak = 0.0f;
    platform::FrameInput input{std::move(presses), false, false};
    for (int frame = 0; frame < count; ++frame) {
      editor_->part_mutes = std::uint8_t(~(1u << heard));
      editor_->handle_keys(input);
      input = {};
      project_.session->tick();
      for (int block = 0; block < kBlocksPerFrame; ++block) peak = std::max(peak, project_.render.engine->block());
    }
    return peak;
  }

  // Starts the style on C major in the chord zone; the chord, let go once the style plays, stays in the chord
  // memory. The chord's own notes play slot 1 on channel 1: they ring out while no part is heard. Whether it plays.
  bool start() {
    chord(true);
    frames(5, kNone);
    frames(5, kNone, {kSpace});
    if (!playing()) return false;
    chord(false);
    frames(60, kNone);
    return true;
  }

  // C major in the chord zone, held or let go.
  void chord(bool held) {
    for (const std::uint8_t key : {48, 52, 55})
      project_.session->keyboard->send(
          {engine::clock::now_us(), {engine::queue::KEYBOARD_PORT, std::uint8_t(held ? 0x90 : 0x80), key, 100}});
  }

 private:
  fs::path dir_;
  NewProject project_;
  std::optional<StyleEditor> editor_;
};

// A General MIDI song whose tracks on channels 1-4 start with bank select and program change (piano, nylon guitar,
// acoustic bass, strings), then play a chord for two seconds at 120 BPM.
fs::path write_gm_song(const fs::path& path) {
  std::vector<midi::smf::TickEvent> events;
  const std::uint8_t programs[] = {0, 24, 32, 48};
  for (std::uint8_t channel = 0; channel < 4; ++channel) {
    events.push_back({0, {std::uint8_t(0xB0 | channel), 0, 0}, 3});
    events.push_back({0, {std::uint8_t(0xB0 | channel), 32, 0}, 3});
    events.push_back({0, {std::uint8_t(0xC0 | channel), programs[channel], 0}, 2});
  }
  for (std::uint8_t channel = 0; channel < 4; ++channel)
    events.push_back({10, {std::uint8_t(0x90 | channel), std::uint8_t(48 + 4 * channel), 90}, 3});
  for (std::uint8_t channel = 0; channel < 4; ++channel)
    events.push_back({1920, {std::uint8_t(0x80 | channel), std::uint8_t(48 + 4 * channel), 0}, 3});
  const auto bytes = midi::smf::write_format0(events);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

class NewProjectSound : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("new-project-style"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Each part alone is heard, as the style sends its voices and without them; without them ZynAddSubFX keeps the
// instruments the new project gave its parts (a program change makes it load one from its bank in their place).
TEST_F(NewProjectSound, TheRhythmAndTheBassAreHeard) {
  KELVANE_REQUIRE(fs::exists(kZyn), "needs ZynAddSubFX (zynaddsubfx-vst)");
  KELVANE_REQUIRE(fs::exists(fs::path(kelvane::run::zynaddsubfx::kBanks)), "needs ZynAddSubFX's banks (zynaddsubfx-data)");
  KELVANE_REQUIRE_FIXTURES("styles");
  for (const std::string mode : {"style", "off"}) {
    SCOPED_TRACE(mode);
    NewProjectStyle style(dir_ / mode, mode);
    ASSERT_TRUE(style.opened());
    ASSERT_EQ(style.host().slot_title(0).find("ZynAddSubFX"), 0u) << style.host().slot_title(0);

    ASSERT_TRUE(style.start());
    EXPECT_LT(style.frames(100, kNone), 1e-3f) << "no part heard";
    EXPECT_GT(style.frames(250, kRhythm), 0.005f) << "the Rhythm part alone";
    style.frames(60, kBass);  // what the drums still ring
    EXPECT_GT(style.frames(250, kBass), 0.005f) << "the Bass part alone";

    if (mode != "off") continue;
    const auto saved = style.host().slots[0].instrument->instance->save_state();
    ASSERT_TRUE(saved.ok()) << saved.error().chain();
    const std::string chunk(saved->component.begin() + vst2host::plugin::kStateHeader, saved->component.end());
    const auto parts = kelvane::run::testing::zyn_parts(kelvane::run::testing::master_xml(chunk));
    ASSERT_EQ(parts.size(), 16u);
    EXPECT_EQ(parts[9].name, "Drums Kit");
    EXPECT_EQ(parts[10].name, "Bass 1");
  }
}

// The Sub Rhythm part plays percussion of General MIDI's drum map above the drum kit's keys: alone it is heard at a
// level near the Rhythm part's, in a style whose Sub Rhythm is mostly tambourine and maracas and in one of congas,
// cowbell and claves.
TEST_F(NewProjectSound, TheSubRhythmIsHeardNearTheRhythm) {
  KELVANE_REQUIRE(fs::exists(kZyn), "needs ZynAddSubFX (zynaddsubfx-vst)");
  KELVANE_REQUIRE(fs::exists(fs::path(kelvane::run::zynaddsubfx::kBanks)), "needs ZynAddSubFX's banks (zynaddsubfx-data)");
  KELVANE_REQUIRE_FIXTURES("styles");
  for (const std::string file : {"16beat.S556.prs", "AfroCuban.S730.prs"}) {
    SCOPED_TRACE(file);
    NewProjectStyle style(dir_ / file, "off", file);
    ASSERT_TRUE(style.opened());
    ASSERT_TRUE(style.start());
    const float rhythm = style.frames(250, kRhythm);
    style.frames(60, kSubRhythm);  // what the drums still ring
    const float sub_rhythm = style.frames(250, kSubRhythm);
    ASSERT_GT(rhythm, 0.005f) << "the Rhythm part alone";
    // Shakers and congas beside kick and snare: within 24 dB of the Rhythm part's peak, and well above silence.
    EXPECT_GT(sub_rhythm, 0.01f) << "the Sub Rhythm part alone";
    EXPECT_GT(20.0f * std::log10(sub_rhythm / rhythm), -24.0f)
        << "the Sub Rhythm part alone: " << sub_rhythm << ", the Rhythm part: " << rhythm;
  }
}

// The metronome plays keys 76 and 77 on channel 10: with every part muted, its clicks are heard within 8 dB of the
// Rhythm part's peak.
TEST_F(NewProjectSound, TheMetronomeIsHeardBesideTheRhythm) {
  KELVANE_REQUIRE(fs::exists(kZyn), "needs ZynAddSubFX (zynaddsubfx-vst)");
  KELVANE_REQUIRE(fs::exists(fs::path(kelvane::run::zynaddsubfx::kBanks)), "needs ZynAddSubFX's banks (zynaddsubfx-data)");
  KELVANE_REQUIRE_FIXTURES("styles");
  NewProjectStyle style(dir_, "off");
  ASSERT_TRUE(style.opened());
  ASSERT_TRUE(style.start());
  const float rhythm = style.frames(250, kRhythm);
  ASSERT_GT(rhythm, 0.005f) << "the Rhythm part alone";
  style.editor().set_metronome_on(true);
  style.frames(60, kNone);  // what the drums still ring
  const float clicks = style.frames(250, kNone);
  EXPECT_GT(clicks, 0.005f) << "the metronome alone";
  EXPECT_GT(20.0f * std::log10(clicks / rhythm), -8.0f)
      << "the metronome: " << clicks << ", the Rhythm part: " << rhythm;
}

// A new project's channel 10 played from the keyboard, key by key: the metronome's keys and a key of each range the
// drum kit gets from other banks sound as loud as the kit's own kick, snare and hi-hat, within 6 dB of their span.
TEST_F(NewProjectSound, ChannelTenSoundsOnTheMetronomesKeysAndOnEveryAddedRange) {
  KELVANE_REQUIRE(fs::exists(kZyn), "needs ZynAddSubFX (zynaddsubfx-vst)");
  KELVANE_REQUIRE(fs::exists(fs::path(kelvane::run::zynaddsubfx::kBanks)), "needs ZynAddSubFX's banks (zynaddsubfx-data)");
  struct Case {
    std::uint8_t key;
    const char* what;
  };
  const Case cases[] = {
      {76, "the metronome's accent, a high wood block"},
      {77, "the metronome's click, a low wood block"},
      {51, "a ride cymbal"},
      {63, "an open high conga"},
      {70, "maracas"},
      {81, "an open triangle"},
  };
  for (const auto& range : kelvane::run::zynaddsubfx::kDrumRanges)
    EXPECT_TRUE(std::ranges::any_of(cases, [&](const Case& c) { return c.key >= range.low && c.key <= range.high; }))
        << "no key of " << int(range.low) << "-" << int(range.high);

  NewProject project(dir_);
  ASSERT_TRUE(project.session);
  auto& render = *project.render.engine;
  auto& keyboard = *project.session->keyboard;
  // The loudest block of a key struck on channel 10 and let go, in dBFS.
  const auto heard = [&](std::uint8_t key) {
    for (int block = 0; block < 20; ++block) render.block();
    keyboard.send({engine::clock::now_us(), {engine::queue::KEYBOARD_PORT, 0x99, key, 100}});
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block) peak = std::max(peak, render.block());
    keyboard.send({engine::clock::now_us(), {engine::queue::KEYBOARD_PORT, 0x89, key, 0}});
    for (int block = 0; block < 200; ++block) render.block();
    return 20.0f * std::log10(std::max(peak, 1e-12f));
  };
  float quietest = 0.0f, loudest = -240.0f;
  for (const std::uint8_t key : {36, 38, 42}) {
    const float level = heard(key);
    quietest = std::min(quietest, level);
    loudest = std::max(loudest, level);
  }
  ASSERT_GT(quietest, -40.0f) << "the kit's own keys";
  for (const Case& c : cases) {
    const float level = heard(c.key);
    SCOPED_TRACE(fmt::format("key {}, {}: {:.1f} dB; the kit's kick, snare and hi-hat {:.1f} to {:.1f} dB", c.key,
                             c.what, level, quietest, loudest));
    EXPECT_GT(level, quietest - 6.0f);
    EXPECT_LT(level, loudest + 6.0f);
  }
}

// Songs and styles choose voices with bank selects and program changes, which ZynAddSubFX would take as instruments
// to load from the bank chosen in its own window, or none: played into the new project, from the console's `play`,
// the Song tab's player or a style that sends its voices, they leave every part its bank instrument, as the close
// saves it. The fixture style's MIDI starts with a voice on each of the 16 channels.
TEST_F(NewProjectSound, SongsAndStylesLeaveEveryPartItsInstrument) {
  KELVANE_REQUIRE(fs::exists(kZyn), "needs ZynAddSubFX (zynaddsubfx-vst)");
  KELVANE_REQUIRE(fs::exists(fs::path(kelvane::run::zynaddsubfx::kBanks)), "needs ZynAddSubFX's banks (zynaddsubfx-data)");
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto chunk = kelvane::run::zynaddsubfx::multitimbral_chunk(fs::path(kelvane::run::zynaddsubfx::kBanks));
  const auto given = kelvane::run::testing::zyn_parts(kelvane::run::testing::master_xml(chunk.bytes));
  ASSERT_EQ(given.size(), 16u);
  const fs::path song = write_gm_song(dir_ / "gm.mid");
  const fs::path fixture = dir_ / "16beat.S556.prs";
  kelvane::testing::copy_fixture("styles/16beat.S556.prs", fixture);

  enum class Through { Console, SongTab, Arranger };
  struct Case {
    const char* what;
    Through through;
    fs::path file;
  };
  const Case cases[] = {
      {"play, a GM song", Through::Console, song},
      {"play, the fixture style's MIDI", Through::Console, fixture},
      {"the Song tab, a GM song", Through::SongTab, song},
      {"the Song tab, the fixture style's MIDI", Through::SongTab, fixture},
      {"the arranger sending the style's voices", Through::Arranger, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewProjectStyle project(dir_ / fmt::format("case-{}", &c - cases), "style");
    ASSERT_TRUE(project.opened());
    project.frames(5, kNone);
    switch (c.through) {
      case Through::Console: {
        const auto played = project.session().playback.play_file(c.file, false);
        ASSERT_TRUE(played.ok()) << played.error().chain();
        project.frames_for(std::chrono::milliseconds(1500));
        project.session().playback.stop_file();
        break;
      }
      case Through::SongTab:
        ASSERT_TRUE(project.editor().open_song(c.file)) << project.editor().messages.back();
        project.frames(5, kNone);
        project.editor().song.control->send(song_engine::to_player::Play{});
        project.frames(100, kNone);
        ASSERT_TRUE(project.editor().song.control->status().playing.load()) << "the song plays";
        break;
      case Through::Arranger:
        ASSERT_TRUE(project.start());
        project.frames(40, kNone);
        break;
    }
    project.frames(20, kNone);
    const auto parts = project.quit();
    ASSERT_EQ(parts.size(), 16u);
    for (std::size_t part = 0; part < 16; ++part) {
      SCOPED_TRACE(part + 1);
      EXPECT_EQ(parts[part].channel, int(part));
      EXPECT_EQ(parts[part].name, given[part].name);
    }
  }
}

}  // namespace
}  // namespace style_editor
