// The tab area: the current tab's view.

#include "gui/app.h"
#include "song-editor/view/song_tab.h"

namespace kelvane::run::gui {

void App::tab_area() {
  switch (tab) {
    case 6:
    case 7: {
      // The Styles page and the Song tab share one vertical scroll area and the 16 slot titles of the frame.
      const SlotTitles titles = slot_titles(session.get());
      ImGui::BeginChild("##page", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_None);
      if (tab == 6) editor.ui(titles);
      if (tab == 7) style_editor::song::song_editor_ui(editor, titles);
      ImGui::EndChild();
      break;
    }
    case 0:
      tab_channels();
      break;
    case 1:
      if (session) tab_slots(session->host->config.effective_layers());
      break;
    case 2:
      if (session) tab_mixer();
      break;
    case 3:
      if (session) tab_layers();
      break;
    case 4:
      if (session) tab_scenes();
      break;
    case 5:
      tab_audio();
      break;
    default:
      break;
  }
}

}  // namespace kelvane::run::gui
