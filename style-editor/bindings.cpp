// The part bindings and the MIDI output: every change is saved at once and, while the players are attached, sent.

#include "style-editor/bindings.h"

#include <fmt/format.h>

#include "editing/widgets.h"
#include "style-editor/player_messages.h"
#include "style-editor/style_editor.h"

namespace style_editor {

namespace st = style_engine::to_player;

// Parts count from 0, so 9 + part runs from 9 to 16. The first two presets use it as the channel
// and share one target, while the third uses it as the slot and leaves channel 1 for all parts.
// The lambdas capture nothing, which lets them convert to the plain function pointer of
// BindingPreset.
const std::array<BindingPreset, 3> BINDING_PRESETS{{
    {"Все в слот 1, каналы 9–16", "Для мультитембрального VSTi (HALion и т. п.) в слоте 1 с «все 16»",
     [](std::size_t part) { return BindingConfig{1, std::uint8_t(9 + part)}; }},
    {"Все на MIDI-выход, каналы 9–16",
     "Аккомпанемент играет звуками Yamaha: каналы 9–16 уходят на выбранный MIDI-выход как в стиле. Голоса — режим "
     "«как в стиле» (Редактор → «Голоса»)",
     [](std::size_t part) { return BindingConfig{widgets::TARGET_MIDI_OUT, std::uint8_t(9 + part)}; }},
    {"По слоту на канал (9→9 … 16→16), канал 1", "Каждая партия — в свой слот 9–16, плагин получает канал 1",
     [](std::size_t part) { return BindingConfig{std::uint8_t(9 + part), 1}; }},
}};

// Part 2 has channel 11 as its own, so 11 gets the suffix and 12 is shown as a bare number.
std::string binding_channel_text(std::size_t part, std::uint8_t channel) {
  return channel == 9 + part ? fmt::format("{} (как в стиле)", channel) : fmt::format("{}", channel);
}

std::string melody_text(std::uint8_t melody) {
  return melody == 0 ? std::string("в плагины") : fmt::format("в MIDI-выход, канал {}", melody);
}

std::string port_text(const std::string& port) { return port.empty() ? std::string("— нет —") : port; }

namespace convert {

// The player counts channels from 0: part 0 becomes 8, which is MIDI channel 9. Slot 0 clears the
// flag in the second field.
st::PartOutput part_output(std::size_t part, const BindingConfig& binding) {
  return {std::uint8_t(8 + part), std::uint8_t(binding.slot != 0), port(binding.slot), channel(binding.channel)};
}

st::Thru right_hand_thru(std::uint8_t melody) {
  const bool on = melody >= 1 && melody <= 16;
  return {std::uint8_t(on), on ? std::uint8_t(melody - 1) : std::uint8_t(255)};
}

}  // namespace convert

// A part without a saved binding is ignored. With no player attached the change is only stored,
// and attach() sends it later.
void StyleEditor::set_binding(std::size_t part, BindingConfig binding) {
  if (part >= settings.bindings.size()) return;
  settings.bindings[part] = binding;
  if (style_control) style_control->send(convert::part_output(part, binding));
  save_settings();
}

void StyleEditor::apply_binding_preset(const BindingPreset& preset) {
  for (std::size_t part = 0; part < settings.bindings.size() && part < kStyleParts; ++part) {
    const BindingConfig binding = preset.binding(part);
    // Each set_binding call sends a message and saves the settings, so parts that already match
    // are left out.
    if (settings.bindings[part] != binding) set_binding(part, binding);
  }
}

void StyleEditor::midi_out_changed(const MidiOutConfig& before) {
  if (settings.midi_out == before) return;
  // The port is touched only when its name changed, so a new right-hand channel does not reopen
  // it.
  if (settings.midi_out.port != before.port && out_thread) {
    if (settings.midi_out.port.empty())
      out_thread->send(midi::out::Close{});
    else
      out_thread->send(midi::out::Open{settings.midi_out.port});
  }
  if (style_control) style_control->send(convert::right_hand_thru(settings.midi_out.melody));
  save_settings();
}

void StyleEditor::refresh_out_ports() { out_ports = list_out_ports(); }

std::string StyleEditor::out_status_text() const {
  if (!out_thread) return {};
  const std::string status = out_thread->status();
  return status.empty() ? std::string() : fmt::format("MIDI-выход: {}", status);
}

// Before a style is loaded, or when the section index lies past the patterns, the texts stay
// empty; a dash means the section is there but the part has no notes in it.
std::array<std::string, kStyleParts> StyleEditor::section_note_texts() const {
  std::array<std::string, kStyleParts> texts;
  if (!doc || !style_data || play_section >= style_data->patterns.size()) return texts;
  std::array<std::size_t, kStyleParts> counts{};
  for (const auto& event : style_data->patterns[play_section].events) {
    const std::uint8_t channel = event.status & 0x0F;
    // Velocity 0 is a Note Off and is not counted. The channel test keeps the index from going
    // below zero: channel 9 counts for part 1.
    if ((event.status & 0xF0) == 0x90 && event.data2 > 0 && channel >= 8) ++counts[channel - 8];
  }
  for (std::size_t part = 0; part < kStyleParts; ++part)
    texts[part] = counts[part] == 0 ? std::string("—") : fmt::format("{} нот", counts[part]);
  return texts;
}

}  // namespace style_editor
