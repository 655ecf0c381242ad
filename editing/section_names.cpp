/*
 * Decides whether a marker text names a section and lists the names to offer. Both tests accept
 * the shared built-in names plus the style's pattern names, so a change to one must be made in the
 * other. A null style simply adds no names.
 */
#include "editing/section_names.h"

#include <algorithm>
#include <array>

namespace style_editor::song {

namespace {

constexpr std::array<std::string_view, 17> kBuiltInNames = {
    "Intro A",  "Intro B",  "Intro C",    "Intro D",    "Main A",     "Main B",     "Main C",     "Main D",    "Ending A",
    "Ending B", "Ending C", "Ending D",   "Fill In AA", "Fill In BB", "Fill In CC", "Fill In DD", "Fill In BA"};

std::vector<std::string> style_names(const style_engine::StyleData* style) {
  std::vector<std::string> names;
  if (style == nullptr) return names;
  names.reserve(style->patterns.size());
  for (const auto& pattern : style->patterns) names.push_back(pattern.name);
  return names;
}

}  // namespace

bool is_section(std::string_view text, const style_engine::StyleData* style) {
  if (song_format::chords::is_section_name(text)) return true;
  if (style == nullptr) return false;
  return std::any_of(style->patterns.begin(), style->patterns.end(),
                     [&](const style_engine::Pattern& pattern) { return pattern.name == text; });
}

// The names are copied when the predicate is made: it stays usable after the style is gone, but
// does not see patterns changed later.
song_format::SectionTest section_test(const style_engine::StyleData* style) {
  return [names = style_names(style)](std::string_view text) {
    return song_format::chords::is_section_name(text) || std::find(names.begin(), names.end(), text) != names.end();
  };
}

std::vector<std::string> chord_section_names(const style_engine::StyleData* style) {
  std::vector<std::string> names = style_names(style);
  // Empty covers both no style and a style without patterns.
  if (!names.empty()) return names;
  return {kBuiltInNames.begin(), kBuiltInNames.end()};
}

}  // namespace style_editor::song
