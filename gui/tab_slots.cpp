// The Slots tab and the plug-in picker.

#include <fmt/format.h>

#include "engine/queue.h"
#include "gui/app.h"
#include "gui/row.h"
#include "gui/slots.h"
#include "host/bypass.h"
#include "host/log.h"
#include "platform/file_dialog.h"
#include "look/draw.h"

namespace kelvane::run::gui {
namespace {

// A file or folder chosen in the system's dialog; a dialog that cannot be shown is said.
std::optional<std::string> browse(platform::FileDialog::Kind kind) {
  auto chosen = platform::file_dialog(plugin_dialog(kind));
  if (!chosen.ok()) {
    say(chosen.error().chain());
    return std::nullopt;
  }
  // The dialog worked but no path was chosen; the caller gets the same empty answer as after a
  // failure, only without a message.
  if (!*chosen) return std::nullopt;
  return (*chosen)->string();
}

// In the order of the channel list's first two entries.
const char* const kChannelHovers[] = {
    "Все 16 MIDI-каналов в этот плагин, номера каналов сохраняются (мультитембрально)",
    "Все 16 каналов в этот плагин, остальные слоты перестают получать MIDI"};

}  // namespace

// Answers a path only in the frame in which it is chosen, else nothing. `id` and `number` are both
// pushed as IDs, so many pickers can share the name "##picker" within one window.
std::optional<std::string> App::plugin_picker(const char* id, std::size_t number, const std::string& label) {
  ImGui::PushID(id);
  ImGui::PushID(static_cast<int>(number));
  std::optional<std::string> chosen;
  ImGui::SetNextItemWidth(170.0f);
  if (ImGui::BeginCombo("##picker", label.c_str())) {
    if (ImGui::Button(browse_file_text().c_str())) {
      // A button, unlike a Selectable, leaves the list open, so it is closed by hand before the
      // dialog is shown.
      ImGui::CloseCurrentPopup();
      chosen = browse(platform::FileDialog::Kind::Open);
    }
    if (ImGui::Button("Обзор… (папка .vst3)")) {
      ImGui::CloseCurrentPopup();
      chosen = browse(platform::FileDialog::Kind::Folder);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    for (const Found& found : quick_plugins) {
      if (ImGui::Selectable(found.label.c_str(), false)) chosen = found.path;
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  ImGui::PopID();
  return chosen;
}

// Draws one table row per slot and applies each choice through the host at once, in the middle of
// the row. Later cells therefore read `host.slots[n]` afresh instead of keeping what they saw
// earlier. `effective` serves only to show which channels reach a slot, as it was handed in for
// this frame.
void App::tab_slots(const std::vector<config::LayerConfig>& effective) {
  Host& host = *session->host;
  const std::uint32_t inputs = host.stats->input_channels.load(std::memory_order_relaxed);
  ImGui::BeginChild("##slots", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_None);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 3.0f));
  if (ImGui::BeginTable("##slot-grid", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (const char* header : {"№", "Инструмент", "Каналы", "Эффект 1", "Эффект 2"}) ImGui::TableSetupColumn(header);
    ImGui::TableHeadersRow();
    for (std::size_t n = 0; n < SLOTS; ++n) {
      ImGui::PushID(static_cast<int>(n));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%zu", n + 1);

      ImGui::TableNextColumn();
      // Comes before the checks on the instrument, so the status and the buttons of this row go by
      // the slot as it is after the load.
      if (const auto path = plugin_picker("inst", n, instrument_label(host.slots[n]))) load_instrument(host, n, *path);
      if (host.slots[n].instrument) {
        if (const auto status = host.slots[n].instrument->plugin().status()) {
          ImGui::SameLine();
          ImGui::TextColored(look::Rgba{240, 110, 90}.vec4(), "%s", status->c_str());
          ImGui::SameLine();
          if (ImGui::SmallButton("Перезапустить")) restart_instrument(host, n);
          look::hover_text("Запустить плагин заново с последним сохранённым звуком");
        }
      }
      // With no input channels there is nothing to choose, and the list is left out.
      if (inputs != 0) {
        // A copy, empty for a slot the project does not list, so it does not depend on the
        // project's slots staying put.
        const std::vector<std::uint8_t> current =
            n < host.config.slots.size() ? host.config.slots[n].input : std::vector<std::uint8_t>();
        ImGui::SameLine();
        ImGui::SetNextItemWidth(80.0f);
        std::optional<std::vector<std::uint8_t>> picked;
        if (ImGui::BeginCombo("##input", input_label(current).c_str())) {
          for (const InputEntry& entry : input_entries(inputs)) {
            if (ImGui::Selectable(entry.text.c_str(), entry.channels == current)) picked = entry.channels;
          }
          ImGui::EndCombo();
        }
        look::hover_text(
            "Микрофон или линейный вход звуковой карты через этот слот и его эффекты. Слушайте в наушниках, иначе "
            "колонки заведутся в микрофон.");
        // Applied only after the list has ended, so the project does not change while its entries
        // are being compared with `current`.
        if (picked) pick_input(host, n, *picked);
      }
      if (host.slots[n].instrument) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Окно")) {
          if (const auto opened = host.open_editor(n, std::nullopt); !opened.ok()) say(opened.error().chain());
        }
        ImGui::SameLine();
        // The answer is kept so that the hover text can follow its button directly; the instrument
        // goes after that.
        const bool unload = ImGui::SmallButton("✖");
        look::hover_text("Убрать инструмент");
        if (unload) {
          if (const auto removed = host.set_instrument(n, std::nullopt, false); !removed.ok())
            say(removed.error().chain());
        }
      }

      ImGui::TableNextColumn();
      const ChannelSummary summary = channel_summary(effective, n);
      std::optional<ChannelPick> pick;
      ImGui::SetNextItemWidth(110.0f);
      if (ImGui::BeginCombo("##chans", summary.label.c_str())) {
        if (ImGui::Selectable("все 16", summary.pick.mode == ChannelMode::All)) pick = {ChannelMode::All, {}};
        look::hover_text(kChannelHovers[0]);
        // Passed as never selected: it works as an action, and its outcome shows up as one of the
        // other entries.
        if (ImGui::Selectable("все 16, только сюда", false)) pick = {ChannelMode::OnlyHere, {}};
        look::hover_text(kChannelHovers[1]);
        for (std::uint8_t channel = 1; channel <= 16; ++channel) {
          // Channels count from 1 here, as they are shown; the modes other than One carry no
          // channel.
          const ChannelPick one{ChannelMode::One, channel};
          if (ImGui::Selectable(fmt::format("канал {}", channel).c_str(), summary.pick == one)) pick = one;
        }
        if (ImGui::Selectable("— нет —", summary.pick.mode == ChannelMode::None)) pick = {ChannelMode::None, {}};
        ImGui::EndCombo();
      }
      if (pick) pick_channels(host, n, *pick);

      // Loaded effects fill the columns from the left, and the first free column offers the
      // picker. With none loaded, column one offers it and column two stays blank; with one,
      // column two offers it; with two, neither does.
      for (std::size_t effect = 0; effect < 2; ++effect) {
        ImGui::TableNextColumn();
        ImGui::PushID(static_cast<int>(effect));
        Slot& slot = host.slots[n];
        if (effect < slot.effects.size()) {
          auto& mask = host.stats->strips[n].bypass_mask;
          // The mask records what is bypassed while the box shows what is on, so the value is
          // negated both when read and when written.
          bool on = !bypassed(mask, effect);
          if (ImGui::Checkbox("##on", &on)) set_bypass(mask, effect, !on);
          look::hover_text("Включён / обойдён");
          ImGui::SameLine();
          ImGui::TextUnformatted(slot.effects[effect].plugin().name().c_str());
          ImGui::SameLine();
          if (ImGui::SmallButton("Окно")) {
            if (const auto opened = host.open_editor(n, effect); !opened.ok()) say(opened.error().chain());
          }
          ImGui::SameLine();
          if (ImGui::SmallButton("✖")) {
            // The last use of this effect in the cell; the next column compares with the list's
            // size anew.
            if (const auto removed = host.remove_effect(n, effect); !removed.ok()) say(removed.error().chain());
          }
        } else if (effect == slot.effects.size()) {
          // The number is unique to slot and column: slot index 3, second effect gives 7.
          if (const auto path = plugin_picker("fx", n * 2 + effect, "+ эффект")) add_slot_effect(host, n, *path);
        }
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    // EndTable belongs inside the condition, as ImGui wants it only after a BeginTable that
    // answered true; EndChild is due in either case.
    ImGui::EndTable();
  }
  // Pushed inside the child, so popped before the child ends.
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

}  // namespace kelvane::run::gui
