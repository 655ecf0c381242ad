/*
 * Checks a style held in memory and returns what it finds as Russian texts, where an empty list
 * means that none of these checks had anything to report. Style::validate collects problems
 * instead of stopping at the first, going from the file header through the sections and blocks to
 * a write and reread of the whole style. The section loop carries the last tick reached from one
 * section to the next, so it depends on the order of the list. The block checks work on the
 * written bytes, which the last step parses again. The helpers judge one section or block each and
 * change nothing.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "sty-format/style.h"

namespace sty_format {

namespace {

// The empty check must come first, because front() needs an event. The marker's bytes have to
// equal the section name in full, so a trailing space or a difference in case counts as another
// marker.
bool opens_with_own_marker(const Section& section) {
  if (section.events.empty()) return false;
  const auto* meta = section.events.front().meta();
  return meta != nullptr && meta->meta_type == smf::kMarker &&
         std::string_view(reinterpret_cast<const char*>(meta->data.data()), meta->data.size()) == section.name;
}

// Tags of the chunks that follow a style's track, matched at their start: the channel rules, the one-touch settings,
// the music database ("FNRc", "MDB…") and the "MH…" chunks.
constexpr std::array<std::string_view, 5> kFollowingChunks = {"CASM", "OTSc", "FNRc", "MDB", "MH"};

// The tag of a known chunk whose header opens the bytes while its data runs past their end: the file was cut.
std::optional<std::string_view> cut_chunk(const std::vector<u8>& bytes) {
  // The tag test gets a bare pointer without a length, so four bytes must be there before it is
  // called.
  if (bytes.size() < 4 || !chunk::is_printable_tag(bytes.data())) return std::nullopt;
  const std::string_view tag(reinterpret_cast<const char*>(bytes.data()), 4);
  if (std::none_of(kFollowingChunks.begin(), kFollowingChunks.end(), [&](std::string_view known) {
        return tag.starts_with(known);
      }))
    return std::nullopt;
  // A length that fits in what follows the 8-byte header means the chunk is whole. With 20 bytes,
  // 12 remain: a length of 12 returns nothing, 13 returns the tag. From 4 to 7 bytes the length
  // field itself is incomplete, which counts as cut; testing the size first also keeps the
  // unsigned subtraction from wrapping.
  if (bytes.size() >= 8 && chunk::be32(&bytes[4]) <= bytes.size() - 8) return std::nullopt;
  return tag;
}

// Must agree with what write() puts out for a block, since validate() derives file offsets from
// it. Chunks carry 8 header bytes before their data, while trailing bytes are written bare.
std::size_t written_size(const Block& block) {
  if (const auto* casm = std::get_if<casm::Casm>(&block)) return 8 + casm->write().size();
  if (const auto* raw = std::get_if<chunk::Chunk>(&block)) return 8 + raw->data.size();
  return std::get<Trailing>(block).data.size();
}

// Keeps one counter per channel and key, so channel nibble 9 with key 36 uses slot 9 * 128 + 36 =
// 1188. A Note On with velocity 0 counts as a Note Off. Overlapping notes on one key need as many
// offs as ons to come back to zero.
bool has_hanging_notes(const Section& section) {
  std::array<std::int32_t, 16 * 128> open{};
  for (const auto& event : section.events) {
    const auto* channel = event.channel();
    if (channel == nullptr) continue;
    const u8 kind = channel->status & 0xF0;
    if (kind != 0x80 && kind != 0x90) continue;
    auto& counter = open[(channel->status & 0x0F) * 128 + (channel->data1 & 0x7F)];
    if (kind == 0x90 && channel->data2 > 0) ++counter;
    else --counter;
  }
  for (const auto counter : open)
    if (counter > 0) return true;
  return false;
}

}  // namespace

std::vector<std::string> Style::validate() const {
  std::vector<std::string> problems;
  auto named = [&](std::string_view name) {
    return std::any_of(sections.begin(), sections.end(), [&](const Section& s) { return s.name == name; });
  };

  if (format != 0 || track_count != 1)
    problems.push_back(fmt::format("MIDI-файл должен быть типа 0 с одной дорожкой (сейчас тип {}, дорожек {})", format,
                                   track_count));
  const auto marker = std::find_if(sections.begin(), sections.end(),
                                   [](const Section& s) { return s.name == "SFF1" || s.name == "SFF2"; });
  if (marker == sections.end()) problems.emplace_back("нет маркера SFF1/SFF2");
  else if (marker->name == "SFF2" && ppq != 1920) problems.push_back(fmt::format("SFF2 требует PPQ 1920 (сейчас {})", ppq));
  if (!named("SInt")) problems.emplace_back("нет секции SInt");
  if (!named("Main A")) problems.emplace_back("нет секции Main A (некоторые инструменты такой стиль не загрузят)");

  const std::uint64_t bar = bar_ticks();
  // Starts at the last event before the sections, so the first section is held against the head
  // too.
  std::uint64_t previous = head.empty() ? 0 : head.back().tick;
  // Holds views into the section names, which stay valid because this const method leaves the
  // sections alone.
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& section = sections[i];
    const std::string& name = section.name;
    if (!seen.insert(name).second) problems.push_back(fmt::format("секция {} встречается дважды", name));
    if (!opens_with_own_marker(section)) problems.push_back(fmt::format("секция {} не начинается со своего маркера", name));
    if (section.start < previous) problems.push_back(fmt::format("секция {} начинается раньше предыдущей", name));
    // Flags instead of direct messages, so a section gives each text at most once however many
    // events are out of place.
    bool backwards = false;
    bool before_marker = false;
    for (std::size_t k = 0; k < section.events.size(); ++k) {
      if (k > 0 && section.events[k].tick < section.events[k - 1].tick) backwards = true;
      if (section.events[k].tick < section.start) before_marker = true;
    }
    if (backwards) problems.push_back(fmt::format("события секции {} не по порядку времени", name));
    if (before_marker) problems.push_back(fmt::format("в секции {} есть события раньше её маркера", name));

    if (!is_setup_section(name)) {
      // The order of the two tests matters: the difference is unsigned and is only taken once the
      // end is known to lie after the start. With a bar of 7680 ticks, a length of 15360 passes
      // and 9600 is reported.
      const std::uint64_t end = section_end(i);
      if (end <= section.start) problems.push_back(fmt::format("секция {} пустая (длина 0)", name));
      else if ((end - section.start) % bar != 0) problems.push_back(fmt::format("длина секции {} не кратна такту", name));
      if (has_hanging_notes(section)) problems.push_back(fmt::format("в секции {} есть ноты без Note Off", name));
    }
    previous = section.events.empty() ? section.start : section.events.back().tick;
  }

  if (end_of_track && end_of_track->tick < previous) problems.emplace_back("End of Track раньше последнего события");

  // Bytes after the last whole chunk that open a known chunk were cut from the file, e.g. most of its CASM block.
  const auto written = write();
  // The blocks are the last part of the written file, so taking their sizes off the total gives
  // the offset of the first. With 1000 bytes and blocks of 300 and 50, they start at 650 and 950.
  std::size_t at = written.size();  // where the blocks start
  for (const auto& block : blocks) at -= written_size(block);
  for (const auto& block : blocks) {
    if (const auto* trailing = std::get_if<Trailing>(&block))
      if (const auto tag = cut_chunk(trailing->data))
        problems.push_back(error_at(fmt::format("файл повреждён: блок {} обрезан", *tag), at).display());
    at += written_size(block);
  }

  // A style without a CASM block skips both the reread and the coverage check.
  if (const casm::Casm* block = casm()) {
    const auto reread = casm::Casm::parse(block->write());
    if (!reread || !(*reread == *block)) problems.emplace_back("CASM не читается обратно");
    // Collected once: sections times groups would be quadratic in the file size.
    std::unordered_set<std::string> covered;
    for (const auto& entry : block->entries)
      if (const auto* cseg = std::get_if<casm::Cseg>(&entry))
        for (auto& name : cseg->parts()) covered.insert(std::move(name));
    for (const auto& section : sections) {
      if (is_setup_section(section.name)) continue;
      if (!covered.contains(section.name))
        problems.push_back(fmt::format("секции {} нет в CASM — она будет молчать", section.name));
    }
  }

  // Uses the bytes written above. Once they parse, only the number of sections is compared, not
  // their content.
  const auto rewritten = Style::parse(written);
  if (!rewritten) problems.push_back(fmt::format("записанный файл не читается: {}", rewritten.error().display()));
  else if (rewritten->sections.size() != sections.size()) problems.emplace_back("после записи секции читаются иначе");
  return problems;
}

}  // namespace sty_format
