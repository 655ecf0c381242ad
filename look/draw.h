#pragma once
// The drawn pieces the views share: texts at a size and colour, card titles, cards, hover texts and buttons that
// do nothing while disabled. GUI thread, inside a frame.

#include <string>
#include <string_view>

#include <imgui.h>

#include "look/theme.h"

namespace look {

// What a drawn item tells its caller.
struct Response {
  bool hovered = false;
  bool clicked = false;
  bool double_clicked = false;
  bool active = false;
};

// Paints a text at a point; takes no layout space.
void paint_text(ImDrawList& painter, ImVec2 at, std::string_view text, float size, Rgba colour);
// A text at the cursor that takes its size in the layout; clickable texts need an id.
Response text(std::string_view text, float size, Rgba colour, const char* click_id = nullptr);
// A card title's words in upper case: ASCII and Cyrillic letters; everything else as it is.
std::string upper_case(std::string_view words);
// A card title: upper case, size 11, letters 0.9 apart, in the title colour; centred in `centre_in` when given.
void card_title(std::string_view words, float centre_in = 0.0f);
// A line of text in a colour, laid out at the cursor in the current font.
void coloured_text(std::string_view text, Rgba colour);
// The hover text of the item just drawn, disabled or not, wrapped at 32 times the font size.
void hover_text(std::string_view text);
// A button that does nothing while disabled; true when clicked.
bool button(const char* label, bool enabled, ImVec2 size = ImVec2(0.0f, 0.0f));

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

}  // namespace look
