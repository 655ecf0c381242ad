// The title bar: the product name, the tab strip, and at the right end the audio and MIDI tags.

#include <fmt/format.h>

#include "gui/app.h"
#include "gui/bar_texts.h"
#include "gui/row.h"
#include "look/draw.h"

namespace kelvane::run::gui {

// Lays out the name and the tabs first, then the tags. Without a session a single error tag
// replaces both of them.
void App::title_bar(Box body) {
  Row row(body);
  label(row, "Kelvane", look::palette::white, 15.0f, look::Face::Bold);
  row.space(6.0f);
  for (std::size_t i = 0; i < kTabLabels.size(); ++i) {
    row.space(18.0f);
    const std::string_view text = kTabLabels[i];
    const ImVec2 extent = look::text_size(text, 14.0f);
    const ImVec2 at = row.next(extent);
    // The tabs share one label, so the index on the ID stack is what keeps their button IDs apart.
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("##tab", extent);
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImFont* f = look::font(14.0f);
    // Taken before the click is applied, so the text keeps its old state for the frame of the
    // click. The underline tests `tab` again afterwards and moves at once.
    const bool current = tab == i;
    painter.AddText(f, 14.0f, at, (current ? look::palette::white : look::palette::dim_text).u32(), text.data(),
                    text.data() + text.size());
    // Painted over the dim text, because the hover state is known only once the button exists.
    if (!current && hovered)
      painter.AddText(f, 14.0f, at, look::palette::text.u32(), text.data(), text.data() + text.size());
    if (clicked) tab = static_cast<std::uint8_t>(i);
    if (tab == i) {
      const float y = at.y + extent.y + 4.0f;
      painter.AddLine(ImVec2(at.x, y), ImVec2(at.x + extent.x, y), look::palette::accent.u32(), 2.0f);
    }
  }

  // Everything below dereferences the session, so this return has to stay ahead of it.
  if (!session) {
    row_tag(row, "аудио не запущено", look::palette::error.alpha(40), look::palette::error, 12.0f, true);
    return;
  }
  const auto& info = session->engine_info;
  if (row_tag(row, audio_tag_text(info.host, info.buffer, info.sample_rate), look::palette::teal.alpha(38),
              look::palette::mint, 12.0f, true)
          .hovered) {
    look::hover_text(audio_tag_hover(info.device, info.sample_rate));
  }
  row.space_right(10.0f);
  std::vector<std::string> ports;
  // Copies the names, so the list does not depend on the ports while the tag text is built.
  for (const auto& port : session->host->input_ports) ports.push_back(port.name);
  row_tag(row, midi_tag_text(ports), look::palette::accent.alpha(46), look::palette::light_accent, 12.0f, true);
}

}  // namespace kelvane::run::gui
