#pragma once
// The interface fonts: the system's font files (platform/font_files.h) at every size the views use, with bold and
// monospace faces and the fallback faces merged in for the code points the main face lacks. Dear ImGui 1.86
// draws only the code points put in its atlas, so the atlas holds Latin, Latin-1, Cyrillic and every symbol the
// window's texts use.

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "platform/font_files.h"

namespace look {

enum class Face { Regular, Bold, Mono };

// The sizes the views name. The small whole sizes are the piano rolls' key labels, as high as a key row: a text
// drawn smaller than its font was made loses strokes one pixel thin (a minus sign).
inline constexpr float kFontSizes[] = {5.0f,  6.0f,  7.0f,  8.0f,  9.0f,  10.0f, 11.0f, 11.5f, 12.0f,
                                       12.5f, 13.0f, 13.5f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 22.0f};
// The large values of the arranger panel (tempo, transposer, chord): the regular face only.
inline constexpr float kLargeSizes[] = {38.0f, 40.0f};

// The system's font files (platform/font_files.h).
using platform::FontFiles;
using platform::find_font_files;

// The code points put in the atlas, as the toolkit's zero-ended list of ranges.
const ImWchar* glyph_ranges();

// Adds every face at every size to the atlas, the regular body size first (the default font). Faces whose file
// cannot be read are left out; without a regular face the toolkit's own font stays, and nothing is said.
void add_fonts(ImFontAtlas& atlas, const FontFiles& files);

// The font of a face nearest to a size among those in the current context's atlas; the current font when the
// atlas has none of that face.
ImFont* font(float size, Face face = Face::Regular);

// The size a text takes in the font of a face nearest to a size.
ImVec2 text_size(std::string_view text, float size, Face face = Face::Regular);

}  // namespace look
