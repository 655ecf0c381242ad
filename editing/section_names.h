#pragma once
// Which marker texts of a song are section marks, and the section names the song editor offers: the 17 names of
// the built-in test, and the sections of the loaded style (whose names may be any text, "Fill In AB" say).

#include <string>
#include <string_view>
#include <vector>

#include "song-format/chords.h"
#include "style-engine/style_data.h"

namespace style_editor::song {

// A section name: one of the 17 built-in names, or the name of a section of the style's player data (none
// without a loaded style).
bool is_section(std::string_view text, const style_engine::StyleData* style);
// The same as the predicate that reading and writing marks take; it holds its own copy of the style's names.
song_format::SectionTest section_test(const style_engine::StyleData* style);

// The sections of the loaded style in its order when it has any; else the 17 built-in names.
std::vector<std::string> chord_section_names(const style_engine::StyleData* style);

}  // namespace style_editor::song
