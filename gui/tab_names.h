#pragma once
// The names that choose the main window's start tab, each at its tab's index: "channels" 0 to "song" 7.

#include <array>
#include <string_view>

namespace kelvane::run::gui {

inline constexpr std::array<std::string_view, 8> kTabNames{"channels", "slots",  "mixer",  "layers",
                                                           "scenes",   "audio",  "styles", "song"};

}  // namespace kelvane::run::gui
