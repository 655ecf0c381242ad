// The Mixer tab: strip rows, the master row and the master effect chain.

#include "gui/mixer.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "gui/app.h"
#include "gui/row.h"
#include "gui/widgets.h"
#include "host/bypass.h"
#include "host/log.h"
#include "look/ranged.h"
#include "look/draw.h"

namespace kelvane::run::gui {
namespace {

// About −96.5 dB, just under the −96 dB end of the volume sliders. At or below it limiter_text
// shows infinity, which also keeps zero out of the logarithm.
constexpr float kSilentGain = 0.000015f;

}  // namespace

std::array<bool, SLOTS> mixer_rows(const Host& host) {
  std::array<bool, SLOTS> rows{};
  for (std::size_t n = 0; n < SLOTS; ++n) {
    const Slot& slot = host.slots[n];
    // The project may list fewer slots than SLOTS; the size is tested first, and a slot beyond the
    // list counts as having no input.
    const bool has_input = n < host.config.slots.size() && !host.config.slots[n].input.empty();
    rows[n] = slot.instrument.has_value() || !slot.effects.empty() || has_input;
  }
  return rows;
}

// A state value other than the two named ones falls to the time text, so an unexpected number from
// the engine still shows something. The hover texts are literals, so the bare pointer in StateText
// stays valid after the return.
StateText strip_state_text(std::uint32_t state, float time_us) {
  switch (static_cast<engine::audio::StripState>(state)) {
    case engine::audio::StripState::Asleep:
      return {"сон", "Плагин молчит без нот — не обрабатывается до первой ноты"};
    case engine::audio::StripState::Silenced:
      return {"выкл", "Канал выключен — плагин не обрабатывается"};
    default:
      return {fmt::format("{:.0f} мкс", time_us), "Время плагинов слота на один блок (пик)"};
  }
}

std::string limiter_text(float gain) {
  if (gain <= kSilentGain) return fmt::format("−{:.1f} дБ", std::numeric_limits<float>::infinity());
  // Gain 0.5 gives 20 · log10(0.5) = −6.02, shown as −6.0 dB. The minus sign is part of the text,
  // hence the negated value. Reductions up to 0.05 dB, gains from about 0.9943, read as 0 dB.
  const float db = 20.0f * std::log10(gain);
  if (db < -0.05f) return fmt::format("−{:.1f} дБ", -db);
  return "0 дБ";
}

// The project keeps decibels and the engine cell a gain factor, so both must be written together;
// tab_mixer reads the slider's value back from the project.
void set_master_volume(Host& host, float volume_db) {
  host.config.master.volume_db = volume_db;
  host.stats->master_gain.store(engine::audio::master_gain_from_db(volume_db), std::memory_order_relaxed);
}

void set_limiter(Host& host, bool on) {
  host.stats->limiter_on.store(on, std::memory_order_relaxed);
  host.config.limiter = on;
}

// A failed load returns before host.master.back() is read. A failure to open the editor comes
// later and leaves the added effect in the chain.
void App::add_master_effect(const std::string& path) {
  Host& host = *session->host;
  say(fmt::format("Мастер: загрузка {}…", path));
  if (const auto added = host.add_master_effect(path, false, false); !added.ok()) {
    say(fmt::format("Мастер: {}", added.error().chain()));
    return;
  }
  const std::size_t number = host.master.size();
  say(fmt::format("Мастер: эффект {} — {}", number, host.master.back().plugin().name()));
  // The message counts effects from 1, the editor call from 0.
  if (const auto opened = host.open_master_editor(number - 1); !opened.ok()) say(opened.error().chain());
}

void App::tab_mixer() {
  Host& host = *session->host;
  engine::audio::EngineStats& stats = *host.stats;
  ImGui::BeginChild("##mixer", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_None);

  const auto rows = mixer_rows(host);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 3.0f));
  if (ImGui::BeginTable("##strips", 8, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (const char* header : {"№", "Слот", "Громкость", "Панорама", "M", "S", "Уровень", "Время"})
      ImGui::TableSetupColumn(header);
    ImGui::TableHeadersRow();
    for (std::size_t n = 0; n < SLOTS; ++n) {
      if (!rows[n]) continue;
      engine::audio::ControlBlock& strip = stats.strips[n];
      // The id is the slot index, not the row's place, so controls keep their identity when rows
      // above appear or vanish.
      ImGui::PushID(static_cast<int>(n));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%zu", n + 1);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(host.slot_title(n).c_str());
      ImGui::TableNextColumn();
      // The sliders edit a copy and store it only on a change, so drawing alone does not overwrite
      // a value set elsewhere.
      float volume = strip.volume.load(std::memory_order_relaxed);
      ImGui::SetNextItemWidth(180.0f);
      if (look::slider_float("##volume", volume, -96.0f, 12.0f, "%.1f дБ"))
        strip.volume.store(volume, std::memory_order_relaxed);
      ImGui::TableNextColumn();
      float pan = strip.pan.load(std::memory_order_relaxed);
      ImGui::SetNextItemWidth(110.0f);
      if (look::slider_float("##pan", pan, -1.0f, 1.0f, "%.2f")) strip.pan.store(pan, std::memory_order_relaxed);
      ImGui::TableNextColumn();
      toggle("M", strip.mute);
      ImGui::TableNextColumn();
      toggle("S", strip.solo);
      ImGui::TableNextColumn();
      meter(strip_peaks[n].first, 160.0f);
      meter(strip_peaks[n].second, 160.0f);
      ImGui::TableNextColumn();
      const StateText state = strip_state_text(strip.state.load(std::memory_order_relaxed), strip_time[n]);
      ImGui::TextUnformatted(state.text.c_str());
      look::hover_text(state.hover);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Spacing();
  ImGui::Separator();

  ImGui::TextUnformatted("Мастер");
  ImGui::SameLine();
  float master = host.config.master.volume_db;
  ImGui::SetNextItemWidth(240.0f);
  if (look::slider_float("##master", master, -96.0f, 12.0f, "%.1f дБ")) set_master_volume(host, master);
  ImGui::SameLine();
  bool limiter = stats.limiter_on.load(std::memory_order_relaxed);
  if (ImGui::Checkbox("Лимитер", &limiter)) set_limiter(host, limiter);
  ImGui::SameLine();
  ImGui::TextUnformatted(limiter_text(limiter_gain).c_str());
  look::hover_text("Насколько лимитер сейчас убавляет");
  ImGui::SameLine();
  // The group makes the two meters stack as one item beside the limiter text.
  ImGui::BeginGroup();
  meter(master_peak.first, 220.0f);
  meter(master_peak.second, 220.0f);
  ImGui::EndGroup();

  ImGui::TextUnformatted("Эффекты мастера");
  look::hover_text("Обрабатывают общий выход (сумму всех слотов) до громкости мастера и лимитера");
  // Clicks are collected here and acted on after the loop, since removing an effect during it
  // would change host.master while it is being walked.
  std::optional<std::size_t> open_request;
  std::optional<std::size_t> remove_request;
  for (std::size_t m = 0; m < host.master.size(); ++m) {
    ImGui::SameLine();
    ImGui::PushID(static_cast<int>(m));
    ImGui::BeginGroup();
    // The mask marks bypassed effects while the box shows working ones, hence the negation both
    // ways.
    bool on = !bypassed(stats.master.bypass_mask, m);
    if (ImGui::Checkbox("##on", &on)) set_bypass(stats.master.bypass_mask, m, !on);
    look::hover_text("Включён / обойдён");
    ImGui::SameLine();
    ImGui::Text("%zu. %s", m + 1, host.master[m].plugin().name().c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("Окно")) open_request = m;
    ImGui::SameLine();
    if (ImGui::SmallButton("✖")) remove_request = m;
    look::hover_text("Убрать эффект");
    ImGui::EndGroup();
    ImGui::PopID();
  }
  if (host.master.size() < 4) {
    ImGui::SameLine();
    if (const auto path = plugin_picker("master_fx", host.master.size(), "+ эффект на мастер")) add_master_effect(*path);
  }
  // Opening comes before removal, so its index still fits the list. An effect added just above
  // goes to the end and shifts no index.
  if (open_request) {
    if (const auto opened = host.open_master_editor(*open_request); !opened.ok())
      say(opened.error().chain());
  }
  if (remove_request) {
    if (const auto removed = host.remove_master_effect(*remove_request); !removed.ok())
      say(removed.error().chain());
  }
  ImGui::EndChild();
}

}  // namespace kelvane::run::gui
