// The Audio and MIDI tab: the pending audio settings, Apply, and with a session the input monitor, the plug-ins'
// tempo and the open MIDI inputs.

#include "gui/audio.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "engine/backend.h"
#include "engine/clock.h"
#include "gui/app.h"
#include "gui/row.h"
#include "gui/widgets.h"
#include "host/log.h"
#include "look/draw.h"
#include "platform/audio_device.h"

namespace kelvane::run::gui {
namespace {

// Shown for an unset rate and for an unset buffer alike, both in the closed combo and as its first
// entry.
constexpr const char* kDriverRate = "как в драйвере";
constexpr look::Rgba kNoSamples{240, 110, 90};

}  // namespace

std::string device_choice_text(const std::string& device) { return device.empty() ? "по умолчанию" : device; }

std::string rate_choice_text(std::optional<std::uint32_t> rate) {
  return rate ? fmt::format("{} Гц", *rate) : std::string(kDriverRate);
}

std::string buffer_choice_text(std::optional<std::uint32_t> frames) {
  return frames ? std::to_string(*frames) : std::string(kDriverRate);
}

std::string buffer_hint_text() {
  return fmt::format("У {} размер буфера обычно меняется только в панели драйвера звуковой карты.",
                     platform::audio::kDriverHost);
}

// Taking the peak by exchange empties the cell, so the next call sees only what arrived since this
// one. With 0.8 held and 0.5 taken, the decayed 0.68 wins; if nothing follows, the next call gives
// 0.578. A NaN that was held is replaced by whatever the cell has now.
float hold_input_peak(std::atomic<float>& cell, float held) {
  const float taken = cell.exchange(0.0f, std::memory_order_relaxed);
  const float decayed = 0.85f * held;
  if (std::isnan(decayed)) return taken;
  return std::max(taken, decayed);
}

std::string input_level_text(float peak) {
  // NaN fails this comparison and so reads as silence. The threshold lies near −96.5 dB, so for
  // peaks that pass it the test below matters only for an infinite one. A peak of 0.5 gives about
  // −6.02 dB.
  if (peak > 1.5e-5f) {
    const float db = 20.0f * std::log10(peak);
    if (std::isfinite(db) && db > -120.0f) return fmt::format("{} дБ", db);
  }
  return "тишина";
}

std::string plugin_tempo_line(double bpm) {
  return fmt::format("Темп для плагинов: {:.1f} BPM — берётся из стиля или песни (MIDI Clock важнее)", bpm);
}

std::string midi_inputs_text(const std::vector<config::OpenPort>& ports) {
  if (ports.empty()) return "MIDI-входы: нет (подключите клавиатуру — откроется сама)";
  std::string names;
  for (const auto& port : ports) {
    if (!names.empty()) names += ", ";
    names += port.name;
  }
  return "MIDI-входы: " + names;
}

// Choosing the current host again changes nothing, so the selected device survives. For another
// host the name is stored first, because the device list is read for audio_host. Rate and buffer
// stay as they were, and the running session is not touched until apply_audio.
void App::choose_audio_host(const std::string& name) {
  if (name == audio_host) return;
  audio_host = name;
  audio_device.clear();
  device_names = engine::backend::device_names(audio_host);
}

void App::hold_input_peaks(engine::audio::EngineStats& stats) {
  // The engine's channel count may exceed the 16 meters, so it is capped before it indexes them.
  // Meters past the count keep their last value.
  const std::size_t count =
      std::min<std::size_t>(stats.input_channels.load(std::memory_order_relaxed), input_meters.size());
  for (std::size_t n = 0; n < count; ++n) input_meters[n] = hold_input_peak(stats.input_peaks[n], input_meters[n]);
}

// The order matters: closing saves the project, loading then reads that fresh state back, and only
// its audio record is replaced before the file is written again. Loading before the close would
// put older project data over what the close had saved. If loading or saving fails, the session is
// still opened from the file as it stands, while the pending settings remain in the App.
void App::apply_audio() {
  close_session();

  auto project = config::load(project_path);
  if (project.ok()) {
    // The values are matched by position, so their order must follow config::AudioConfig. Rate and
    // buffer have the same type here, and swapping them would still compile.
    project->config.audio = {audio_host, audio_device, sample_rate, buffer_size, audio_input};
    if (auto saved = config::save(project_path, project->config); !saved.ok())
      say(fmt::format("Настройки не сохранены: {}", saved.error().chain()));
  } else {
    say(fmt::format("Настройки не сохранены: {}", project.error().chain()));
  }

  // The starter is passed without a move, so that it is still there for the next Apply.
  auto opened = Session::open(project_path, false, engine_starter_);
  if (!opened.ok()) {
    say(fmt::format("Аудио не запустилось: {}", opened.error().chain()));
    return;
  }
  session = std::move(*opened);
  // Must come after the assignment, since attach_editor returns at once without a session. The new
  // engine has no note source from the editor until this call.
  attach_editor();
}

// The grid edits only the App's pending fields; the engine and the project file see them when the
// button calls apply_audio. The monitor above the button and the lines below it need a session,
// while the grid and the button work without one, so a failed start can be corrected here.
void App::tab_audio() {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 4.0f));
  if (ImGui::BeginTable("##audio-grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Драйвер");
    ImGui::TableNextColumn();
    if (ImGui::BeginCombo("##host", audio_host.c_str())) {
      // The choice is acted on after EndCombo, so the new host's devices are not listed while the
      // popup is still being built.
      std::optional<std::string> picked;
      for (const auto& name : host_names) {
        if (ImGui::Selectable(name.c_str(), name == audio_host)) picked = name;
      }
      ImGui::EndCombo();
      if (picked) choose_audio_host(*picked);
    }

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Устройство");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("##device", device_choice_text(audio_device).c_str())) {
      if (ImGui::Selectable(device_choice_text({}).c_str(), audio_device.empty())) audio_device.clear();
      for (const auto& name : device_names) {
        if (ImGui::Selectable(name.c_str(), name == audio_device)) audio_device = name;
      }
      ImGui::EndCombo();
    }

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Частота");
    ImGui::TableNextColumn();
    if (ImGui::BeginCombo("##rate", rate_choice_text(sample_rate).c_str())) {
      if (ImGui::Selectable(kDriverRate, !sample_rate)) sample_rate.reset();
      for (const std::uint32_t rate : kSampleRates) {
        // An unset rate equals no entry. A project's rate that is not in kSampleRates still shows
        // in the closed combo, but no entry is marked.
        if (ImGui::Selectable(rate_choice_text(rate).c_str(), sample_rate == rate)) sample_rate = rate;
      }
      ImGui::EndCombo();
    }

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Буфер");
    ImGui::TableNextColumn();
    if (ImGui::BeginCombo("##buffer", buffer_choice_text(buffer_size).c_str())) {
      if (ImGui::Selectable(kDriverRate, !buffer_size)) buffer_size.reset();
      for (const std::uint32_t frames : kBufferSizes) {
        if (ImGui::Selectable(buffer_choice_text(frames).c_str(), buffer_size == frames)) buffer_size = frames;
      }
      ImGui::EndCombo();
    }

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Входы");
    ImGui::TableNextColumn();
    ImGui::Checkbox("микрофон / линейный вход", &audio_input);
    look::hover_text("Открыть входы звуковой карты; вход выбирается в слоте на вкладке «Слоты»");
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();

  if (session) {
    engine::audio::EngineStats& stats = *session->host->stats;
    const std::uint32_t channels = stats.input_channels.load(std::memory_order_relaxed);
    if (channels > 0) {
      // Call this once per frame, before the meters are drawn: a second call would find the cells
      // just emptied and decay the held peaks again.
      hold_input_peaks(stats);
      const std::size_t shown = std::min<std::size_t>(channels, input_meters.size());
      // The right edge in screen coordinates, taken before the loop because each group moves the
      // cursor.
      const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
      for (std::size_t n = 0; n < shown; ++n) {
        // One channel's group, on the next line when it would not fit.
        if (n > 0) {
          ImGui::SameLine();
          // One group is taken to be 250 pixels wide. With the cursor at 600 and the edge at 840,
          // 850 is past the edge, so NewLine cancels the SameLine above.
          if (ImGui::GetCursorScreenPos().x + 250.0f > right) ImGui::NewLine();
        }
        ImGui::BeginGroup();
        ImGui::AlignTextToFramePadding();
        ImGui::Text("Вход %zu", n + 1);
        ImGui::SameLine();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 7.0f);
        meter(input_meters[n], 120.0f);
        ImGui::SameLine();
        ImGui::TextDisabled("%s", input_level_text(input_meters[n]).c_str());
        ImGui::EndGroup();
      }
      // Checked apart from the levels, because an empty meter looks the same whether the input is
      // silent or nothing has arrived.
      if (stats.input_samples_received.load(std::memory_order_relaxed) == 0) {
        ImGui::TextColored(kNoSamples.vec4(), "%s", "Драйвер пока не прислал ни одного сэмпла с входа.");
      }
    }
  }

  ImGui::TextDisabled("%s", buffer_hint_text().c_str());
  if (ImGui::Button("Применить (проект сохранится и перезапустится)")) apply_audio();
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();

  // Tested again because the button above may have closed the session without opening another, or
  // put a new one in its place. References into the session taken before the button must not be
  // used from here on.
  if (!session) return;
  const Host& host = *session->host;
  ImGui::TextUnformatted(plugin_tempo_line(host.transport->effective_tempo(engine::clock::now_us())).c_str());
  ImGui::TextUnformatted(midi_inputs_text(host.input_ports).c_str());
}

}  // namespace kelvane::run::gui
