// The frame: the periodic work of the live host, then the window's panels.

#include <algorithm>
#include <utility>

#include "gui/app.h"
#include "gui/editor_link.h"
#include "gui/tempo.h"
#include "host/log.h"
#include "look/question.h"
#include "look/theme.h"
#include "platform/editor_window.h"
#include "song-editor/keys.h"
#include "vst3host/plug_frame.h"

namespace kelvane::run::gui {
namespace {

// Where a panel's separator line runs: on its edge towards the rest of the window.
enum class Edge { None, Top, Bottom, Right };

struct PanelLook {
  look::Rgba fill;
  float left = 0, top = 0, right = 0, bottom = 0;
  Edge edge = Edge::Bottom;
  bool scrolls = false;
};

// Begins an undecorated toolkit window filling the box; answers the body inside the margins. end_panel closes it.
Box begin_panel(const char* id, Box box, const PanelLook& look) {
  ImGui::SetNextWindowPos(box.min);
  ImGui::SetNextWindowSize(ImVec2(box.width(), box.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(look.left, look.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, look.fill.vec4());
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;
  if (!look.scrolls) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin(id, nullptr, flags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.PushClipRectFullScreen();
  const ImU32 line = look::palette::outline.u32();
  // The toolkit centres a line on the pixel grid: these coordinates put it on the panel's outermost row or column.
  switch (look.edge) {
    case Edge::None:
      break;
    case Edge::Top:
      painter.AddLine(box.min, ImVec2(box.max.x, box.min.y), line);
      break;
    case Edge::Bottom:
      painter.AddLine(ImVec2(box.min.x, box.max.y - 1.0f), ImVec2(box.max.x, box.max.y - 1.0f), line);
      break;
    case Edge::Right:
      painter.AddLine(ImVec2(box.max.x - 1.0f, box.min.y), ImVec2(box.max.x - 1.0f, box.max.y), line);
      break;
  }
  painter.PopClipRect();
  return box.inset(look.left, look.top, look.right, look.bottom);
}

void end_panel() { ImGui::End(); }

constexpr float kGrip = 4.0f;

}  // namespace

void App::update(Frame& frame) {
  const auto now = frame.now();
  // Plug-in editor windows: close requests, and the run loops that Linux VST3 views draw from.
  platform::pump_messages();
  vst3host::instance::pump_run_loops();
  if (session) {
    session->tick();
    refresh_meters(*this, *session->host->stats, now);
  }
  // A question that stands takes its keys first: nothing behind it sees them.
  look::take_question_keys(frame.input());
  pump_editor(frame.input());
  frame.begin_drawing();
  draw_panels();
  close_question_ui();
  for (auto& message : std::exchange(editor.messages, {})) say(std::move(message));
}

void App::pump_editor(platform::FrameInput& input) {
  // The pump runs with or without a session; the presses it consumes never reach the widgets. On the Song tab the
  // song's undo keys come first.
  if (tab == 7) style_editor::song::song_keys(editor, input);
  editor.styles_tab_shown = tab == 6;
  editor.handle_keys(input);
  style_parts = style_parts_of(editor.settings);
  accompaniment_split = keyboard_split(editor);
  if (session) hand_over_tempo(*session->host->transport, frame_tempo(playing_song_tempo(editor), editor.style_tempo));
}

void App::draw_panels() {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float log_height = log_open ? log_height_ : kLogClosedHeight;
  Layout at = layout(display, tab, log_height, side_width_);
  title_bar(begin_panel("##title", at.title, {look::palette::title_fill, 16, 0, 16, 0, Edge::Bottom}));
  end_panel();
  tool_bar(begin_panel("##tools", at.tools, {look::palette::panel_fill, 16, 6, 16, 6, Edge::Bottom}));
  end_panel();
  // The bars may have changed the tab or opened another project: the rest follows in this frame.
  at = layout(display, tab, log_height, side_width_);

  const auto split = accompaniment_split
                         ? std::optional<std::uint8_t>(std::min<std::uint8_t>(*accompaniment_split, 127))
                         : std::nullopt;
  keyboard(begin_panel("##keyboard", at.keyboard, {look::palette::keyboard_fill, 16, 6, 16, 8, Edge::Top}), split);
  end_panel();
  if (at.side) {
    // The editor's arranger panel, in a scroll area; its right edge is a grip that drags the panel's width.
    begin_panel("##side", *at.side, {look::palette::side_fill, 16, 16, 16, 16, Edge::Right, true});
    editor.panel();
    end_panel();
    side_grip(*at.side);
  }
  status_bar(begin_panel("##status", at.status, {look::palette::title_fill, 16, 0, 16, 0, Edge::Top}));
  end_panel();
  log_panel(begin_panel("##log", at.log, {look::palette::side_fill, 16, 4, 16, 4, Edge::Top}));
  end_panel();
  const float margin = tab == 0 ? 0.0f : 12.0f;
  begin_panel(tab_panel_name(tab).c_str(), at.tabs,
              {look::palette::panel_fill, margin, margin, margin, margin, Edge::None, true});
  tab_area();
  end_panel();
}

void App::side_grip(Box side) {
  ImGui::SetNextWindowPos(ImVec2(side.max.x - kGrip / 2.0f, side.min.y));
  ImGui::SetNextWindowSize(ImVec2(kGrip, side.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // As narrow as the grip: the toolkit's smallest window would lie over the tab area's left edge.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  ImGui::Begin("##side-grip", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  ImGui::InvisibleButton("##side-size", ImVec2(kGrip, side.height()));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive()) side_width_ = side_width(side_width_ + ImGui::GetIO().MouseDelta.x, ImGui::GetIO().DisplaySize.x);
  ImGui::End();
}

}  // namespace kelvane::run::gui
