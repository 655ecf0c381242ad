// The Scenes tab: the scene grid and the program-change channel.

#include "gui/scenes.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "gui/app.h"
#include "host/log.h"
#include "look/fonts.h"

namespace kelvane::run::gui {

void lengthen_scenes(config::Config& project, std::size_t count) {
  // Only grows the list: a project that already has more scenes than `count` keeps them all.
  if (project.scenes.size() < count) project.scenes.resize(count);
}

// The name does not count, so a scene that was named but never stored still reads as empty and its
// switch button stays disabled.
bool has_content(const config::SceneConfig& scene) { return !scene.layers.empty() || !scene.mixer.empty(); }

std::string scene_status(const config::SceneConfig& scene) {
  return has_content(scene) ? fmt::format("слоёв {}", scene.layers.size()) : std::string("пусто");
}

void store_scene(Host& host, std::size_t index) {
  // Must come before the reference below is taken, since a resize can move the scenes and leave an
  // earlier reference dangling. The index is 0-based, so index 2 needs three scenes.
  lengthen_scenes(host.config, index + 1);
  config::SceneConfig& scene = host.config.scenes[index];
  // Asked before config.scene changes below, so the answer is for the state before this scene
  // becomes current.
  scene.layers = host.config.effective_layers();
  scene.mixer.clear();
  // Mixer entries follow the order of the strips. Each value is loaded on its own, so a fader
  // moved during the loop may be caught in either position.
  for (const auto& strip : host.stats->strips) {
    scene.mixer.push_back({strip.volume.load(std::memory_order_relaxed), strip.pan.load(std::memory_order_relaxed),
                           strip.mute.load(std::memory_order_relaxed) != 0,
                           strip.solo.load(std::memory_order_relaxed) != 0});
  }
  // The master level comes from the config, unlike the strips, which are read from the live stats.
  scene.master_db = host.config.master.volume_db;
  host.config.scene = index;
  say(fmt::format("Сцена {} сохранена", index + 1));
}

std::string scene_channel_text(std::optional<std::uint8_t> channel) {
  return channel ? std::to_string(*channel) : std::string("выкл");
}

void App::tab_scenes() {
  // Uses session unchecked: call this tab only while a session is open.
  Host& host = *session->host;
  config::Config& project = host.config;
  ImGui::TextDisabled("%s",
                      "Сцена = слои + микшер. Переключение не перезагружает плагины; зажатые ноты доигрывают по "
                      "старым слоям.");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Program Change 1–8 на канале");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  if (ImGui::BeginCombo("##scene-channel", scene_channel_text(project.scene_channel).c_str())) {
    if (ImGui::Selectable("выкл", !project.scene_channel)) project.scene_channel.reset();
    for (std::uint8_t channel = 1; channel <= 16; ++channel) {
      if (ImGui::Selectable(std::to_string(channel).c_str(), project.scene_channel == channel))
        project.scene_channel = channel;
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::TextUnformatted("переключает сцены 1–8 (вступит в силу после перезапуска)");
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();

  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 3.0f));
  if (ImGui::BeginTable("##scenes", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (std::size_t i = 0; i < kShownScenes; ++i) {
      // The name field below edits the scene's own string, so the scene has to exist first.
      // Showing the tab therefore fills a shorter project up to kShownScenes.
      lengthen_scenes(project, i + 1);
      // The content as it stood before this row's buttons act.
      const bool content = has_content(project.scenes[i]);
      // Also taken before the buttons, so a scene stored in this frame shows its new layer count
      // in the next one.
      const std::string status = scene_status(project.scenes[i]);
      // Every row uses the same widget labels; the index keeps their ImGui IDs apart.
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      // With no current scene the optional equals no index, and all the numbers stay grey.
      const look::Rgba number = project.scene == i ? look::Rgba{120, 200, 120} : look::Rgba{160, 160, 160};
      ImGui::PushFont(look::font(13.0f, look::Face::Bold));
      ImGui::TextColored(number.vec4(), "%zu", i + 1);
      ImGui::PopFont();
      ImGui::TableNextColumn();
      ImGui::SetNextItemWidth(200.0f);
      ImGui::InputTextWithHint("##name", "название", &project.scenes[i].name);
      ImGui::TableNextColumn();
      ImGui::BeginDisabled(!content);
      if (ImGui::Button("Включить")) {
        if (const auto applied = host.apply_scene(i); !applied.ok()) say(applied.error().chain());
      }
      ImGui::EndDisabled();
      ImGui::TableNextColumn();
      if (ImGui::Button("Сохранить текущее")) store_scene(host, i);
      ImGui::TableNextColumn();
      ImGui::TextDisabled("%s", status.c_str());
      ImGui::PopID();
    }
    // EndTable belongs only to a BeginTable that returned true, while the style pushed before it
    // is popped in either case.
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace kelvane::run::gui
