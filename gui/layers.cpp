// The Layers tab: the layer grid, its write-back and the route table.

#include "gui/layers.h"

#include <algorithm>

#include <fmt/format.h>

#include "gui/app.h"
#include "gui/row.h"
#include "gui/widgets.h"
#include "host/log.h"
#include "look/fit.h"
#include "look/ranged.h"
#include "look/draw.h"

namespace kelvane::run::gui {
namespace {

constexpr const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* kAnyPort = "любое";
constexpr const char* kAnyChannel = "любой";
constexpr const char* kAsIs = "как есть";

// The edit stands even when sending fails: callers change the configuration first, and an error is
// only said.
void send_routes(Host& host) {
  if (const auto sent = host.send_routes(); !sent.ok()) say(sent.error().chain());
}

// A drop-down of "none" and 1-16 over an optional channel or slot number.
void number_combo(const char* id, float width, std::optional<std::uint8_t>& value, const char* none) {
  ImGui::SetNextItemWidth(width);
  // A null `none` is allowed only with a value present, since it would otherwise be turned into a
  // string. The slot column keeps to this: it passes an optional already filled from the layer,
  // and without a `none` entry nothing here empties it.
  const std::string shown = value ? std::to_string(*value) : std::string(none);
  if (!ImGui::BeginCombo(id, shown.c_str())) return;
  if (none && ImGui::Selectable(none, !value)) value.reset();
  for (std::uint8_t n = 1; n <= 16; ++n) {
    if (ImGui::Selectable(std::to_string(n).c_str(), value == n)) value = n;
  }
  ImGui::EndCombo();
}

// A drag value over a whole-number field, kept in lo..hi whether dragged or typed.
template <typename T>
void drag_whole(const char* id, float width, T& field, int lo, int hi, const char* format) {
  // The control works on an int copy because T may be narrower. The field is written only when
  // drag_int reports a change, so merely drawing a row leaves the layer equal to its reference.
  int value = field;
  ImGui::SetNextItemWidth(width);
  if (look::drag_int(id, value, 0.25f, lo, hi, format)) field = static_cast<T>(value);
}

}  // namespace

// Integer division gives the octave: for 61, 61 % 12 = 1 is C# and 61 / 12 - 1 = 4, so "C#4". The
// value must not be negative, as a negative remainder would index outside the table.
std::string note_name(int value) { return fmt::format("{}{}", kNoteNames[value % 12], value / 12 - 1); }

// Notes 1 and 121 stand for the two ends because they are sharps: C#-1 and C#9 need more room than
// C-1 and G9.
LayerWidths layer_widths() {
  // The widest value each shows: note names run from C-1 to G9, transposes from −48 to +48.
  return LayerWidths{look::combo_width(140.0f, {kAnyPort}),
                     look::combo_width(60.0f, {kAnyChannel, "16"}),
                     look::combo_width(50.0f, {"16"}),
                     look::combo_width(70.0f, {kAsIs, "16"}),
                     look::field_width(56.0f, {note_name(1), note_name(121)}),
                     look::field_width(56.0f, {"127"}),
                     look::field_width(56.0f, {"-48 пт"})};
}

config::LayerConfig new_layer() { return config::LayerConfig{}; }

bool write_back_layers(Host& host, std::vector<config::LayerConfig> working,
                       const std::vector<config::LayerConfig>& reference) {
  // tab_layers calls this as it draws; without a difference nothing is stored or sent, and a
  // project without its own list stays without one.
  if (working == reference) return false;
  for (auto& layer : working) {
    // Only the upper end moves: keys 60 to 48 become 60 to 60, a one-note zone, not a swapped 48
    // to 60.
    layer.key_hi = std::max(layer.key_lo, layer.key_hi);
    layer.vel_hi = std::max(layer.vel_lo, layer.vel_hi);
  }
  host.config.layers = std::move(working);
  send_routes(host);
  return true;
}

void layers_from_slot_channels(Host& host) {
  // An empty list is the mark for layers taken from the slots, which tab_layers tests for its
  // notice.
  host.config.layers.clear();
  send_routes(host);
}

void App::tab_layers() {
  Host& host = *session->host;
  ImGui::TextWrapped("%s",
                     "Слой: вход (устройство + канал) → слот и канал плагина, с зоной клавиш, диапазоном силы "
                     "нажатия и транспонированием. Одна нота может идти в несколько слоёв.");
  if (host.config.layers.empty()) {
    ImGui::TextWrapped("%s",
                       "Сейчас слои берутся из каналов слотов (как в проекте). Любое изменение здесь создаёт свой "
                       "список слоёв.");
  }
  std::vector<config::LayerConfig> working = host.config.effective_layers();
  // A second copy, taken before the controls run, so that write_back_layers can tell whether this
  // frame changed something.
  const std::vector<config::LayerConfig> reference = working;

  // Noted during the loop and erased after it: erasing inside would leave `layer` dangling and
  // shift the rows still to be drawn.
  std::optional<std::size_t> deletion;
  const LayerWidths widths = layer_widths();
  const float buttons_height = ImGui::GetFrameHeightWithSpacing();
  // A negative height stops the scrolling area one control row short of the bottom, leaving room
  // for the two buttons below it.
  ImGui::BeginChild("##layers", ImVec2(0.0f, -buttons_height), false, ImGuiWindowFlags_None);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 2.0f));
  if (ImGui::BeginTable("##layer-grid", 9, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (const char* header : {"Вкл", "Устройство", "Канал", "→ Слот", "Канал плагина", "Клавиши", "Сила",
                               "Транспонирование", ""})
      ImGui::TableSetupColumn(header);
    ImGui::TableHeadersRow();
    for (std::size_t i = 0; i < working.size(); ++i) {
      config::LayerConfig& layer = working[i];
      // Rows reuse the same control ids, so the row index keeps them apart.
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Checkbox("##on", &layer.enabled);

      ImGui::TableNextColumn();
      // A port name too long for its drop-down ends with "…"; the whole name shows on hover.
      ImGui::SetNextItemWidth(widths.device);
      const std::string device = layer.device.empty() ? kAnyPort : layer.device;
      const std::string preview = look::combo_preview(device, widths.device);
      const bool open = ImGui::BeginCombo("##dev", preview.c_str());
      if (!open && preview != device) look::whole_on_hover(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), device);
      if (open) {
        if (ImGui::Selectable(kAnyPort, layer.device.empty())) layer.device.clear();
        for (const auto& port : host.input_ports) {
          if (ImGui::Selectable(port.name.c_str(), layer.device == port.name)) layer.device = port.name;
        }
        ImGui::EndCombo();
      }

      ImGui::TableNextColumn();
      number_combo("##ch", widths.channel, layer.channel, kAnyChannel);
      ImGui::TableNextColumn();
      std::optional<std::uint8_t> slot = layer.slot;
      number_combo("##slot", widths.slot, slot, nullptr);
      if (slot) layer.slot = *slot;
      ImGui::TableNextColumn();
      number_combo("##pch", widths.plugin_channel, layer.plugin_channel, kAsIs);

      ImGui::TableNextColumn();
      // The note name takes the place of a number format; it holds no percent sign, so it shows as
      // it is. The temporary string lives until the call ends.
      drag_whole("##key-lo", widths.keys, layer.key_lo, 0, 127, note_name(layer.key_lo).c_str());
      ImGui::SameLine();
      ImGui::TextUnformatted("–");
      ImGui::SameLine();
      drag_whole("##key-hi", widths.keys, layer.key_hi, 0, 127, note_name(layer.key_hi).c_str());

      ImGui::TableNextColumn();
      drag_whole("##vel-lo", widths.velocity, layer.vel_lo, 1, 127, "%d");
      ImGui::SameLine();
      ImGui::TextUnformatted("–");
      ImGui::SameLine();
      drag_whole("##vel-hi", widths.velocity, layer.vel_hi, 1, 127, "%d");

      ImGui::TableNextColumn();
      drag_whole("##transpose", widths.transpose, layer.transpose, -48, 48, "%d пт");

      ImGui::TableNextColumn();
      if (ImGui::SmallButton("✖")) deletion = i;
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  if (deletion) working.erase(working.begin() + static_cast<std::ptrdiff_t>(*deletion));

  if (ImGui::Button("+ слой")) working.push_back(new_layer());
  ImGui::SameLine();
  if (ImGui::Button("Из каналов слотов")) {
    layers_from_slot_channels(host);
    // Leaving here discards `working`; writing it back could restore the list that was just
    // cleared.
    return;
  }
  look::hover_text("Убрать свои слои и брать их из каналов слотов");
  // One edited row is enough to store the whole list, including rows that came from the slots'
  // channels.
  write_back_layers(host, std::move(working), reference);
}

}  // namespace kelvane::run::gui
