// The on-screen keyboard: its geometry, the pointer's notes and the drawing.

#include "gui/keyboard.h"

#include <algorithm>

#include "engine/clock.h"
#include "engine/queue.h"
#include "gui/app.h"

namespace kelvane::run::gui {
namespace {

constexpr float kBlackHeight = 0.66f;
constexpr float kBlackWidth = 0.62f;
constexpr float kMaxBlackWidth = 15.0f;
constexpr std::uint8_t kSoftest = 50;
constexpr float kVelocitySpan = 77.0f;

bool inside(const Box& box, ImVec2 at) {
  return at.x >= box.min.x && at.x <= box.max.x && at.y >= box.min.y && at.y <= box.max.y;
}

// The cast drops the fraction: halfway down a key, 38.5 becomes 38 and the velocity is 88.
std::uint8_t velocity_at(const Box& key, float y) {
  const float depth = std::clamp((y - key.min.y) / key.height(), 0.0f, 1.0f);
  return static_cast<std::uint8_t>(kSoftest + static_cast<int>(kVelocitySpan * depth));
}

// Stamps the event with the current time and puts it in the session's keyboard queue. Without a
// session or a queue it returns false, so keyboard_note_on does not record a note as sounding.
bool send_note(Session* session, std::uint8_t status, std::uint8_t note, std::uint8_t velocity) {
  if (!session || !session->keyboard) return false;
  return session->keyboard->send({engine::clock::now_us(), {kKeyboardPort, status, note, velocity}});
}

}  // namespace

bool is_black_key(std::uint8_t note) {
  switch (note % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

KeyboardGeometry keyboard_geometry(Box area) {
  KeyboardGeometry keys;
  const float white_width = area.width() / 52.0f;
  const float black_width = std::min(kBlackWidth * white_width, kMaxBlackWidth);
  const float black_bottom = area.min.y + kBlackHeight * area.height();
  std::size_t white = 0;
  std::size_t black = 0;
  for (int note = kLowestKey; note <= kHighestKey; ++note) {
    // Black keys are skipped here and placed by the white key to their left, so `white` counts
    // only white keys.
    if (is_black_key(static_cast<std::uint8_t>(note))) continue;
    const float left = area.min.x + white_width * static_cast<float>(white);
    keys.white[white] = {static_cast<std::uint8_t>(note),
                         {ImVec2(left, area.min.y), ImVec2(left + white_width - 1.0f, area.max.y)}};
    ++white;
    // The note above the highest key is black as well; without the first test it would be written
    // past the end of the black array.
    if (note < kHighestKey && is_black_key(static_cast<std::uint8_t>(note + 1))) {
      // `white` is already advanced, so it names the boundary to the key's right. The half pixel
      // centres the black key on the gap: in an area 1040 wide from x = 0, the first is 12.4 wide,
      // centred at 19.5.
      const float x = area.min.x + white_width * static_cast<float>(white) - 0.5f - black_width / 2.0f;
      keys.black[black++] = {static_cast<std::uint8_t>(note + 1),
                             {ImVec2(x, area.min.y), ImVec2(x + black_width, black_bottom)}};
    }
  }
  return keys;
}

std::optional<KeyHit> key_at(const KeyboardGeometry& keys, ImVec2 at) {
  for (const Key& key : keys.black)
    if (inside(key.box, at)) return KeyHit{key.note, velocity_at(key.box, at.y)};
  for (const Key& key : keys.white)
    if (inside(key.box, at)) return KeyHit{key.note, velocity_at(key.box, at.y)};
  return std::nullopt;
}

KeyColours key_colours(std::uint8_t note, bool pressed, std::optional<std::uint8_t> split) {
  // Only pressed keys show the zone: with a split of 60, a held 59 is teal and a held 60 has the
  // accent colour.
  const bool left_zone = pressed && split && note < *split;
  if (is_black_key(note)) {
    const look::Rgba colour = left_zone ? look::palette::teal
                              : pressed ? look::palette::accent
                                        : look::Rgba{21, 24, 35};
    return {colour, colour};
  }
  if (left_zone) return {{127, 240, 216}, look::palette::teal};
  if (pressed) return {{179, 162, 255}, look::palette::accent};
  return {{244, 245, 248}, {217, 219, 227}};
}

bool key_held_on_inputs(std::uint8_t note) {
  // Each word holds 32 notes, one bit a note: note 60 is bit 28 of word 1.
  const std::uint32_t word = midi::KEYS_DOWN[note / 32].load(std::memory_order_relaxed);
  return (word >> (note % 32) & 1u) != 0;
}

// Runs every frame with the pointer's position while the button is held. Staying on a key does not
// strike it again; gliding to another releases the old note first, since mouse_note holds just
// one; leaving the keys releases it.
void App::keyboard_pointer(const KeyboardGeometry& keys, std::optional<ImVec2> pressed_at) {
  if (pressed_at) {
    if (const auto hit = key_at(keys, *pressed_at)) {
      if (mouse_note && mouse_note->first == hit->note) return;
      if (mouse_note) keyboard_note_off();
      keyboard_note_on(*hit);
      return;
    }
  }
  if (mouse_note) keyboard_note_off();
}

void App::keyboard_note_on(KeyHit hit) {
  if (!session) return;
  // mouse_note keeps both the key drawn and the note sent. If key 60 is struck at +3 and the
  // transposer then returns to 0, the release still goes to 63.
  const int note = hit.note + midi::TRANSPOSE.load(std::memory_order_relaxed);
  if (note < 0 || note > 127) return;
  // The note is recorded only when the send succeeds; otherwise keyboard_pointer tries again on
  // the next frame while the key is held.
  if (send_note(session.get(), 0x90, static_cast<std::uint8_t>(note), hit.velocity))
    mouse_note = {hit.note, static_cast<std::uint8_t>(note)};
}

// mouse_note must hold a note here; keyboard_pointer checks that before each call.
void App::keyboard_note_off() {
  const std::uint8_t sent = mouse_note->second;
  mouse_note.reset();
  send_note(session.get(), 0x80, sent & 0x7f, 0);
}

void App::keyboard(Box body, std::optional<std::uint8_t> split) {
  const KeyboardGeometry keys = keyboard_geometry(body);
  ImGui::SetCursorScreenPos(body.min);
  // ImGui does not accept an invisible button of zero size, hence the minimum of one pixel.
  ImGui::InvisibleButton("##keys", ImVec2(std::max(body.width(), 1.0f), std::max(body.height(), 1.0f)));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  std::optional<ImVec2> pressed_at;
  // The button stays active when the pointer is dragged off it, so key_at decides whether a key is
  // still under the pointer.
  if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) pressed_at = ImGui::GetIO().MousePos;
  // Handled before the drawing, so a key just struck lights up in the same frame.
  keyboard_pointer(keys, pressed_at);

  const auto pressed = [&](std::uint8_t note) {
    // The pointer's note is compared by the key struck, not by the transposed note sent.
    return key_held_on_inputs(note) || (mouse_note && mouse_note->first == note);
  };
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImU32 edge = look::Rgba{154, 160, 176}.u32();
  for (const Key& key : keys.white) {
    const KeyColours colours = key_colours(key.note, pressed(key.note), split);
    const Box& box = key.box;
    painter.AddRectFilled(box.min, box.max, colours.lower.u32(), 4.0f, ImDrawFlags_RoundCornersBottom);
    // The gradient call can't round corners, so it stops 4 pixels above the bottom and leaves the
    // rounded fill beneath visible. The maximum keeps it from turning upside down on very short
    // keys.
    const float fade_end = std::max(box.min.y, box.max.y - 4.0f);
    painter.AddRectFilledMultiColor(box.min, ImVec2(box.max.x, fade_end), colours.upper.u32(), colours.upper.u32(),
                                    colours.lower.u32(), colours.lower.u32());
    painter.AddLine(ImVec2(box.max.x, box.min.y), box.max, edge);
  }
  // Black keys overlap the white ones and so must be painted after them.
  for (const Key& key : keys.black) {
    const KeyColours colours = key_colours(key.note, pressed(key.note), split);
    painter.AddRectFilled(key.box.min, key.box.max, colours.lower.u32(), 3.0f, ImDrawFlags_RoundCornersBottom);
  }
}

}  // namespace kelvane::run::gui
