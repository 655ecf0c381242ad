// The Channels tab: the 16 slots as painted channel strips with volume, pan, mute and solo.

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "gui/app.h"
#include "gui/channels.h"
#include "gui/row.h"
#include "gui/widgets.h"
#include "host/log.h"
#include "look/fonts.h"
#include "look/ranged.h"
#include "look/draw.h"

namespace kelvane::run::gui {
namespace {

constexpr float kHeaderHeight = 36.0f;
constexpr look::Rgba kHeaderFill{23, 26, 37};
constexpr look::Rgba kRowLine{30, 34, 48};
constexpr look::Rgba kNameColour{195, 200, 216};
// One title per column, in the order of the cell numbers used below. The header loop runs over
// `columns.start`, so this array needs at least as many entries as ChannelColumns has columns.
constexpr const char* kTitles[] = {"CH", "ПАРТИЯ", "ИСТОЧНИК", "ИНСТРУМЕНТ", "ПРОГРАММА", "ГРОМКОСТЬ", "PAN", "M / S"};

// One cell's place in a row.
struct Cell {
  float left;
  float right;
  float top;
  float bottom;
  float middle() const { return (top + bottom) / 2.0f; }
};

// A text centred vertically at `x`, cut at `right`; answers where it ends.
float cell_text(ImDrawList& painter, std::string_view text, float x, float right, float middle, float size,
                look::Rgba colour, look::Face face = look::Face::Regular) {
  const ImVec2 extent = look::text_size(text, size, face);
  // The clip is twice as tall as the text, so it cuts only at the sides.
  const ImVec4 clip(x, middle - extent.y, right, middle + extent.y);
  painter.AddText(look::font(size, face), size, ImVec2(x, middle - extent.y / 2.0f), colour.u32(), text.data(),
                  text.data() + text.size(), 0.0f, &clip);
  // The end is capped at `right`, so a caller placing something after the text gets the visible
  // end, not that of the part cut off.
  return std::min(x + extent.x, right);
}

// An invisible interactive area over a rectangle.
bool area(const char* id, ImVec2 min, ImVec2 max) {
  ImGui::SetCursorScreenPos(min);
  // ImGui asserts on an invisible button of zero size, hence the minimum of one point each way.
  // The call also moves the layout cursor, which the rows have to put back.
  return ImGui::InvisibleButton(id, ImVec2(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)));
}

// A 24 × 20 chip bound to a strip flag.
void chip(ImDrawList& painter, const char* text, ImVec2 at, std::atomic<std::uint8_t>& flag, look::Rgba on_fill,
          look::Rgba on_text, const char* hover) {
  const ImVec2 max(at.x + 24.0f, at.y + 20.0f);
  // The flag flips before it is read again below, so the chip shows its new state in the frame of
  // the click. `text` is also the ImGui ID: chips in one row need different texts, and the row's
  // pushed ID keeps the rows apart.
  if (area(text, at, max)) flag.store(flag.load(std::memory_order_relaxed) ? 0 : 1, std::memory_order_relaxed);
  const bool hovered = ImGui::IsItemHovered();
  look::hover_text(hover);
  const bool on = flag.load(std::memory_order_relaxed) != 0;
  const look::Rgba fill = on ? on_fill : hovered ? look::palette::hover_fill : look::palette::control_fill;
  painter.AddRectFilled(at, max, fill.u32(), 4.0f);
  const ImVec2 extent = look::text_size(text, 11.0f);
  painter.AddText(look::font(11.0f), 11.0f, ImVec2(at.x + (24.0f - extent.x) / 2.0f, at.y + (20.0f - extent.y) / 2.0f),
                  (on ? on_text : look::palette::faint_text).u32(), text);
}

}  // namespace

// Paints the header into the surrounding window and the rows into a scrolling child, so the header
// stays in place. Cells are painted by hand at computed positions, with invisible buttons laid
// over those that react. Volume, pan, mute and solo are read from and written straight to the
// strip's atomics.
void App::tab_channels() {
  if (!session) {
    ImGui::Dummy(ImVec2(0.0f, 20.0f));
    ImGui::TextColored(look::palette::error.vec4(), "%s", "Аудио не запущено — откройте вкладку «Аудио и MIDI»");
    return;
  }
  Host& host = *session->host;
  const float width = ImGui::GetContentRegionAvail().x;
  const ChannelColumns columns = channel_columns(width);
  ImDrawList& header = *ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  header.AddRectFilled(origin, ImVec2(origin.x + width, origin.y + kHeaderHeight), kHeaderFill.u32());
  header.AddLine(ImVec2(origin.x, origin.y + kHeaderHeight - 1.0f),
                 ImVec2(origin.x + width, origin.y + kHeaderHeight - 1.0f), look::palette::outline.u32());
  for (std::size_t c = 0; c < columns.start.size(); ++c) {
    cell_text(header, kTitles[c], origin.x + columns.start[c], origin.x + width, origin.y + kHeaderHeight / 2.0f, 11.0f,
              look::palette::faint_text);
  }
  // Without item spacing the rows touch, each exactly one row height below the last. It must stay
  // pushed until the child has ended.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // Painting does not move the layout cursor; this reserves the header's height so that the rows
  // start below it.
  ImGui::Dummy(ImVec2(width, kHeaderHeight));

  const std::vector<PartEntry> parts = part_entries(style_parts);
  ImGui::BeginChild("##channel-rows", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_None);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  std::optional<std::size_t> editor_request;
  for (std::size_t n = 0; n < SLOTS; ++n) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 end(at.x + width, at.y + kChannelRowHeight);
    // A row scrolled out of sight skips its painting and its buttons, but still takes up its
    // height below, so the scroll range stays right.
    if (ImGui::IsRectVisible(at, end)) {
      ImGui::PushID(static_cast<int>(n));
      const Slot& slot = host.slots[n];
      engine::audio::ControlBlock& strip = host.stats->strips[n];
      // The project may list fewer slots than SLOTS, so the index is checked before each access.
      const bool has_input = n < host.config.slots.size() && !host.config.slots[n].input.empty();
      // The conditional yields a temporary string; binding it to a const reference keeps it alive
      // to the end of the row's block.
      const std::string& own_name = n < host.config.slots.size() ? host.config.slots[n].name : std::string();
      if (n % 2 == 0) painter.AddRectFilled(at, end, look::palette::faint_background.u32());
      const auto cell = [&](std::size_t c) {
        return Cell{at.x + columns.start[c], at.x + columns.start[c] + columns.width[c], at.y, end.y};
      };

      Cell c = cell(0);
      cell_text(painter, fmt::format("{:02}", n + 1), c.left, c.right, c.middle(), 12.0f, look::palette::faint_text,
                look::Face::Mono);

      c = cell(1);
      // The project's own name for the slot wins, then the host's title if no instrument is
      // loaded, else the plug-in's name.
      const std::string part = !own_name.empty() ? own_name
                               : !slot.instrument ? host.slot_title(n)
                                                  : slot.instrument->plugin().name();
      const float text_end = cell_text(painter, part, c.left, c.right, c.middle(), 13.5f, look::palette::white);
      if (strip.held_notes.load(std::memory_order_relaxed) != 0) {
        // The dot sits 8 points after the name but stays inside the column: with the column ending
        // at 200 and the text at 198, it lands at 196, not 206.
        const ImVec2 dot(std::min(text_end + 8.0f, c.right - 4.0f), c.middle());
        painter.AddCircleFilled(dot, 5.0f, look::palette::mint.alpha(64).u32());
        painter.AddCircleFilled(dot, 3.5f, look::palette::mint.u32());
      }

      c = cell(2);
      const SourceTag source = source_tag(host, n, arch_cache);
      paint_tag(painter, ImVec2(c.left, c.middle()), source.text, source.fill, source.text_colour);

      c = cell(3);
      if (!slot.instrument) {
        if (has_input) {
          cell_text(painter, host.slot_title(n), c.left, c.right, c.middle(), 13.5f, kNameColour);
        } else {
          cell_text(painter, "не назначен", c.left, c.right, c.middle(), 13.5f, look::palette::faint_text);
        }
      } else {
        // A plug-in that reports a status shows that text in the error colour in place of its
        // name.
        const auto status = slot.instrument->plugin().status();
        if (status) {
          cell_text(painter, *status, c.left, c.right, c.middle(), 13.5f, look::palette::error);
        } else {
          cell_text(painter, slot.instrument->plugin().name(), c.left, c.right, c.middle(), 13.5f, kNameColour);
        }
        // The click is only noted here; the editor opens after the loop, once the child window is
        // closed.
        if (area("##instrument", ImVec2(c.left, c.top), ImVec2(c.right, c.bottom))) editor_request = n;
        look::hover_text("Щелчок — окно плагина");
      }

      c = cell(4);
      cell_text(painter, program_text(parts_on_slot(parts, n), slot), c.left, c.right, c.middle(), 12.5f,
                look::palette::dim_text);

      c = cell(5);
      // Loaded once for the bar, the reading and the hover text, so a drag handled below shows in
      // them from the next frame.
      float volume = strip.volume.load(std::memory_order_relaxed);
      const bool in_use = slot.instrument || has_input || !slot.effects.empty();
      const ImVec2 bar_min(c.left, c.middle() - 3.5f);
      // The last 42 points of the column are left to the reading. The bar is at least one point
      // wide, which also keeps the drag's division below from dividing by zero.
      const ImVec2 bar_max(std::max(c.left + 1.0f, c.right - 42.0f), c.middle() + 3.5f);
      // The bar spans -60 to +12 dB: -60 gives 0, 0 dB gives 60/72, about 0.83, and +12 gives 1. A
      // slot with no instrument, input or effect shows an empty bar whatever its volume.
      bar(painter, bar_min, bar_max, in_use ? (volume + 60.0f) / 72.0f : 0.0f,
          strip.mute.load(std::memory_order_relaxed) != 0);
      const std::string reading = volume_text(volume);
      cell_text(painter, reading, c.right - look::text_size(reading, 11.5f).x, c.right, c.middle(), 11.5f,
                look::palette::dim_text);
      // The grip is larger than the 7-point bar: 4 points more at each end and 8 above and below,
      // 23 high in all.
      area("##volume", ImVec2(bar_min.x - 4.0f, bar_min.y - 8.0f), ImVec2(bar_max.x + 4.0f, bar_max.y + 8.0f));
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        strip.volume.store(0.0f, std::memory_order_relaxed);
      } else if (ImGui::IsItemActive()) {
        // The position is absolute, so a press moves the volume to the pointer. `t` can leave
        // 0..1, since the grip overhangs the bar and a drag may go on outside it.
        const float t = (ImGui::GetIO().MousePos.x - bar_min.x) / (bar_max.x - bar_min.x);
        strip.volume.store(volume_at(t), std::memory_order_relaxed);
      }
      look::hover_text(fmt::format("Громкость {:.1f} дБ — тяните; двойной щелчок — 0 дБ", volume));

      c = cell(6);
      const float pan = strip.pan.load(std::memory_order_relaxed);
      cell_text(painter, pan_text(pan), c.left, c.right, c.middle(), 12.0f, look::palette::dim_text);
      area("##pan", ImVec2(c.left, c.top), ImVec2(c.right, c.bottom));
      if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      // The second press of a double click also makes the area active, so the reset is tested
      // before the drag.
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        strip.pan.store(0.0f, std::memory_order_relaxed);
      } else if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0.0f) {
        // The drag is relative: 100 points of travel change the pan by 1. From 0.25, moving 30
        // points right gives 0.55; the limits are -1 and 1.
        strip.pan.store(look::kept_in_range(pan, pan + ImGui::GetIO().MouseDelta.x / 100.0f, -1.0f, 1.0f),
                        std::memory_order_relaxed);
      }
      look::hover_text("Панорама — тяните влево/вправо; двойной щелчок — центр");

      c = cell(7);
      chip(painter, "M", ImVec2(c.left, c.middle() - 10.0f), strip.mute, look::palette::error, look::palette::white,
           "Mute");
      // Starts 29 points along: the 24 of the first chip and a gap of 5.
      chip(painter, "S", ImVec2(c.left + 29.0f, c.middle() - 10.0f), strip.solo, look::palette::warning,
           look::Rgba{0, 0, 0}, "Solo");

      painter.AddLine(ImVec2(at.x, end.y - 1.0f), ImVec2(end.x, end.y - 1.0f), kRowLine.u32());
      ImGui::PopID();
    }
    // The buttons above left the cursor at their own places. Going back to the row's corner makes
    // the next row start exactly one row height down, whether this one was painted or skipped.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, kChannelRowHeight));
  }
  // Parts sent to the MIDI output follow the slots as rows of their own. They hold no buttons, so
  // they need neither a pushed ID nor a cursor reset.
  for (const PartEntry& part : parts) {
    if (!part.midi_out) continue;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 end(at.x + width, at.y + kChannelRowHeight);
    if (ImGui::IsRectVisible(at, end)) {
      const float middle = at.y + kChannelRowHeight / 2.0f;
      const auto left = [&](std::size_t c) { return at.x + columns.start[c]; };
      const auto right = [&](std::size_t c) { return at.x + columns.start[c] + columns.width[c]; };
      cell_text(painter, fmt::format("{:02}", part.channel), left(0), right(0), middle, 12.0f,
                look::palette::faint_text, look::Face::Mono);
      cell_text(painter, part.name, left(1), right(1), middle, 13.5f, look::palette::white);
      paint_tag(painter, ImVec2(left(2), middle), "Yamaha", look::palette::teal.alpha(38), look::palette::mint);
      cell_text(painter, midi_out_text(style_parts.midi_out_port), left(3), right(3), middle, 13.5f, kNameColour);
      cell_text(painter, fmt::format("стиль, канал {}", part.channel), left(4), right(4), middle, 12.5f,
                look::palette::dim_text);
      painter.AddLine(ImVec2(at.x, end.y - 1.0f), ImVec2(end.x, end.y - 1.0f), kRowLine.u32());
    }
    ImGui::Dummy(ImVec2(width, kChannelRowHeight));
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();

  // Runs with the child and the style already closed, so whatever opening an editor does to the
  // host cannot disturb a half-painted row.
  if (editor_request) {
    if (const auto opened = host.open_editor(*editor_request, std::nullopt); !opened.ok()) say(opened.error().chain());
  }
}

}  // namespace kelvane::run::gui
