#pragma once
// The editing kit's views drawn without a window, with the real fonts and theme: frames of one window over the display
// whose input the test gives as a user would (pointer, buttons, wheel, Ctrl, key presses numbered as the window layer
// numbers them, typed text), and the items and child windows found again by their identities.

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "look/tests/headless.h"
#include "platform/key_input.h"

namespace style_editor::testing {

// One frame's input: `Input::at(point).down().press(Key::Up)`.
struct Input {
  ImVec2 mouse{-1.0f, -1.0f};
  bool left = false;
  bool right = false;
  float wheel = 0.0f;
  bool ctrl = false;
  std::vector<platform::Key> keys;  // pressed in this frame, released in the next (press again after a frame)
  std::string text;                 // typed in this frame

  static Input at(ImVec2 point) {
    Input input;
    input.mouse = point;
    return input;
  }
  Input& down() { return left = true, *this; }
  Input& with_ctrl(bool held = true) { return ctrl = held, *this; }
  Input& scroll(float notches) { return wheel = notches, *this; }
  Input& press(platform::Key key) { return keys.push_back(key), *this; }
  Input& type(std::string typed) { return text = std::move(typed), *this; }
};

class KitRig {
 public:
  explicit KitRig(ImVec2 display = ImVec2(1440.0f, 800.0f)) : toolkit_(display), display_(display) {}

  // One frame of the view in a window over the whole display; answers that window's draw list.
  const ImDrawList& frame(const std::function<void()>& draw, const Input& input = {}) {
    ImGuiIO& io = ImGui::GetIO();
    for (const auto key : held_) io.KeysDown[int(key)] = false;
    held_ = input.keys;
    for (const auto key : held_) io.KeysDown[int(key)] = true;
    io.MouseDown[1] = input.right;
    io.MouseWheel = input.wheel;
    toolkit_.hold_ctrl(input.ctrl);
    if (!input.text.empty()) toolkit_.type(input.text);
    toolkit_.begin(input.mouse, input.left);
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(display_);
    ImGui::Begin("##kit", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    draw();
    const ImDrawList* list = ImGui::GetWindowDrawList();
    ImGui::End();
    toolkit_.end();
    return *list;
  }

  // A click: the pointer there, pressed, released, each a frame.
  void click(const std::function<void()>& draw, ImVec2 at, bool ctrl = false) {
    frame(draw, Input::at(at).with_ctrl(ctrl));
    frame(draw, Input::at(at).down().with_ctrl(ctrl));
    frame(draw, Input::at(at).with_ctrl(ctrl));
  }

  // A value typed into the slider, drag or field at `at` as a user does: Ctrl+click, the text, Enter.
  void type_into(const std::function<void()>& draw, ImVec2 at, const std::string& text) {
    frame(draw, Input::at(at).with_ctrl());
    frame(draw, Input::at(at).down().with_ctrl());
    frame(draw, Input::at(at));
    frame(draw, Input::at(at).type(text));
    toolkit_.press_enter();
    frame(draw, Input::at(at));
    frame(draw, Input::at(at));
  }

  // An identity as the view makes it: `make` runs in a frame of the window, with its identity stack.
  ImGuiID id_of(const std::function<ImGuiID()>& make) {
    ImGuiID id = 0;
    frame([&] { id = make(); });
    return id;
  }

  // The position of the item with the identity, found by moving the pointer along rows of the display until the
  // toolkit says the item is hovered: the first point found.
  std::optional<ImVec2> find(const std::function<void()>& draw, ImGuiID id, float top = 0.0f, float bottom = -1.0f,
                             float step = 4.0f) {
    if (bottom < 0.0f) bottom = display_.y;
    for (float y = top + step / 2.0f; y < bottom; y += step)
      for (float x = step / 2.0f; x < display_.x; x += step) {
        frame(draw, Input::at(ImVec2(x, y)));
        if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
      }
    return std::nullopt;
  }

  // A child window whose name holds the text, drawn in the last frame.
  static ImGuiWindow* child(const char* name_part) {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
      if (window->Active && std::strstr(window->Name, name_part) != nullptr) return window;
    return nullptr;
  }

  look::testing::Headless& toolkit() { return toolkit_; }

 private:
  look::testing::Headless toolkit_;
  ImVec2 display_;
  std::vector<platform::Key> held_;
};

}  // namespace style_editor::testing
