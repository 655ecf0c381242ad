#pragma once
// The GUI toolkit without a window for the views' tests: a context with the built-in font, frames that a test
// begins with the pointer where it wants it, and one window at the top left to draw into.

#include <cfloat>

#include <imgui.h>

namespace style_editor::testing {

// The pointer of a frame: where it is, the left button, the wheel, Shift.
struct ToolkitPointer {
  ImVec2 at{-FLT_MAX, -FLT_MAX};  // nowhere
  bool down = false;
  float wheel = 0.0f;
  bool shift = false;
};

class Toolkit {
 public:
  explicit Toolkit(ImVec2 display = ImVec2(1200.0f, 900.0f)) : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 30.0f;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  }
  ~Toolkit() { ImGui::DestroyContext(context_); }
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  using Pointer = ToolkitPointer;

  // Starts a frame and a borderless window over the display, with the cursor at its top left.
  void begin(Pointer pointer = {}) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer.at;
    io.MouseDown[0] = pointer.down;
    io.MouseWheel = pointer.wheel;
    io.KeyShift = pointer.shift;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##test", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  }
  // Ends the window and the frame; the window's draw list until the next frame.
  const ImDrawList& end() {
    const ImDrawList* list = ImGui::GetWindowDrawList();
    ImGui::End();
    ImGui::Render();
    return *list;
  }

 private:
  ImGuiContext* context_;
};

}  // namespace style_editor::testing
