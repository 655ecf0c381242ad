#pragma once
// What the Style tab's note commands act on, borrowed from the editor for one call: the open style with its
// undo history, the selected section and part, and the message list the commands report to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "editing/history.h"
#include "sty-format/style.h"

namespace style_editor {

using StyleHistory = history::History<sty_format::Style>;

// The open style and its undo history.
struct OpenStyle {
  sty_format::Style& style;
  StyleHistory& history;
};

struct StylePart {
  std::optional<OpenStyle> open;  // none: no style is open
  std::size_t section = 0;        // the selected section
  std::uint8_t part = 0;          // the selected part 0-7: MIDI channel 9 + part
  std::vector<std::string>& messages;

  // The part's 0-based MIDI channel.
  std::uint8_t channel() const { return std::uint8_t(part + 8); }
  // The open style when the selected section and part exist in it.
  const OpenStyle* target() const;
  // Runs a change of the open style as one undo step with the label; a refusal goes to the messages. False when
  // refused or without a target.
  bool edit(const std::string& label, const std::function<common::Status(sty_format::Style&)>& change) const;
  // Sets the part's notes in the section as one undo step.
  bool write_notes(const std::string& label, std::vector<sty_format::edit::Note> notes) const;
};

// The channel that carries a part's notes in a section: its first CASM source, else the part's own channel.
std::uint8_t source_channel(const sty_format::Style& style, std::size_t section, std::uint8_t channel);

}  // namespace style_editor
