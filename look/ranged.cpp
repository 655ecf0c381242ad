#include "look/ranged.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

#include <imgui_internal.h>

namespace look {
namespace {

template <class Real>
Real kept(Real current, Real entered, Real lo, Real hi) {
  if (!std::isfinite(entered)) return current;
  return std::max(lo, std::min(entered, hi));  // lo where a range is empty
}

// A real value edited in the toolkit, then kept in range; true when it changed.
template <class Real, class Widget>
bool edit_real(Real& value, Real lo, Real hi, Widget&& widget) {
  Real edited = value;
  if (!widget(&edited)) return false;
  const Real next = kept(value, edited, lo, hi);
  if (next == value || (std::isnan(next) && std::isnan(value))) return false;
  value = next;
  return true;
}

// An integer format for the same number held as a double: the conversion ("%d", "%+3i", "%llu") becomes "%.0f"
// with its flags and width; a real's conversion ("%.0f") stays as it is, and so does the rest of the text, "%%"
// included.
std::string whole_number_format(const char* format) {
  std::string out;
  for (const char* c = format; *c; ++c) {
    out += *c;
    if (*c != '%') continue;
    if (c[1] == '%') {
      out += *++c;
      continue;
    }
    const char* const conversion = c + 1;
    const char* at = conversion;
    while (*at && std::string_view("-+ #0").find(*at) != std::string_view::npos) ++at;
    while (*at >= '0' && *at <= '9') ++at;
    const char* const precision = at;
    if (*at == '.') {
      ++at;
      while (*at >= '0' && *at <= '9') ++at;
    }
    while (*at == 'l' || *at == 'h' || *at == 'j' || *at == 'z') ++at;
    if (*at == 'd' || *at == 'i' || *at == 'u') {
      out.append(conversion, precision);
      out += ".0f";
    } else {
      out.append(conversion, *at ? at + 1 : at);
    }
    c = *at ? at : at - 1;
  }
  return out;
}

// An integer edited as a double in the toolkit, then kept in range and rounded; true when it changed.
template <class Integer, class Widget>
bool edit_whole(Integer& value, Integer lo, Integer hi, const char* format, Widget&& widget) {
  const double low = double(lo), high = double(hi);
  double edited = double(value);
  const std::string shown = whole_number_format(format);
  if (!widget(&edited, &low, &high, shown.c_str())) return false;
  const double next = std::round(kept(double(value), edited, low, high));
  const Integer whole = next <= low ? lo : next >= high ? hi : Integer(next);
  if (whole == value) return false;
  value = whole;
  return true;
}

// A drag over a whole number. The toolkit rounds a drag to what its format shows and gathers the rest; where the
// format shows no number of its own, the fraction a slow drag has gathered is kept in the window's storage.
template <class Integer>
bool drag_whole(const char* id, Integer& value, float speed, Integer lo, Integer hi, const char* format,
                ImGuiSliderFlags flags) {
  float& fraction = *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID(id), 0.0f);
  const bool changed =
      edit_whole(value, lo, hi, format, [&](double* v, const double* low, const double* high, const char* shown) {
        *v += fraction;
        const bool moved = ImGui::DragScalar(id, ImGuiDataType_Double, v, speed, low, high, shown, flags);
        fraction = ImGui::IsItemActive() && std::isfinite(*v) ? float(*v - std::round(*v)) : 0.0f;
        return moved;
      });
  return changed;
}

// A slider whose value is written where the grab leaves room: the toolkit writes it in the middle of the frame, over
// the grab when the grab stands there. Typed entry shows the toolkit's own field, and a logarithmic slider (whose
// grab is placed otherwise) the toolkit's own text.
template <class Real>
bool slider_beside_grab(const char* id, Real* value, Real lo, Real hi, const char* format, ImGuiSliderFlags flags) {
  constexpr ImGuiDataType type = std::is_same_v<Real, float> ? ImGuiDataType_Float : ImGuiDataType_Double;
  if ((flags & ImGuiSliderFlags_Logarithmic) != 0 || ImGui::TempInputIsActive(ImGui::GetID(id)))
    return ImGui::SliderScalar(id, type, value, &lo, &hi, format, flags);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::CalcItemWidth();
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
  const bool changed = ImGui::SliderScalar(id, type, value, &lo, &hi, format, flags);
  ImGui::PopStyleColor();
  if (!ImGui::IsItemVisible()) return changed;

  const ImRect frame(at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
  if (const char* label_end = ImGui::FindRenderedTextEnd(id); label_end != id)
    ImGui::RenderText(ImVec2(frame.Max.x + style.ItemInnerSpacing.x, frame.Min.y + style.FramePadding.y), id, label_end);
  char text[64];
  const char* text_end = text + ImGui::DataTypeFormatString(text, int(sizeof text), type, value, format);
  const ImVec2 extent = ImGui::CalcTextSize(text, text_end);
  // The grab as the toolkit places it: 2 in from the frame's ends, its centre moving over the rest.
  constexpr float kGrabPadding = 2.0f;
  const float track = frame.GetWidth() - 2.0f * kGrabPadding;
  const float grab = std::min(style.GrabMinSize, track);
  const double span = double(hi) - double(lo);
  const double t = span != 0.0 ? std::clamp((double(*value) - double(lo)) / span, 0.0, 1.0) : 0.0;
  const float grab_centre = frame.Min.x + kGrabPadding + grab / 2.0f + float(t) * (track - grab);
  const float grab_left = grab_centre - grab / 2.0f - kGrabPadding, grab_right = grab_centre + grab / 2.0f + kGrabPadding;
  // In the middle when that is clear of the grab, else in the middle of the wider side beside it.
  float left = frame.Min.x, right = frame.Max.x;
  const float middle = (left + right) / 2.0f;
  if (middle + extent.x / 2.0f > grab_left && middle - extent.x / 2.0f < grab_right) {
    if (grab_left - frame.Min.x >= frame.Max.x - grab_right) {
      right = grab_left;
    } else {
      left = grab_right;
    }
  }
  ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(), ImVec2(left, frame.Min.y), ImVec2(right, frame.Max.y), text,
                             text_end, &extent, ImVec2(0.5f, 0.5f), &frame);
  return changed;
}

}  // namespace

float kept_in_range(float current, float entered, float lo, float hi) { return kept(current, entered, lo, hi); }

double kept_in_range(double current, double entered, double lo, double hi) {
  return kept(current, entered, lo, hi);
}

bool slider_float(const char* id, float& value, float lo, float hi, const char* format, ImGuiSliderFlags flags) {
  return edit_real(value, lo, hi, [&](float* v) { return slider_beside_grab(id, v, lo, hi, format, flags); });
}

bool slider_int(const char* id, int& value, int lo, int hi, const char* format, ImGuiSliderFlags flags) {
  return edit_whole(value, lo, hi, format, [&](double* v, const double* low, const double* high, const char* shown) {
    return slider_beside_grab(id, v, *low, *high, shown, flags);
  });
}

bool drag_float(const char* id, float& value, float speed, float lo, float hi, const char* format,
                ImGuiSliderFlags flags) {
  return edit_real(value, lo, hi, [&](float* v) { return ImGui::DragFloat(id, v, speed, lo, hi, format, flags); });
}

bool drag_int(const char* id, int& value, float speed, int lo, int hi, const char* format, ImGuiSliderFlags flags) {
  return drag_whole(id, value, speed, lo, hi, format, flags);
}

bool drag_u32(const char* id, std::uint32_t& value, float speed, std::uint32_t lo, std::uint32_t hi,
              const char* format, ImGuiSliderFlags flags) {
  return drag_whole(id, value, speed, lo, hi, format, flags);
}

bool input_int(const char* id, int& value, int lo, int hi) {
  return edit_whole(value, lo, hi, "%d", [&](double* v, const double*, const double*, const char* shown) {
    const double step = 1.0, fast = 100.0;
    return ImGui::InputScalar(id, ImGuiDataType_Double, v, &step, &fast, shown);
  });
}

bool drag_double(const char* id, double& value, float speed, double lo, double hi, const char* format,
                 ImGuiSliderFlags flags) {
  return edit_real(value, lo, hi, [&](double* v) {
    return ImGui::DragScalar(id, ImGuiDataType_Double, v, speed, &lo, &hi, format, flags);
  });
}

bool slider_u64(const char* id, std::uint64_t& value, std::uint64_t lo, std::uint64_t hi, const char* format,
                ImGuiSliderFlags flags) {
  return edit_whole(value, lo, hi, format, [&](double* v, const double* low, const double* high, const char* shown) {
    return slider_beside_grab(id, v, *low, *high, shown, flags);
  });
}

bool drag_u64(const char* id, std::uint64_t& value, float speed, std::uint64_t lo, std::uint64_t hi,
              const char* format, ImGuiSliderFlags flags) {
  return drag_whole(id, value, speed, lo, hi, format, flags);
}

}  // namespace look
