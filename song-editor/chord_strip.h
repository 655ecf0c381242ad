#pragma once
// The chord strip without a window: the bars of the song with its section and chord marks over them, laid out in
// points; what the pointer hits; the one action a frame of clicks, drags and double clicks yields; and the shapes it
// paints, in order, only those in view. The drawing fills the pointer record and paints the shapes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "editing/roll_paint.h"
#include "song-editor/chord_track.h"

namespace style_editor::song {

struct ChordStripRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Inside or on the border.
  bool contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  bool operator==(const ChordStripRect&) const = default;
};

// Where the strip lies: its rectangle R (left and top given), the bar width, the bars shown and the tick after them.
struct StripGeometry {
  float left = 0, top = 0;
  float bar_width = 90;     // P
  std::uint64_t bars = 4;   // N
  std::uint64_t end = 0;    // T: the first tick after the last bar shown

  static constexpr float kHeight = 64, kRuler = 16, kRow = 22;
  float origin() const { return left + 2; }  // L: where bar 1 starts
  float width() const { return float(double(bars) * bar_width + 8); }
  ChordStripRect rect() const { return {left, top, left + width(), top + kHeight}; }
  float section_top() const { return top + kRuler; }
  float section_bottom() const { return top + kRuler + kRow; }
  float chord_top() const { return top + kRuler + kRow + 2; }
  float chord_bottom() const { return chord_top() + kRow; }
};
// N: at least 4, the song's bars, and the bar of the last mark + 2.
StripGeometry strip_geometry(const ChordFrame& frame, float bar_width, float left, float top);

double tick_x(const ChordFrame& frame, const StripGeometry& geometry, std::uint64_t tick);
std::uint64_t x_tick(const ChordFrame& frame, const StripGeometry& geometry, double x);

// The width of a text at size 13 in points.
using TextWidth = std::function<float(std::string_view)>;

// A mark's rectangle: from its x, its text's width + 8 wide, over its row.
struct StripHit {
  Sel mark;
  ChordStripRect rect;
};
// Every section mark, then every chord mark, in tick order.
std::vector<StripHit> strip_hits(const ChordFrame& frame, const StripGeometry& geometry, const TextWidth& width);
// The mark under a point: searched from the last chord back to the first section.
std::optional<Sel> hit_at(const std::vector<StripHit>& hits, float x, float y);

// One frame of the strip's pointer, as the drawing saw it.
struct ChordStripPointer {
  std::optional<std::pair<float, float>> at;  // the pointer, when known
  bool held = false;          // the primary button is down
  bool drag_start = false;    // the primary button went down on the strip
  bool drag_stop = false;     // it was released after a press on the strip
  bool double_click = false;  // primary
  bool click = false;         // primary
  bool secondary_click = false;
};

namespace strip {
struct Select {
  Sel mark;
};
struct Move {
  Sel::Kind kind;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};
struct Add {
  Sel::Kind kind;
  std::uint64_t tick = 0;
};
struct Delete {
  Sel mark;
};
struct Locate {
  std::uint64_t tick = 0;
};
}  // namespace strip
using StripAction = std::variant<strip::Select, strip::Move, strip::Add, strip::Delete, strip::Locate>;

// The pointer's steps in order (a drag's start, its target, its drop; a double click, a secondary click, a click),
// later ones replacing the action of earlier ones. A drag's start selects the mark and starts chord_drag; its drop
// moves the mark where it was last dragged to, wherever the pointer is then. A drag whose drop was not seen ends
// where it began once the button is up.
std::optional<StripAction> strip_pointer(SongState& state, const ChordFrame& frame, const StripGeometry& geometry,
                                         const std::vector<StripHit>& hits, const ChordStripPointer& pointer);
// Applied after the strip: select, the mark operations, or the player sent to a bar.
void apply_strip_action(StyleEditor& editor, const StripAction& action);

// The strip's own Delete key, taken before the widgets: while the pointer was over it in the frame before, no text
// field has the keyboard and a mark is selected, Delete (no modifier) deletes that mark. True when it took the key.
bool strip_delete_key(StyleEditor& editor, platform::FrameInput& input);

// The colours of the strip that the theme chooses.
struct StripTheme {
  piano::Colour background, line, weak_text, text, fill, highlight;
};

// A section's colour by its name.
piano::Colour section_colour(std::string_view name);

// The shapes of a frame in painting order: the background, the bar lines and numbers, the section blocks, the chord
// boxes, a drag in progress and the song's position; of the bars, lines and marks only those between view_left and
// view_right.
piano::Painting strip_shapes(const SongState& state, const ChordFrame& frame, const StripGeometry& geometry,
                             const TextWidth& width, const StripTheme& theme, float view_left, float view_right);

}  // namespace style_editor::song
