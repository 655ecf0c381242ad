#pragma once
// The rules of the edit page's section, channel, voice and mixer bars: editor-only mute and solo, the section-length
// change, and the voice and mixer values a part shows (the section's own setup over the SInt setup).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sty-format/style.h"

namespace style_editor::editor {

// The section-length field's range in bars.
inline constexpr std::uint64_t kMaxSectionBars = 64;

// The parts that stay silent: the muted ones, and with any solo the ones without it.
constexpr std::uint8_t silent_parts(std::uint8_t mute, std::uint8_t solo) {
  return std::uint8_t(mute | (solo != 0 ? ~solo : 0));
}

// The solo mask after a click on part p's S button: with Ctrl the part alone (or none when it was alone), else the
// part's bit flipped.
constexpr std::uint8_t solo_clicked(std::uint8_t solo, unsigned part, bool ctrl) {
  const auto bit = std::uint8_t(1u << part);
  if (!ctrl) return std::uint8_t(solo ^ bit);
  return solo == bit ? std::uint8_t(0) : bit;
}

// What the section-length field follows: the selected section and part, and that section's length in bars.
struct LengthFollowed {
  std::size_t section = 0;
  std::uint8_t part = 0;
  std::uint64_t bars = 0;
  bool operator==(const LengthFollowed&) const = default;
};

// The length field's value before it is drawn: the user's value stays until the field follows something else (another
// section or part, or a length changed by "Применить", an undo or another document); then, and while it is 0, the
// section's bars.
constexpr std::uint64_t followed_length(std::uint64_t shown, const std::optional<LengthFollowed>& before,
                                        const LengthFollowed& now) {
  return shown == 0 || before != now ? now.bars : shown;
}

// The section made `bars` bars long (clamped to 1..64): notes beyond the new end go, notes crossing it end there,
// later sections and End of Track move by the difference.
void change_section_length(sty_format::Style& style, std::size_t section, std::uint64_t bars);

// A part's setups in a section: the source channel, the section's own setup at its start, and the SInt setup.
struct PartSetups {
  std::uint8_t source = 8;
  sty_format::edit::ChannelSetup section;
  sty_format::edit::ChannelSetup sint;

  // The voice the bar starts from: the section's, else the SInt voice, else 0/0/0.
  sty_format::edit::Voice voice() const;
  // A mixer knob's value: the section's, else the SInt's; none when neither has the controller.
  std::optional<std::uint8_t> controller(std::uint8_t number) const;
  bool operator==(const PartSetups&) const = default;
};
PartSetups part_setups(const sty_format::Style& style, std::size_t section, std::uint8_t part);

// "Звук канала {} {}{}:" with " (свой в «{}»)" when the section has its own voice.
std::string voice_bar_label(const sty_format::Style& style, std::size_t section, std::uint8_t part, const PartSetups& setups);

// The key a part's audition sounds: 38 for the drum parts 0 and 1, else 60.
constexpr std::uint8_t audition_key(std::uint8_t part) { return part < 2 ? 38 : 60; }
// A voice as the player's audition word: bit 0 present, MSB in bits 8-15, LSB 16-23, program 24-31.
std::uint32_t audition_word(const std::optional<sty_format::edit::Voice>& voice);

}  // namespace style_editor::editor
