/*
 * Splits a style file into a MIDI header, one track and the blocks after it, and joins them again.
 * The track's events are divided at section-name markers: those before the first marker form the
 * head, the others belong to the section whose marker came last. Ticks stay absolute throughout,
 * which lets writing pass the head and then the sections through a single TrackWriter in order.
 * The name, tempo and time signature are looked up in the head first and then in the setup
 * sections, and the bar calculations build on the time signature.
 */
#include "sty-format/style.h"

#include <algorithm>
#include <array>

#include "sty-format/text.h"

namespace sty_format {

namespace {

using chunk::kMThd;
using chunk::kMTrk;
constexpr auto kCasm = chunk::make_tag("CASM");

constexpr std::array<std::string_view, 21> kSectionNames = {
    "SFF1",       "SFF2",       "SInt",       "Main A",     "Main B",     "Main C",     "Main D",
    "Intro A",    "Intro B",    "Intro C",    "Intro D",    "Ending A",   "Ending B",   "Ending C",
    "Ending D",   "Fill In AA", "Fill In BB", "Fill In CC", "Fill In DD", "Fill In BA", "Fill In AB"};

// Calls visit on the head events, then on the events of the setup sections, until it returns true.
template <typename Visit>
void for_setup_events(const Style& style, Visit visit) {
  for (const auto& event : style.head)
    if (visit(event)) return;
  for (const auto& section : style.sections) {
    if (!is_setup_section(section.name)) continue;
    for (const auto& event : section.events)
      if (visit(event)) return;
  }
}

// MIDI files store numbers with the high byte first.
void put16(std::vector<u8>& out, std::uint16_t value) {
  out.push_back(u8(value >> 8));
  out.push_back(u8(value));
}

}  // namespace

// The match is exact: different case or padding makes the marker an ordinary event.
bool is_section_name(std::span<const u8> text) {
  const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
  return std::find(kSectionNames.begin(), kSectionNames.end(), view) != kSectionNames.end();
}

bool is_setup_section(std::string_view name) { return name == "SFF1" || name == "SFF2" || name == "SInt"; }

Result<Style> Style::parse(std::span<const u8> bytes) {
  const std::uint64_t n = bytes.size();
  // Both this check and the h < 6 test below must pass before the fields at bytes 8-13 are read.
  if (n < 8 || 8 + std::uint64_t(chunk::be32(&bytes[4])) > n) return error_at("нет заголовка MThd", 0);
  const std::uint64_t h = chunk::be32(&bytes[4]);
  if (h < 6 || !std::equal(kMThd.begin(), kMThd.end(), bytes.begin()))
    return error_at("файл не начинается с MThd — это не стиль", 0);

  Style style;
  style.format = chunk::be16(&bytes[8]);
  style.track_count = chunk::be16(&bytes[10]);
  const std::uint16_t division = chunk::be16(&bytes[12]);
  // Header bytes beyond the standard six are kept so that write can put them back.
  style.header_extra.assign(bytes.begin() + 14, bytes.begin() + std::ptrdiff_t(8 + h));
  if (division & 0x8000) return error_at("SMPTE-время в заголовке MIDI не поддерживается", 12);
  style.ppq = division;

  const std::uint64_t t = 8 + h;
  // The first comparison guards the read of the length field at t + 4.
  if (t + 8 > n || t + 8 + chunk::be32(&bytes[t + 4]) > n) return error_at("нет дорожки MTrk", t);
  if (!std::equal(kMTrk.begin(), kMTrk.end(), bytes.begin() + std::ptrdiff_t(t))) return error_at("после MThd нет MTrk", t);
  const std::uint64_t length = chunk::be32(&bytes[t + 4]);

  auto track = smf::read_track(bytes.subspan(t + 8, length), t + 8);
  if (!track) return std::move(track).error();
  // Taken out before the events are distributed, because End of Track belongs to no section.
  style.end_of_track = std::move(track->end_of_track);
  style.after_end = std::move(track->trailing);

  for (auto& event : track->events) {
    const auto* meta = event.meta();
    if (meta != nullptr && meta->meta_type == smf::kMarker && is_section_name(meta->data)) {
      Section section;
      section.name.assign(meta->data.begin(), meta->data.end());
      section.start = event.tick;
      // The marker itself stays as the section's first event, so write needs no separate step for
      // it.
      section.events.push_back(std::move(event));
      style.sections.push_back(std::move(section));
    } else if (style.sections.empty()) {
      style.head.push_back(std::move(event));
    } else {
      style.sections.back().events.push_back(std::move(event));
    }
  }

  std::uint64_t q = t + 8 + length;
  while (q < n) {
    const std::uint64_t left = n - q;
    // Anything that can't be a whole chunk with a printable tag ends the walk, and the rest of the
    // file is kept as one raw block. The left < 8 test comes first to protect the length read.
    if (left < 8 || chunk::be32(&bytes[q + 4]) > left - 8 || !chunk::is_printable_tag(&bytes[q])) {
      style.blocks.emplace_back(Trailing{{bytes.begin() + std::ptrdiff_t(q), bytes.end()}});
      break;
    }
    chunk::Chunk raw;
    std::copy_n(&bytes[q], 4, raw.tag.begin());
    const auto content = bytes.subspan(q + 8, chunk::be32(&bytes[q + 4]));
    q += 8 + content.size();
    if (raw.tag == kCasm) {
      auto parsed = casm::Casm::parse(content);
      // The parsed form is used only if it writes back to the same bytes; otherwise the chunk
      // stays raw and casm() won't find it.
      if (parsed && std::ranges::equal(parsed->write(), content)) {
        style.blocks.emplace_back(std::move(*parsed));
        continue;
      }
    }
    raw.data.assign(content.begin(), content.end());
    style.blocks.emplace_back(std::move(raw));
  }
  return style;
}

std::vector<u8> Style::write() const {
  std::vector<u8> out;
  std::vector<u8> header;
  put16(header, format);
  put16(header, track_count);
  put16(header, ppq);
  header.insert(header.end(), header_extra.begin(), header_extra.end());
  chunk::write_chunk(out, kMThd, header);

  // The track body goes straight into out; its length is patched in afterwards.
  const std::size_t track_at = out.size();
  chunk::write_chunk(out, kMTrk, {});
  // One writer serves the head and all sections, so deltas and running status continue across
  // section borders.
  smf::TrackWriter writer(out);
  for (const auto& event : head) writer.write(event);
  for (const auto& section : sections)
    for (const auto& event : section.events) writer.write(event);
  writer.finish(end_of_track, after_end);
  // The 8 bytes taken off are the chunk's tag and length field.
  const auto body_length = std::uint32_t(out.size() - track_at - 8);
  // High byte first: a length of 300 is stored as 00 00 01 2C.
  for (int i = 0; i < 4; ++i) out[track_at + 4 + i] = u8(body_length >> (24 - 8 * i));

  for (const auto& block : blocks) {
    if (const auto* casm = std::get_if<casm::Casm>(&block)) {
      chunk::write_chunk(out, kCasm, casm->write());
    } else if (const auto* raw = std::get_if<chunk::Chunk>(&block)) {
      chunk::write_chunk(out, raw->tag, raw->data);
    } else {
      const auto& trailing = std::get<Trailing>(block).data;
      out.insert(out.end(), trailing.begin(), trailing.end());
    }
  }
  return out;
}

// The first track-name event decides, even if its text is empty; nullopt means there is none.
std::optional<std::string> Style::name() const {
  std::optional<std::string> found;
  for_setup_events(*this, [&](const smf::TrackEvent& event) {
    const auto* meta = event.meta();
    if (meta == nullptr || meta->meta_type != 0x03) return false;
    found = text::decode_trimmed(meta->data);
    return true;
  });
  return found;
}

double Style::tempo_bpm() const {
  double bpm = 120.0;
  for_setup_events(*this, [&](const smf::TrackEvent& event) {
    const auto* meta = event.meta();
    if (meta == nullptr || meta->meta_type != 0x51 || meta->data.size() != 3) return false;
    const std::uint32_t micros = std::uint32_t(meta->data[0]) << 16 | std::uint32_t(meta->data[1]) << 8 | meta->data[2];
    // A zero tempo would divide by zero, so it is skipped and the search goes on; 120 remains if
    // nothing usable turns up.
    if (micros == 0) return false;
    // The event holds microseconds per quarter note: 500000 gives 120 BPM.
    bpm = 60'000'000.0 / micros;
    return true;
  });
  return bpm;
}

std::pair<u8, u8> Style::time_signature() const {
  std::pair<u8, u8> signature{4, 4};
  for_setup_events(*this, [&](const smf::TrackEvent& event) {
    const auto* meta = event.meta();
    if (meta == nullptr || meta->meta_type != 0x58 || meta->data.size() < 2) return false;
    // An unusable signature is passed over in favour of a later one. An exponent of 7 gives 128,
    // the last that fits in u8.
    if (meta->data[0] == 0 || meta->data[1] > 7) return false;
    signature = {meta->data[0], u8(1u << meta->data[1])};
    return true;
  });
  return signature;
}

std::uint32_t Style::bar_ticks() const {
  const auto [numerator, denominator] = time_signature();
  // For 3/4 at 480 ticks per quarter: 3 * 480 * 4 / 4 = 1440.
  const std::uint32_t ticks = std::uint32_t(numerator) * ppq * 4 / denominator;
  // At least 1, since section_bars divides by it; a ppq of 0 would otherwise give 0.
  return ticks == 0 ? 1 : ticks;
}

// The index must be below the number of sections. A section lasts until the next one starts; the
// last ends at its final event, or at End of Track if that is later.
std::uint64_t Style::section_end(std::size_t index) const {
  if (index + 1 < sections.size()) return sections[index + 1].start;
  const auto& events = sections[index].events;
  std::uint64_t end = !events.empty() ? events.back().tick : !head.empty() ? head.back().tick : 0;
  if (end_of_track) end = std::max(end, end_of_track->tick);
  return end;
}

std::uint64_t Style::section_bars(std::size_t index) const {
  const std::uint64_t start = sections[index].start;
  const std::uint64_t end = section_end(index);
  const std::uint64_t length = end > start ? end - start : 0;
  const std::uint64_t bar = bar_ticks();
  // A partial bar counts as a whole one: 1921 ticks in 1920-tick bars make 2, and an empty section
  // has 0.
  return (length + bar - 1) / bar;
}

// Returns the first parsed block, or null; the pointer is into blocks, so changing that vector can
// invalidate it.
const casm::Casm* Style::casm() const {
  for (const auto& block : blocks)
    if (const auto* found = std::get_if<casm::Casm>(&block)) return found;
  return nullptr;
}

// as_const selects the const overload instead of calling itself; casting const away is valid
// because this object isn't const here.
casm::Casm* Style::casm() { return const_cast<casm::Casm*>(std::as_const(*this).casm()); }

}  // namespace sty_format
