#pragma once
// A piano roll's state kept between frames (what it showed last, its scroll requests, zoom and height, the drag in
// progress and the selected notes), what its host hands it every frame, and the edit it returns. The roll's rules are
// in roll_*.h, its drawing in view/piano_roll.h; the editors replace the selection.
//
//   every frame:  if (auto edit = piano::show(roll, input)) record(edit->label, std::move(edit->notes));
//                 if (auto note = std::exchange(roll.audition, std::nullopt)) sound(note->first, note->second);

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editing/note_id.h"
#include "sty-format/edit.h"

namespace style_editor::piano {

using sty_format::edit::Note;

// A point on the screen, in pixels.
struct Point {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Point&) const = default;
};

// The drag in progress.
struct RollDrag {
  enum class Kind : std::uint8_t {
    Box,       // a selection box from empty grid
    Move,      // a note's body: the selected notes move
    Resize,    // a note's right end: the selected notes' lengths change
    Velocity,  // a stem of the velocity lane
  };
  Kind kind = Kind::Box;
  std::size_t anchor = 0;  // position in the notes of the current input (not for Box)
  Point start;             // where the drag began
  std::optional<std::uint8_t> auditioned;  // Move: the key sounded last
  bool operator==(const RollDrag&) const = default;
};

// What the host hands the roll every frame. The spans must live through the call.
struct RollInput {
  std::optional<std::uint64_t> playhead;  // drawn when present; `follow` keeps it in view
  std::span<const Note> notes;            // shown and edited
  std::span<const Note> take_notes;       // a running recording, drawn only
  std::string_view id;                    // the scroll area's identity; the velocity lane is (id, "vel")
  // Sorted bar starts; past the last one bars go on every bar_ticks. Empty: bars of bar_ticks from 0.
  std::span<const std::uint64_t> bar_starts;
  std::uint64_t total_ticks = 0;  // the length shown
  std::uint64_t bar_ticks = 1;    // 0 counts as 1
  std::uint64_t snap = 1;         // 0 counts as 1
  std::pair<std::uint64_t, std::uint8_t> view{};  // what is shown: a new one resets the scroll and the selection
  std::uint32_t ppq = 1;                          // 0 counts as 1
  std::uint8_t note_channel = 0;                  // the channel byte of notes added by a click
};

// An edit of the roll: the whole new note list and its undo label.
struct RollEdit {
  std::vector<Note> notes;
  std::string label;
  bool operator==(const RollEdit&) const = default;
};

// The undo labels of the roll's edits.
inline constexpr const char* NEW_NOTE = "новая нота";
inline constexpr const char* DELETE_NOTE = "удалить ноту";
inline constexpr const char* MOVE_NOTES = "переместить ноты";
inline constexpr const char* NOTE_LENGTHS = "длина нот";
inline constexpr const char* VELOCITY = "velocity";

// The ranges of the view values; hosts' sliders write them.
inline constexpr float MIN_PX_PER_QUARTER = 4.0f, MAX_PX_PER_QUARTER = 480.0f;
inline constexpr float MIN_KEY_HEIGHT = 5.0f, MAX_KEY_HEIGHT = 24.0f;
inline constexpr float MIN_HEIGHT = 120.0f, MAX_HEIGHT = 3000.0f;

struct PianoRoll {
  std::optional<std::pair<std::uint64_t, std::uint8_t>> view;  // identity of what was shown last
  std::optional<double> scroll_to;  // a tick to show 30 px right of the left edge
  std::optional<RollDrag> drag;
  std::optional<float> scroll_y;    // a vertical offset in pixels
  Selection selection;
  std::pair<double, double> visible{0.0, 0.0};  // first and last tick shown in the last frame
  float px_per_quarter = 0.0f;
  float key_height = 0.0f;
  float height = 0.0f;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> audition;  // key and velocity the host should sound
  bool follow = false;

  PianoRoll(float px_per_quarter, float key_height, float height)
      : px_per_quarter(px_per_quarter), key_height(key_height), height(height) {}

  // The edit the current drag would make with the pointer there; none without a drag, for a box, or when the
  // drag's anchor is gone.
  std::optional<RollEdit> preview(const RollInput& input, Point pointer) const;
  // The notes whose identity is selected, in list order.
  std::vector<Note> selected(std::span<const Note> notes) const;
  // The notes whose identity is not selected, in list order.
  std::vector<Note> without_selection(std::span<const Note> notes) const;
  // The view values kept in their ranges; one that is not a finite number takes the lower bound.
  void keep_view_in_range();
};

}  // namespace style_editor::piano
