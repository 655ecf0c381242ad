#pragma once
// The voice list that the editors offer wherever a voice is chosen: the user's "voices.csv" rows, then the
// built-in GM and XG voices.
//
// Text format, one voice a line: MSB, LSB, program 1-128, name, category, separated by TAB, "," or ";"
// (mixed as you like). Lines starting with "#" and blank lines are skipped. Without a name the voice is
// called "MSB/LSB/program"; without a category it is "S650".

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace style_editor::voices {

struct VoiceEntry {
  std::string name;
  std::string category;
  std::uint8_t msb = 0;      // bank select MSB (controller 0)
  std::uint8_t lsb = 0;      // bank select LSB (controller 32)
  std::uint8_t program = 0;  // 0-127
  bool operator==(const VoiceEntry&) const = default;
};

// The valid rows of a voice list text, in text order; invalid rows are skipped.
std::vector<VoiceEntry> parse_csv(std::string_view text);

// The built-in list's text, compiled into the program.
std::string_view builtin_text();

// The built-in rows, the GM&XG category shown as "XG SFX" (bank MSB 64) or "XG " and the program's GM family.
std::vector<VoiceEntry> builtin();

// The editor's list: the rows of "voices.csv" in the folder of the settings file, then the built-in rows.
// A bare file name's folder is the current one; without a folder, or when the file is missing, is not UTF-8 text
// or is larger than a few MB (said in the messages), the list is the built-in rows alone.
std::vector<VoiceEntry> load(const std::filesystem::path& settings_path, std::vector<std::string>& messages);

// The first voice with these numbers, or null: a user row overrides a built-in voice's name.
const VoiceEntry* find(std::span<const VoiceEntry> voices, std::uint8_t msb, std::uint8_t lsb, std::uint8_t program);

// A voice list as the editors hold it: the entries, and each one's name and category in lower case, made once so
// that a search does not fold the whole list every frame.
class VoiceList {
 public:
  VoiceList() = default;
  explicit VoiceList(std::vector<VoiceEntry> entries);

  const std::vector<VoiceEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const VoiceEntry& operator[](std::size_t i) const { return entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  operator std::span<const VoiceEntry>() const { return entries_; }

  // Whether the entry's lower-cased name or category holds the lower-cased text (every entry for an empty text).
  bool matches(std::size_t i, std::string_view folded_text) const;

 private:
  std::vector<VoiceEntry> entries_;
  std::vector<std::string> folded_names_;
  std::vector<std::string> folded_categories_;
};

}  // namespace style_editor::voices
