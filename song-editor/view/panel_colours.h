#pragma once
// The colours of the Song tab's tracks table, recording panel and step panel.

#include "look/theme.h"

namespace style_editor::song::colour {

using look::Rgba;
inline constexpr Rgba white{255, 255, 255};
inline constexpr Rgba grey{160, 160, 160};
inline constexpr Rgba activity_on{63, 224, 192};
inline constexpr Rgba activity_off{60, 60, 60};
inline constexpr Rgba armed{200, 60, 60};
inline constexpr Rgba strip_fill{30, 30, 30};
inline constexpr Rgba strip_range{250, 170, 60, 60};
inline constexpr Rgba strip_bar{70, 130, 170};
inline constexpr Rgba strip_bar_selected{80, 160, 230};
inline constexpr Rgba strip_outline{250, 170, 60};
inline constexpr Rgba playhead{90, 220, 110};
inline constexpr Rgba recording{230, 70, 70};
inline constexpr Rgba cursor{63, 176, 224};

}  // namespace style_editor::song::colour
