// The style editor inside the window: made from "styles.json" beside the project, attached to each new session,
// pumped every frame before the widgets, its tempo handed to the plug-ins and its messages said once.

#include "gui/editor_link.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>

#include "gui/tests/app_fixture.h"
#include "gui/tests/headless_frame.h"
#include "host/tests/host_fixture.h"
#include "host/tests/said.h"
#include "song-editor/document.h"
#include "song-format/tests/one_tick_bars.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/shared_files.h"

namespace kelvane::run::gui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStyle = "styles/LingusFunk.S066.sty";

class EditorLinkTest : public testing::AppFixture {
 protected:
  // A project in `folder`.
  static fs::path project_in(const fs::path& folder) {
    fs::create_directories(folder);
    const auto path = folder / "kelvane.config.json";
    EXPECT_TRUE(config::save(path, base_project()).ok());
    return path;
  }

  // "styles.json" beside the project naming a copy of the fixture style as the last one opened.
  fs::path settings_with_style() {
    const auto style = dir_ / "LingusFunk.S066.sty";
    kelvane::testing::copy_fixture(kStyle, style);
    std::ofstream(dir_ / "styles.json") << "{\"last_file\": \"" << style.string() << "\"}";
    return style;
  }

  void frame(platform::FrameInput input = {}) {
    testing::HeadlessFrame one(toolkit_, Clock::now());
    one.input() = std::move(input);
    app_->update(one);
    toolkit_.end();
    input_ = std::move(one.input());
  }

  testing::Headless toolkit_;
  platform::FrameInput input_;
};

TEST_F(EditorLinkTest, TheStyleReopensBesideTheProjectAndTheFrameHandsItOn) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = settings_with_style();
  say("-- editor --");
  app_ = App::create(project_in(dir_), 0, render_.starter(), scan::Folders{});
  ASSERT_NE(app_->session, nullptr);
  EXPECT_EQ(app_->editor.settings_path, dir_ / "styles.json");
  ASSERT_TRUE(app_->editor.doc.has_value());
  EXPECT_TRUE(app_->editor.style_control.has_value()) << "attached to the session";
  // The editor's own messages, said since the marker.
  const auto style_said = [] {
    auto said = run::testing::said_after("-- editor --");
    std::erase_if(said, [](const std::string& m) { return !m.starts_with("Стиль "); });
    return said;
  };
  EXPECT_TRUE(style_said().empty()) << "messages wait for the frame";

  // The Space of the frame is the editor's start key: consumed before the widgets see it.
  platform::FrameInput input;
  input.presses.push_back({platform::Key::Space, {}});
  input.presses.push_back({platform::Key::Space, {.ctrl = true}});
  frame(std::move(input));
  ASSERT_EQ(input_.presses.size(), 2u);
  EXPECT_TRUE(input_.presses[0].consumed);
  EXPECT_FALSE(input_.presses[1].consumed) << "Ctrl+Space is no key of the player";

  const auto said = style_said();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(style.filename().string()), std::string::npos) << said[0];
  EXPECT_TRUE(app_->editor.messages.empty());
  frame();
  EXPECT_EQ(style_said().size(), 1u) << "said once";

  auto& transport = *app_->session->host->transport;
  EXPECT_DOUBLE_EQ(transport.tempo.load(), std::clamp(app_->editor.style_tempo, 20.0, 400.0));
  app_->editor.style_tempo = 87.0;
  frame();
  EXPECT_DOUBLE_EQ(transport.tempo.load(), 87.0);
  app_->editor.style_tempo = 1000.0;
  frame();
  EXPECT_DOUBLE_EQ(transport.tempo.load(), 400.0);
}

// Open project and Apply store a new session: the same editor, with its settings file, attaches to it.
TEST_F(EditorLinkTest, EveryNewSessionGetsTheSameEditorAttached) {
  app_ = App::create(project_in(dir_), 0, render_.starter(), scan::Folders{});
  ASSERT_TRUE(app_->editor.style_control.has_value());
  const auto* first = &app_->editor.style_control->status();

  app_->open_project(project_in(dir_ / "other"));
  ASSERT_NE(app_->session, nullptr);
  ASSERT_TRUE(app_->editor.style_control.has_value());
  const auto* second = &app_->editor.style_control->status();
  EXPECT_NE(second, first) << "new players for the new engine";
  EXPECT_EQ(app_->editor.settings_path, dir_ / "styles.json") << "the first project's settings for the window's life";

  app_->apply_audio();
  ASSERT_NE(app_->session, nullptr);
  EXPECT_NE(&app_->editor.style_control->status(), second);
}

// A style's program changes would replace the sounds of a default instrument that takes none: without a settings
// file the arranger then starts sending no voices, and a settings file keeps what it says.
TEST_F(EditorLinkTest, TheArrangerSendsNoVoicesToTheDefaultInstrumentWhenItTakesNone) {
  struct Case {
    std::string instrument;
    const char* settings;  // "styles.json", none without one
    std::string mode;
  };
  const std::string none_unless_taken = config::kDefaultInstrumentTakesVoices ? "style" : "off";
  const Case cases[] = {
      {std::string(config::kDefaultInstrument), nullptr, none_unless_taken},
      {std::string(config::kDefaultInstrument), "{\"voice_modes\": [\"map\"]}", "map"},
      {std::string(config::kDefaultInstrument), "{}", "style"},
      {run::testing::test_plugin("test-synth"), nullptr, "style"},
  };
  for (const Case& c : cases) {
    app_.reset();
    const auto folder = dir_ / fmt::format("case-{}", &c - cases);
    auto project = base_project();
    project.slots.resize(1);
    project.slots[0].instrument = c.instrument;
    fs::create_directories(folder);
    ASSERT_TRUE(config::save(folder / "kelvane.config.json", project).ok());
    if (c.settings) std::ofstream(folder / "styles.json") << c.settings;
    app_ = App::create(folder / "kelvane.config.json", 0, render_.starter(), scan::Folders{});
    EXPECT_EQ(app_->editor.settings.voice_modes[0], c.mode) << c.instrument << " " << (c.settings ? c.settings : "");
    EXPECT_EQ(app_->editor.settings.voice_modes[7], c.mode == "map" ? "style" : c.mode);
  }
  // Kept once the settings are written.
  const auto first = dir_ / "case-0" / "kelvane.config.json";
  app_.reset();
  app_ = App::create(first, 0, render_.starter(), scan::Folders{});
  app_->editor.save_settings();
  app_.reset();
  ASSERT_TRUE(fs::exists(dir_ / "case-0" / "styles.json"));
  app_ = App::create(first, 0, render_.starter(), scan::Folders{});
  EXPECT_EQ(app_->editor.settings.voice_modes[3], none_unless_taken);
}

// Without a session the editor is made and pumped but not attached; the tabs still read its settings.
TEST_F(EditorLinkTest, WithoutASessionTheEditorRunsUnattached) {
  std::ofstream(dir_ / "broken.json") << "[";
  app_ = App::create(dir_ / "broken.json", 0, render_.starter(), scan::Folders{});
  ASSERT_EQ(app_->session, nullptr);
  EXPECT_FALSE(app_->editor.style_control.has_value());
  EXPECT_EQ(app_->editor.settings_path, dir_ / "styles.json");

  app_->editor.settings.bindings[2] = {style_editor::BindingConfig::MIDI_OUT, 5};
  app_->editor.settings.midi_out.port = "Synth port";
  struct Case {
    bool acmp;
    std::uint8_t split;
    std::optional<std::uint8_t> shown;
  };
  for (const Case c : {Case{true, 54, 54}, Case{true, 200, 127}, Case{false, 54, std::nullopt}}) {
    app_->editor.settings.input.acmp = c.acmp;
    app_->editor.settings.input.split = c.split;
    frame();
    EXPECT_EQ(app_->accompaniment_split, c.shown) << c.acmp << " " << int(c.split);
  }
  ASSERT_EQ(app_->style_parts.bindings.size(), 8u);
  EXPECT_EQ(app_->style_parts.bindings[2].slot, kMidiOutTarget);
  EXPECT_EQ(app_->style_parts.bindings[2].channel, 5);
  EXPECT_EQ(app_->style_parts.bindings[0].slot, 1);
  EXPECT_EQ(app_->style_parts.midi_out_port, "Synth port");
  EXPECT_EQ(playing_song_tempo(app_->editor), std::nullopt);
}

// The Song tab takes the song's undo keys before the style editor's shortcuts, which act on the Styles tab's style;
// its body draws with and without a song.
TEST_F(EditorLinkTest, OnTheSongTabCtrlZUndoesTheSongNotTheStyle) {
  KELVANE_REQUIRE_FIXTURES("styles");
  settings_with_style();
  app_ = App::create(project_in(dir_), 7, render_.starter(), scan::Folders{});
  auto& editor = app_->editor;
  ASSERT_TRUE(editor.doc.has_value());
  editor.mode = style_editor::Mode::Editor;
  frame();
  EXPECT_FALSE(editor.song.song) << "the tab draws the hint without a song";

  style_editor::song::new_song(editor);
  editor.messages.clear();
  auto& song = editor.song;
  song.history->edit(*song.song, "ноты", [](song_format::Song& s) { s.set_notes(0, {{0, 480, 60, 100, 0}}); });
  const auto style_steps = editor.doc->history.undo_steps().size();
  say("-- song undo --");
  platform::FrameInput input;
  input.presses.push_back({platform::Key::Z, {.ctrl = true}});
  frame(std::move(input));
  EXPECT_TRUE(input_.presses[0].consumed);
  EXPECT_TRUE(song.song->tracks[0].notes(song.song->end_tick()).empty()) << "the song's edit is undone";
  EXPECT_EQ(editor.doc->history.undo_steps().size(), style_steps);
  EXPECT_EQ(run::testing::said_after("-- song undo --"), std::vector<std::string>{"Песня: отменено «ноты»"});

  app_->tab = 6;
  input = {};
  input.presses.push_back({platform::Key::Y, {.ctrl = true}});
  frame(std::move(input));
  EXPECT_TRUE(song.song->tracks[0].notes(song.song->end_tick()).empty()) << "Ctrl+Y on the Styles tab is the style's";
}

// A song whose bars are one tick long, named as the last song: the window starts with it and draws its tab with
// what its notes need, never what its hundreds of millions of bars would.
TEST_F(EditorLinkTest, ASongOfBillionsOfBarsOpensAtTheStartAndItsTabDraws) {
  using song_format::testing::kLongestDelta;
  constexpr std::size_t kMegabyte = std::size_t(1) << 20;
  // What the window's start allocates on this thread without a song.
  kelvane::testing::start_tracking_allocations();
  app_ = App::create(project_in(dir_ / "plain"), 7, render_.starter(), scan::Folders{});
  const std::size_t without_song = kelvane::testing::allocated_since_start();
  kelvane::testing::stop_tracking_allocations();
  ASSERT_GT(without_song, 0u) << "the window's start is watched";
  app_.reset();

  for (const std::size_t gaps : {std::size_t(1), std::size_t(64)}) {
    SCOPED_TRACE(gaps);
    const fs::path folder = dir_ / fmt::format("gaps-{}", gaps);
    fs::create_directories(folder);
    const fs::path song = folder / "long.mid";
    const auto bytes = song_format::testing::one_tick_bars(gaps);
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(folder / "styles.json") << "{\"song\": {\"last_file\": \"" << song.string() << "\"}}";

    say("-- long song --");
    kelvane::testing::start_tracking_allocations();
    app_ = App::create(project_in(folder), 7, render_.starter(), scan::Folders{});
    const std::size_t with_song = kelvane::testing::allocated_since_start();
    kelvane::testing::stop_tracking_allocations();
    ASSERT_NE(app_->session, nullptr);
    ASSERT_TRUE(app_->editor.song.song.has_value());
    EXPECT_LT(with_song, without_song + 64 * kMegabyte) << without_song << " without the song";
    const std::uint64_t bars = gaps * kLongestDelta;
    EXPECT_EQ(app_->editor.song.bar_tracks.size(), bars);

    // The Song tab with its transport: a frame costs what a frame of a short song does.
    for (int i = 0; i < 3; ++i) {
      kelvane::testing::start_tracking_allocations();
      frame();
      const std::size_t in_frame = kelvane::testing::allocated_since_start();
      kelvane::testing::stop_tracking_allocations();
      EXPECT_LT(in_frame, kMegabyte);
    }
    const auto said = run::testing::said_after("-- long song --");
    const std::string opened = fmt::format("Песня {} открыта: SMF 0, PPQ 1, тактов {}, темп 120, дорожек с нотами 1",
                                           song.string(), bars);
    EXPECT_NE(std::find(said.begin(), said.end(), opened), said.end()) << fmt::format("{}", fmt::join(said, "\n"));
    app_.reset();
  }
}

// A settings change made while a pointer button is held (a drag) is written once in the first frame after the
// release; one still waiting when the window closes is written then.
TEST_F(EditorLinkTest, SettingsSavedDuringADragWaitForTheReleaseOrTheExit) {
  app_ = App::create(project_in(dir_), 7, render_.starter(), scan::Folders{});
  auto& editor = app_->editor;
  const auto file = dir_ / "styles.json";
  const auto text = [&] {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  platform::FrameInput held;
  held.pointer_held = true;
  frame(held);
  editor.settings.song.punch_in = 7;
  editor.save_settings();
  EXPECT_EQ(text().find("\"punch_in\": 7"), std::string::npos) << "not while the button is held";
  frame();
  EXPECT_NE(text().find("\"punch_in\": 7"), std::string::npos) << "written after the release";

  frame(held);
  editor.settings.song.punch_in = 9;
  editor.save_settings();
  ASSERT_TRUE(app_->on_exit().ok());
  EXPECT_NE(text().find("\"punch_in\": 9"), std::string::npos) << "written at exit";
}

}  // namespace
}  // namespace kelvane::run::gui
