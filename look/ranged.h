#pragma once
// The one clamp for values the user drags or types. Dear ImGui's typed entry (Ctrl+click, or a double click on a
// drag) ignores a widget's range unless told to clamp, and its "+-*/" arithmetic can give infinities and NaN: every
// slider, drag and typed field of the window goes through these, so whatever is entered ends in lo..hi and finite.

#include <cstdint>

#include <imgui.h>

namespace look {

// An entered value kept in lo..hi; one that is not a finite number leaves `current`.
float kept_in_range(float current, float entered, float lo, float hi);
double kept_in_range(double current, double entered, double lo, double hi);

// Sliders, drags and typed fields whose every change, dragged or typed (Ctrl+click, with ImGui's "+-*/" arithmetic),
// stays in lo..hi and finite; true when the value changed. Integer fields edit a double inside, so typed arithmetic
// never overflows an integer in the toolkit. A format is printf's for the number; one that names no number (a text
// of the caller's own) shows that text, and a slow drag still gathers its fraction. A slider writes its value where
// its grab leaves room: in the middle, or beside the grab when the grab stands there.
bool slider_float(const char* id, float& value, float lo, float hi, const char* format = "%.3f",
                  ImGuiSliderFlags flags = 0);
bool slider_int(const char* id, int& value, int lo, int hi, const char* format = "%d", ImGuiSliderFlags flags = 0);
bool drag_float(const char* id, float& value, float speed, float lo, float hi, const char* format = "%.3f",
                ImGuiSliderFlags flags = 0);
bool drag_int(const char* id, int& value, float speed, int lo, int hi, const char* format = "%d",
              ImGuiSliderFlags flags = 0);
bool drag_u32(const char* id, std::uint32_t& value, float speed, std::uint32_t lo, std::uint32_t hi,
              const char* format = "%u", ImGuiSliderFlags flags = 0);
bool input_int(const char* id, int& value, int lo, int hi);
// The same for a real held as a double, and for whole numbers of 64 bits (bars).
bool drag_double(const char* id, double& value, float speed, double lo, double hi, const char* format = "%.3f",
                 ImGuiSliderFlags flags = 0);
bool slider_u64(const char* id, std::uint64_t& value, std::uint64_t lo, std::uint64_t hi, const char* format = "%llu",
                ImGuiSliderFlags flags = 0);
bool drag_u64(const char* id, std::uint64_t& value, float speed, std::uint64_t lo, std::uint64_t hi,
              const char* format = "%llu", ImGuiSliderFlags flags = 0);

}  // namespace look
