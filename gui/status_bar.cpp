// The status strip: transposer, audio device, buffer, DSP load, instruments, dropouts, overloads and MIDI input.

#include <algorithm>

#include <fmt/format.h>

#include "engine/queue.h"
#include "gui/app.h"
#include "gui/bar_texts.h"
#include "gui/row.h"
#include "look/draw.h"

namespace kelvane::run::gui {
namespace {

constexpr float kSize = 12.5f;
// Both the space between a caption and its value and the unit that the wider gaps are built from.
constexpr float kGap = 4.0f;
// A strip at least this wide keeps the wide gaps between its groups.
constexpr float kRoomyWidth = 1040.0f;

// A dim caption and its bold value; answers whether the pointer is over the value.
bool caption_value(Row& row, std::string_view caption, std::string_view value,
                   look::Rgba colour = look::palette::text) {
  label(row, caption, look::palette::dim_text, kSize);
  row.space(kGap);
  return label(row, value, colour, kSize, look::Face::Bold);
}

}  // namespace

// Lays the strip out anew each frame: the MIDI group from the right edge, then a clip rectangle
// that ends before it, then the other groups from the left. Without a session only the error label
// is drawn, before any clip is pushed.
void App::status_bar(Box body) {
  Row row(body);
  if (!session) {
    label(row, "Аудио не запущено — откройте вкладку «Аудио и MIDI»", look::palette::error, kSize);
    return;
  }
  const auto& host = *session->host;
  // The figures below are separate relaxed loads, so those of one frame may stem from slightly
  // different moments. That is enough for display.
  const auto& stats = *host.stats;
  const auto& info = session->engine_info;

  // The MIDI input at the right end first; what runs from the left stops short of it: on a narrow strip the groups
  // stand closer, and whatever still does not fit is cut, never drawn over it.
  const MidiState midi = midi_state(!host.input_ports.empty(), channel_lights);
  // Items from the right are placed in reverse reading order: text, dot, then caption, which reads
  // as "MIDI:", dot, text.
  label(row, midi.text, look::palette::dim_text, kSize, look::Face::Regular, true);
  row.space_right(kGap);
  const ImVec2 dot = row.next_right(ImVec2(10.0f, 10.0f));
  // Drawing through the draw list submits no item, so the Dummy claims the space at the cursor
  // that next_right set. The circle's centre lies 5 in from the corner, and its radius of 4 leaves
  // a margin of 1.
  ImGui::Dummy(ImVec2(10.0f, 10.0f));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(dot.x + 5.0f, dot.y + 5.0f), 4.0f, midi.dot.u32());
  row.space_right(kGap);
  label(row, "MIDI:", look::palette::dim_text, kSize, look::Face::Regular, true);
  // Gives 10 between groups on a narrow strip and 22 from a width of 1040 up.
  const float group = kGap + (body.max.x - body.min.x < kRoomyWidth ? 6.0f : 18.0f);
  // right() is now the left side of the "MIDI:" caption, so the clip ends 8 before it. It stays in
  // force for all the groups below and has to be popped at the end.
  ImGui::PushClipRect(body.min, ImVec2(row.right() - 2.0f * kGap, body.max.y), true);

  if (row_tag(row, tempo_text(editor.style_tempo), look::palette::white.alpha(18), look::palette::white, 13.0f)
          .hovered) {
    look::hover_text("Темп стиля (меняется в панели слева)");
  }
  row.space(kGap + 6.0f);

  const TagLook transposer = transposer_tag(midi::TRANSPOSE.load(std::memory_order_relaxed));
  if (row_tag(row, transposer.text, transposer.fill, transposer.colour, 13.0f).hovered) {
    look::hover_text("Сдвиг клавиатуры в полутонах (меняется в панели слева)");
  }
  row.space(group);

  if (caption_value(row, "Аудио:", info.host)) {
    look::hover_text(audio_hover(info.device, stats.workers.load(std::memory_order_relaxed),
                           stats.held_notes.load(std::memory_order_relaxed)));
  }
  row.space(group);

  // Buffer size and sample rate come from the session's engine info, not from the live stats.
  caption_value(row, "Буфер:", buffer_value(info.buffer));
  row.space(kGap);
  label(row, rate_text(info.sample_rate), look::palette::dim_text, kSize);
  row.space(group);

  const std::uint32_t load = stats.dsp_load.load(std::memory_order_relaxed);
  // The peak is held in tenths of a percent: 873 becomes 87.3 and is shown as 87%.
  const float peak = dsp_peak / 10.0f;
  label(row, "DSP", look::palette::dim_text, kSize);
  row.space(kGap);
  const ImVec2 at = row.next(ImVec2(120.0f, 7.0f));
  ImGui::Dummy(ImVec2(120.0f, 7.0f));
  // The load is in tenths of a percent too, while the bar takes a fraction: 455 is 45.5%, passed
  // as 0.455.
  bar(*ImGui::GetWindowDrawList(), at, ImVec2(at.x + 120.0f, at.y + 7.0f), load / 10.0f / 100.0f, false);
  row.space(kGap);
  label(row, load_percent_text(load), look::palette::text, kSize, look::Face::Bold);
  row.space(kGap);
  if (label(row, fmt::format("пик {:.0f}%", peak), dsp_peak_colour(peak), 11.5f)) {
    // A slot without an instrument has no plug-in name to give, so its slot title stands in.
    const auto name = [&](std::size_t slot) {
      const auto& instrument = host.slots[slot].instrument;
      return instrument ? instrument->plugin().name() : host.slot_title(slot);
    };
    look::hover_text(fmt::format("Время обработки блока в % от длительности буфера. Выше 100% — звук не успевает.{}",
                           heaviest_slot_line(strip_time, name, info.buffer, info.sample_rate)));
  }
  row.space(group);

  // Counts slots that hold an instrument, so one fed only from a sound-card input is left out.
  const auto instruments =
      std::count_if(host.slots.begin(), host.slots.end(), [](const Slot& slot) { return slot.instrument.has_value(); });
  caption_value(row, "VSTi:", fmt::format("{}", instruments));
  row.space(group);

  const std::uint64_t dropouts = stats.late_callbacks.load(std::memory_order_relaxed);
  if (caption_value(row, "Срывы:", fmt::format("{}", dropouts), dropouts_colour(dropouts))) {
    look::hover_text("Буферы, которые драйвер пропустил (щелчок/треск)");
  }
  row.space(group);

  const std::uint64_t overloads = stats.overloads.load(std::memory_order_relaxed);
  if (caption_value(row, "Перегрузки:", fmt::format("{}", overloads), overloads_colour(overloads))) {
    look::hover_text("Блоки, обработка которых заняла больше времени буфера");
  }
  // Matches the PushClipRect above; a return added between the two would leave the clip on ImGui's
  // stack.
  ImGui::PopClipRect();
}

}  // namespace kelvane::run::gui
