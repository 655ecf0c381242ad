/*
 * Reads voice lists from text and searches them. parse_csv cuts the text into lines and row turns
 * each into an entry with the help of fields_of and number; a line that fails a check is dropped
 * and the others go on. load puts the user's rows before the built-in ones, and find depends on
 * that order because it returns the first match. VoiceList keeps lower-cased names and categories
 * beside the entries under the same index, which is what matches searches.
 */
#include "editing/voices.h"

#include <array>
#include <iterator>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "editing/doc_paths.h"
#include "platform/files.h"

namespace style_editor::voices {

namespace {

// Indexed by program / 8, eight programs to a family: program 48 gives 6, "Ensemble".
constexpr std::array<std::string_view, 16> kFamilies = {
    "Piano", "Chromatic Perc.", "Organ",      "Guitar", "Bass",        "Strings",   "Ensemble",   "Brass",
    "Reed",  "Pipe",            "Synth Lead", "Synth Pad", "Synth FX", "Ethnic", "Percussive", "Sound FX"};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The user's list is read whole: a larger one is refused before it fills the memory.
constexpr std::uint32_t kVoicesLimitMb = 4;

// A decimal number with an optional "+" and nothing else, within lo..hi.
std::optional<std::uint8_t> number(std::string_view field, unsigned lo, unsigned hi) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + unsigned(c - '0');
    // Checked at every digit, so a long run of digits cannot overflow: with a limit of 255 the
    // value never passes 255 * 10 + 9 before it is refused.
    if (value > hi) return std::nullopt;
  }
  if (value < lo) return std::nullopt;
  return std::uint8_t(value);
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t begin = 0;
  // Each separator ends a field, so empty ones keep their place: "0;;1" gives three fields, and
  // row then refuses the line for its empty LSB.
  for (std::size_t end; (end = line.find_first_of("\t,;", begin)) != std::string_view::npos; begin = end + 1)
    fields.push_back(common::text::trim(line.substr(begin, end - begin)));
  fields.push_back(common::text::trim(line.substr(begin)));
  return fields;
}

std::optional<VoiceEntry> row(std::string_view line) {
  const auto fields = fields_of(line);
  if (fields.size() < 3) return std::nullopt;
  const auto msb = number(fields[0], 0, 255);
  const auto lsb = number(fields[1], 0, 255);
  const auto program = number(fields[2], 1, 128);
  if (!msb || !lsb || !program) return std::nullopt;
  VoiceEntry entry;
  entry.msb = *msb;
  entry.lsb = *lsb;
  // The text counts programs from 1 and the entry from 0; the lower bound of 1 above keeps this
  // from going below zero.
  entry.program = std::uint8_t(*program - 1);
  entry.name = fields.size() > 3 ? std::string(fields[3]) : fmt::format("{}/{}/{}", *msb, *lsb, *program);
  entry.category = fields.size() > 4 ? std::string(fields[4]) : "S650";
  return entry;
}

// The folder that holds "voices.csv": the settings file's parent; none for an empty path or a root.
std::optional<std::filesystem::path> folder_of(const std::filesystem::path& settings_path) {
  if (settings_path.empty() || !settings_path.has_relative_path()) return std::nullopt;
  const auto parent = settings_path.parent_path();
  // A bare file name has an empty parent, which stands for the current folder.
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

std::vector<VoiceEntry> parse_csv(std::string_view text) {
  // Windows editors start UTF-8 files with a byte-order mark, which is not white space.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<VoiceEntry> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = common::text::trim(text.substr(0, end));
    // The line is a view into the same characters, so it stays valid while the text moves on. A
    // last line without a line break leaves the text empty and ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.starts_with('#')) continue;
    if (auto entry = row(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<VoiceEntry> builtin() {
  auto entries = parse_csv(builtin_text());
  for (auto& entry : entries) {
    if (entry.category != "GM&XG") continue;
    // Bank 64 is tested first, whatever the program. Otherwise the program is at most 127, as row
    // made sure, so the index stays within 0 to 15.
    entry.category = entry.msb == 64 ? "XG SFX" : fmt::format("XG {}", kFamilies[entry.program / 8]);
  }
  return entries;
}

std::vector<VoiceEntry> load(const std::filesystem::path& settings_path, std::vector<std::string>& messages) {
  auto built_in = builtin();
  const auto folder = folder_of(settings_path);
  if (!folder) return built_in;
  const std::filesystem::path file = *folder / "voices.csv";
  std::error_code error;
  // Only a file known to be too large leaves a message; 4 MB is 4194304 bytes, and a file of
  // exactly that size passes. When the size cannot be told, as for a missing file, the read below
  // decides.
  if (const auto size = std::filesystem::file_size(file, error); !error && size > (std::uintmax_t{kVoicesLimitMb} << 20)) {
    messages.push_back(fmt::format("Список голосов {} не прочитан: файл больше {} МБ; в списке только встроенные голоса",
                                   shown(file), kVoicesLimitMb));
    return built_in;
  }
  const auto text = platform::read_file(file, kVoicesLimitMb);
  // A failed read, no text and text that is not UTF-8 all lead to the built-in rows without a
  // message.
  if (!text.ok() || !*text || !common::text::is_valid_utf8(**text)) return built_in;
  auto entries = parse_csv(**text);
  entries.insert(entries.end(), std::make_move_iterator(built_in.begin()), std::make_move_iterator(built_in.end()));
  return entries;
}

// The result points into the caller's entries, so it is valid only as long as they stay in place.
const VoiceEntry* find(std::span<const VoiceEntry> voices, std::uint8_t msb, std::uint8_t lsb, std::uint8_t program) {
  for (const auto& voice : voices)
    if (voice.msb == msb && voice.lsb == lsb && voice.program == program) return &voice;
  return nullptr;
}

VoiceList::VoiceList(std::vector<VoiceEntry> entries) : entries_(std::move(entries)) {
  folded_names_.reserve(entries_.size());
  folded_categories_.reserve(entries_.size());
  for (const auto& entry : entries_) {
    folded_names_.push_back(common::text::to_lower(entry.name));
    folded_categories_.push_back(common::text::to_lower(entry.category));
  }
}

// The index must be below size(), and the text already in lower case: "Piano" would find nothing,
// "piano" finds "Grand Piano" by its name.
bool VoiceList::matches(std::size_t i, std::string_view folded_text) const {
  return folded_text.empty() || folded_names_[i].find(folded_text) != std::string::npos ||
         folded_categories_[i].find(folded_text) != std::string::npos;
}

}  // namespace style_editor::voices
