/*
 * Builds the discard question, putting the caller's word into a fixed sentence.
 */
#include "editing/unsaved.h"

#include <fmt/format.h>

namespace style_editor {

std::string discard_text(std::string_view whose) {
  return fmt::format("Изменения {} не сохранены. Отбросить их?", whose);
}

}  // namespace style_editor
