#pragma once
// The new-style form's record and the builder that makes an empty SFF2 style from it: the SFF2 and SInt setup
// sections with the default voices, one marked section per chosen row, and a CSEG of default rules for each.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sty-format/style.h"

namespace style_editor {

struct NewStyleRow {
  std::string name;
  bool enabled = false;
  std::uint64_t bars = 1;  // 1..32
  bool operator==(const NewStyleRow&) const = default;
};

struct NewStyleForm {
  static constexpr std::size_t kNameChars = 32;
  static constexpr std::uint64_t kMaxBars = 32;

  std::string name = "MyStyle";
  double tempo = 120.0;       // BPM, 20..400
  std::uint8_t numerator = 4;    // 1..16
  std::uint8_t denominator = 4;  // 2, 4, 8 or 16
  std::uint8_t root = 0;         // C
  std::uint8_t chord = 2;        // Maj7
  std::vector<NewStyleRow> sections = default_rows();

  static std::vector<NewStyleRow> default_rows();
  // "Создать" needs the row named exactly "Main A" on.
  bool can_create() const;
};

inline constexpr std::array<std::uint8_t, 4> DENOMINATORS{2, 4, 8, 16};

// The UTF-8 text cut at the last whole character within `bytes` bytes.
std::string_view whole_chars_within(std::string_view text, std::size_t bytes);

// The style the form describes.
sty_format::Style build_new_style(const NewStyleForm& form);

// "Новый стиль «{}» создан (SFF2). Сохраните его кнопкой «Сохранить как…»."
std::string created_text(const NewStyleForm& form);

}  // namespace style_editor
