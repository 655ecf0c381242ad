#pragma once
// A style editor over a settings file in a fresh folder, attached to players whose rings the test holds: what the
// editor sent can be read from the control rings while no band plays.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/midi_event.h"
#include "style-editor/new_style.h"
#include "style-editor/style_editor.h"
#include "style-engine/tests/fixtures.h"
#include "tests/support/shared_files.h"

namespace style_editor::testing {

// A new style of PPQ 1920 in 4/4 whose only playable section, "Main A" (index 2), is four bars long.
inline sty_format::Style one_main() {
  NewStyleForm form;
  for (auto& row : form.sections) row.enabled = row.name == "Main A";
  return build_new_style(form);
}

// The messages of one kind among those sent, in order.
template <typename T, typename Messages>
std::vector<T> messages_of(const Messages& messages) {
  std::vector<T> out;
  for (const auto& message : messages)
    if (const auto* m = std::get_if<T>(&message)) out.push_back(*m);
  return out;
}

// How many messages of one kind were sent; for kinds that own data and cannot be copied out.
template <typename T, typename Messages>
std::size_t count_of(const Messages& messages) {
  std::size_t n = 0;
  for (const auto& message : messages) n += std::holds_alternative<T>(message) ? 1 : 0;
  return n;
}

class EditorRig {
 public:
  // No port list from the audio server: a busy or stopped server would hold every attach.
  EditorRig() : folder_(kelvane::testing::fresh_temp_dir("style-editor")), editor(StyleEditor::create(folder_ / "styles.json")) {
    editor.list_out_ports = [] { return std::vector<std::string>{}; };
  }
  ~EditorRig() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  EditorRig(const EditorRig&) = delete;
  EditorRig& operator=(const EditorRig&) = delete;

  struct Sent {
    std::vector<style_engine::ToPlayer> style;
    std::vector<song_engine::ToPlayer> song;
  };

  // Attaches over new rings and returns what the editor sent on them; the band is kept, not installed.
  Sent attach() {
    style_rings = {};
    song_rings = {};
    band = editor.attach(style_rings, song_rings);
    return drain();
  }

  // The messages sent since the last drain.
  Sent drain() {
    Sent sent;
    while (auto message = style_rings.control->pop()) sent.style.push_back(std::move(*message));
    while (auto message = song_rings.commands->pop()) sent.song.push_back(std::move(*message));
    return sent;
  }

  // Installs a fixture style as the open document with its player data.
  void open_fixture_style(const std::string& file = "16beat.S556.prs") {
    auto style = style_engine::testing::load_fixture(file);
    ASSERT_TRUE(style) << file;
    editor.set_doc(StyleDoc::opened(std::move(*style), kelvane::testing::fixture("styles/" + file)));
  }

  // The fixture style open and the players attached, with the named section and a part selected.
  void open_attached(const std::string& section, std::uint8_t part) {
    open_fixture_style();
    attach();
    std::size_t index = 0;
    while (index < editor.doc->style.sections.size() && editor.doc->style.sections[index].name != section) ++index;
    editor.section = index;
    editor.part = part;
  }

  // Renders a block of the band, so that the players take what the editor sent (the control rings are read there),
  // then offers it MIDI messages as the keyboard sends them.
  void play(const std::vector<std::uint32_t>& messages) {
    auto silent = [](std::size_t, engine::event::BlockEvent) {};
    band->render(256, 48000.0, silent);
    for (const std::uint32_t message : messages) band->midi_in(0, message);
  }

  // A continuous sustain on channel 1, pressed and lifted: 30, 70, 100, 127, then 90, 40, 0.
  static std::vector<std::uint32_t> continuous_sustain() {
    std::vector<std::uint32_t> values;
    for (const std::uint8_t value : {30, 70, 100, 127, 90, 40, 0})
      values.push_back(engine::event::pack(0xB0, 64, value));
    return values;
  }

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;

 public:
  StyleEditor editor;
  style_engine::PlayerRings style_rings;
  song_engine::SongRings song_rings;
  std::unique_ptr<song_engine::Band> band;
};

}  // namespace style_editor::testing
