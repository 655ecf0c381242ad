#pragma once
// Buttons, list rows and drop-downs whose caption is a text of the user's or of a file (a voice, a section, a track,
// a port or a plug-in name). The toolkit reads "##" in a label as the start of an identity and hides what follows;
// these draw the caption as text, apart from the item's identity. GUI thread, inside a frame.

#include <string_view>

#include <imgui.h>

namespace look {

// The width of a button that shows the text whole.
float text_button_width(std::string_view text);

// A button under the identity `id` ("##..." ) showing the text whole, at least `size` big.
bool text_button(const char* id, std::string_view text, ImVec2 size = ImVec2(0.0f, 0.0f));

// A selectable row under the identity `id` showing the text whole, across the available width.
bool text_selectable(const char* id, std::string_view text, bool selected);

// A drop-down under the identity `id` whose closed state shows the text whole (cut at the arrow); true while its list
// is open, which ImGui::EndCombo then closes.
bool begin_text_combo(const char* id, std::string_view preview, ImGuiComboFlags flags = 0);

}  // namespace look
