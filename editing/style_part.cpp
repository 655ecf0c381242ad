/*
 * Gives note commands one checked way to the open style: target() validates the selection, edit()
 * records a change in the undo history and reports a refusal, and write_notes() is built on
 * edit().
 */
#include "editing/style_part.h"

#include <fmt/format.h>

namespace style_editor {

const OpenStyle* StylePart::target() const {
  if (!open || part > 7 || section >= open->style.sections.size()) return nullptr;
  return &*open;
}

bool StylePart::edit(const std::string& label, const std::function<common::Status(sty_format::Style&)>& change) const {
  const OpenStyle* doc = target();
  if (doc == nullptr) return false;
  common::Status done;
  // The history takes the change as a callback, so its status is carried out through done. The
  // method can be const because the style, history and messages are held by reference.
  doc->history.edit(doc->style, label, [&](sty_format::Style& style) { done = change(style); });
  if (!done) messages.push_back(fmt::format("Ноты не записаны: {}", done.error().chain()));
  return done.ok();
}

bool StylePart::write_notes(const std::string& label, std::vector<sty_format::edit::Note> notes) const {
  return edit(label, [&](sty_format::Style& style) { return style.set_notes(section, channel(), std::move(notes)); });
}

std::uint8_t source_channel(const sty_format::Style& style, std::size_t section, std::uint8_t channel) {
  // The section is indexed without a check, so callers need a valid one, for instance from
  // target().
  const auto sources = style.sources_for(style.sections[section].name, channel);
  return sources.empty() ? channel : sources.front();
}

}  // namespace style_editor
