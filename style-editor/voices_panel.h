#pragma once
// The voices panel's rules: each part's SInt voice and mixer values and its voice of its own in the selected
// section, the actions the panel's controls collect for the editor to apply after the grid, the voice map's look-up,
// and the voice list's search.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "editing/voices.h"
#include "style-editor/settings.h"
#include "sty-format/style.h"

namespace style_editor::editor {

using sty_format::edit::ChannelSetup;
using sty_format::edit::Voice;

// One part's row as the panel reads it in a frame.
struct VoiceRow {
  std::uint8_t source = 8;            // the part's source channel in the section
  ChannelSetup sint;                  // its SInt setup (empty without an "SInt" section)
  std::optional<Voice> section_voice; // its voice at the section's start
  Voice copy() const { return sint.voice.value_or(Voice{}); }
  std::uint8_t volume() const { return sint.cc7.value_or(100); }
  std::uint8_t pan() const { return sint.cc10.value_or(64); }
  std::uint8_t reverb() const { return sint.cc91.value_or(40); }
  bool operator==(const VoiceRow&) const = default;
};

// The eight rows for section min(section, sections - 1); none without sections.
std::optional<std::array<VoiceRow, 8>> voice_rows(const sty_format::Style& style, std::size_t section);

// The SInt setup after the row's voice copy was edited, when it changed: a missing voice stays missing while the
// copy is 0/0/0.
std::optional<ChannelSetup> changed_sint(const ChannelSetup& stored, const Voice& copy);

namespace voice_action {
struct SintSetup {
  ChannelSetup setup;
  std::uint8_t source = 8;
};
struct SetController {
  std::uint8_t source = 8;
  std::uint8_t controller = 7;
  std::uint8_t value = 0;
};
struct SectionVoice {
  std::optional<Voice> voice;
  std::uint8_t source = 8;
};
struct SetMode {
  std::string mode;
};
struct Audition {
  Voice voice;
};
struct AddToMap {
  Voice voice;
};
}  // namespace voice_action

// What one control of part 0-7 asks for; applied after the grid in the order appended.
struct VoiceAction {
  std::uint8_t part = 0;
  std::variant<voice_action::SintSetup, voice_action::SetController, voice_action::SectionVoice, voice_action::SetMode,
               voice_action::Audition, voice_action::AddToMap>
      change;
};

// The voice modes the mode list offers, in order, with their texts; any other stored mode reads as "style".
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> VOICE_MODES{
    {{"off", "нет"}, {"style", "как в стиле"}, {"map", "по таблице"}}};
std::string_view mode_text(std::string_view mode);

// The first map row whose source voice is the voice (bank numbers by 7 bits, the row's program from 1).
const VoiceMapConfig* map_row_for(const std::vector<VoiceMapConfig>& map, const Voice& voice);
// The voice map row "→ табл." adds: the name of the first list entry of that voice, the voice, the program to bank 0.
VoiceMapConfig new_map_row(std::span<const voices::VoiceEntry> list, const Voice& voice);

// The name of the first list entry with exactly the voice's numbers; "—" without one.
std::string voice_name(std::span<const voices::VoiceEntry> list, const Voice& voice);
// Whether the list entry passes the search text: its name or category holds it, letters of any case.
bool passes_filter(const voices::VoiceEntry& entry, std::string_view filter);
// "{} · {} ({}/{}/{})": name, category, MSB, LSB, program from 1.
std::string entry_text(const voices::VoiceEntry& entry);

}  // namespace style_editor::editor
