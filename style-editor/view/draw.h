#pragma once
// The painted pieces the arranger's views share: texts at a size and colour, card titles, cards, hover texts and
// the chip of the side panel. GUI thread, inside a frame.

#include <string_view>

#include <imgui.h>

#include "gui/theme.h"

namespace style_editor::view {

using Rgba = kelvane::run::gui::Rgba;

// Colours of the arranger's views.
namespace colour {
inline constexpr Rgba white{255, 255, 255};
inline constexpr Rgba violet{124, 92, 255};
inline constexpr Rgba light_violet{169, 149, 255};
inline constexpr Rgba halo{84, 52, 215};
inline constexpr Rgba lit_outline{154, 128, 255};
inline constexpr Rgba teal{34, 195, 166};
inline constexpr Rgba mint{63, 224, 192};
inline constexpr Rgba title{111, 118, 140};
inline constexpr Rgba grey{139, 145, 166};
inline constexpr Rgba body{207, 211, 224};
inline constexpr Rgba orange{245, 165, 36};
inline constexpr Rgba card_fill{26, 30, 43};
inline constexpr Rgba card_border{38, 43, 59};
inline constexpr Rgba chip_fill{34, 40, 58};
inline constexpr Rgba chip_hover{43, 50, 73};
inline constexpr Rgba chip_border{44, 50, 70};
inline constexpr Rgba chip_text{154, 161, 184};
}  // namespace colour

// What a drawn item tells its caller.
struct Response {
  bool hovered = false;
  bool clicked = false;
  bool double_clicked = false;
  bool active = false;
};

// The size of a text at a font size.
ImVec2 text_extent(std::string_view text, float size);
// Paints a text at a point; takes no layout space.
void paint_text(ImDrawList& painter, ImVec2 at, std::string_view text, float size, Rgba colour);
// A text at the cursor that takes its size in the layout; clickable texts need an id.
Response text(std::string_view text, float size, Rgba colour, const char* click_id = nullptr);
// A card title: upper case, size 11, letters 0.9 apart, in the title colour; centred in `centre_in` when given.
void card_title(std::string_view words, float centre_in = 0.0f);
// The hover text of the item just drawn.
void hover_text(std::string_view text);

// A card across the available width: fill, border, corner radius 10 and an inner margin of 12. Its body is drawn
// between begin and end; `inner` is the body's width.
class Card {
 public:
  Card();
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;
  float inner() const { return inner_; }
  float left() const { return left_; }

 private:
  ImVec2 top_left_;
  float width_ = 0.0f;
  float inner_ = 0.0f;
  float left_ = 0.0f;
};

}  // namespace style_editor::view
