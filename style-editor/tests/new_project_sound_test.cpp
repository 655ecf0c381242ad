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

// A project that does not exist yet, opened as the first start does, playing a fixture style in the arranger.
class NewProjectStyle {
 public:
  // No MIDI input opens and no editor window; the arranger's parts send their voices as `voice_mode` says.
  NewProjectStyle(const fs::path& dir, const std::string& voice_mode, const std::string& style = "16beat.S556.prs")
      : dir_(dir) {
    auto prepared = kelvane::run::prepare_project(dir / "kelvane.config.json");
    EXPECT_TRUE(prepared.ok()) << prepared.error().chain();
    if (!prepared.ok() || prepared->project.slots.size() != 1) return;
    prepared->project.midi.inputs = {"kvtest-new-project-no-such-port"};
    prepared->project.slots[0].open_editor = false;
    auto session = kelvane::run::Session::open(std::move(*prepared), false, render_.starter());
    EXPECT_TRUE(session.ok()) << session.error().chain();
    if (!session.ok()) return;
    session_ = std::move(*session);
    kelvane::testing::copy_fixture("styles/" + style, dir / style);
    editor_.emplace(StyleEditor::create(dir / "styles.json"));
    editor_->list_out_ports = [] { return std::vector<std::string>{}; };
    editor_->settings.voice_modes.assign(8, voice_mode);
    editor_->open(dir / style);
    EXPECT_TRUE(editor_->doc) << editor_->messages.back();
    EXPECT_TRUE(session_->host->send(engine::audio::SetNoteSource{editor_->attach()}).ok());
  }
  ~NewProjectStyle() {
    editor_.reset();
    if (session_) (void)kelvane::run::Session::close(std::move(session_), false);
  }

  bool opened() const { return session_ && editor_ && editor_->doc; }

  kelvane::run::Host& host() { return *session_->host; }
  StyleEditor& editor() { return *editor_; }
  kelvane::run::Session& session() { return *session_; }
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
    (void)kelvane::run::Session::close(std::move(session_), true);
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
      session_->tick();
      for (int block = 0; block < kBlocksPerFrame; ++block) peak = std::max(peak, render_.engine->block());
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
      session_->keyboard->send(
          {engine::clock::now_us(), {engine::queue::KEYBOARD_PORT, std::uint8_t(held ? 0x90 : 0x80), key, 100}});
  }

 private:
  fs::path dir_;
  kelvane::run::testing::RenderStarter render_;
  std::unique_ptr<kelvane::run::Session> session_;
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
