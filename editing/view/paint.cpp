/*
 * Turns a list of painted shapes into draw-list calls, where a later shape covers an earlier one.
 * One rectangle serves each kind: its corners bound a fill or outline, are the two ends of a line,
 * and give a text its starting point.
 */
#include "editing/view/paint.h"

#include "look/draw.h"
#include "look/fonts.h"

namespace style_editor::view {

void paint(ImDrawList& painter, const piano::Painting& painting) {
  using piano::Paint;
  for (const Paint& shape : painting.shapes()) {
    const ImVec2 a(shape.rect.left, shape.rect.top);
    const ImVec2 b(shape.rect.right, shape.rect.bottom);
    const ImU32 colour = colour_u32(shape.colour);
    switch (shape.kind) {
      case Paint::Kind::Fill: painter.AddRectFilled(a, b, colour, shape.rounding); break;
      case Paint::Kind::Outline: painter.AddRect(a, b, colour, shape.rounding, 0, shape.width); break;
      case Paint::Kind::Line: painter.AddLine(a, b, colour, shape.width); break;
      case Paint::Kind::Text: {
        ImVec2 at = a;
        // With this anchor `top` is the text's middle: a text 12 high at 100 starts at 94.
        if (shape.anchor == Paint::Anchor::LeftCentre) at.y -= look::text_size(shape.text(), shape.text_size).y / 2.0f;
        look::paint_text(painter, at, shape.text(), shape.text_size,
                         look::Rgba{shape.colour.r, shape.colour.g, shape.colour.b, shape.colour.a});
        break;
      }
    }
  }
}

}  // namespace style_editor::view
