/*
 * Turns the CASM content into section groups that can be edited, and back into bytes. Parsing cuts
 * the content into chunks and each CSEG into items, typed by tag and size. Whatever fits no type
 * keeps its tag and raw data, so an unedited result is written back byte for byte. Lookups by
 * section compare names taken from the Sdec text, and the first group that lists the section
 * counts. Isolating a section gives it a group of its own, so that its channel rules can change
 * without touching those of the other sections.
 */
#include "sty-format/casm.h"

#include <algorithm>

#include "sty-format/text.h"

namespace sty_format::casm {

namespace {

constexpr auto kCseg = chunk::make_tag("CSEG");
constexpr auto kSdec = chunk::make_tag("Sdec");
constexpr auto kCtab = chunk::make_tag("Ctab");
constexpr auto kCtb2 = chunk::make_tag("Ctb2");
constexpr auto kCntt = chunk::make_tag("Cntt");

std::vector<u8> tail(const std::vector<u8>& data, std::size_t from) {
  return std::vector<u8>(data.begin() + std::ptrdiff_t(from), data.end());
}

// The size decides as well as the tag. A Ctab needs 20 common bytes, 6 rule bytes and at least one
// more, so one of 26 bytes becomes Other and is written back as read.
CsegItem read_item(chunk::Chunk&& item) {
  const auto& d = item.data;
  if (item.tag == kSdec) return Sdec{std::move(item.data)};
  if (item.tag == kCtab && d.size() >= Ctab::kMinSize)
    return Ctab{ChannelCommon::read(d.data()), RangeRule::read(d.data() + 20), tail(d, 26)};
  // The two bounds follow the common bytes, then three 6-byte rules at 22, 28 and 34 end at byte
  // 40. An item of exactly 40 bytes therefore has an empty rest.
  if (item.tag == kCtb2 && d.size() >= Ctb2::kMinSize)
    return Ctb2{ChannelCommon::read(d.data()), d[20], d[21], RangeRule::read(d.data() + 22),
                RangeRule::read(d.data() + 28), RangeRule::read(d.data() + 34), tail(d, 40)};
  // The size must be exactly 2, since Cntt has no place to keep further bytes.
  if (item.tag == kCntt && d.size() == 2) return Cntt{d[0], d[1]};
  return Other{item.tag, std::move(item.data)};
}

// Collects the data first because a chunk's length stands before it. The fields must go out in the
// order read_item takes them, so a change to one function needs the same change in the other.
void write_item(std::vector<u8>& out, const CsegItem& item) {
  std::vector<u8> data;
  chunk::Tag tag;
  if (const auto* sdec = std::get_if<Sdec>(&item)) {
    tag = kSdec;
    data = sdec->text;
  } else if (const auto* ctab = std::get_if<Ctab>(&item)) {
    tag = kCtab;
    ctab->common.write(data);
    ctab->rule.write(data);
    data.insert(data.end(), ctab->rest.begin(), ctab->rest.end());
  } else if (const auto* ctb2 = std::get_if<Ctb2>(&item)) {
    tag = kCtb2;
    ctb2->common.write(data);
    data.push_back(ctb2->middle_low);
    data.push_back(ctb2->middle_high);
    ctb2->low.write(data);
    ctb2->middle.write(data);
    ctb2->high.write(data);
    data.insert(data.end(), ctb2->rest.begin(), ctb2->rest.end());
  } else if (const auto* cntt = std::get_if<Cntt>(&item)) {
    tag = kCntt;
    data = {cntt->channel, cntt->ntt};
  } else {
    const auto& other = std::get<Other>(item);
    tag = other.tag;
    data = other.data;
  }
  chunk::write_chunk(out, tag, data);
}

}  // namespace

// Reads kSize bytes without a check, so the caller must know they are there; read_item tests
// kMinSize first.
ChannelCommon ChannelCommon::read(const u8* b) {
  ChannelCommon c;
  c.source_channel = b[0];
  std::copy_n(b + 1, 8, c.name.begin());
  c.dest_channel = b[9];
  c.editable = b[10];
  std::copy_n(b + 11, 2, c.note_mute.begin());
  std::copy_n(b + 13, 5, c.chord_mute.begin());
  c.source_root = b[18];
  c.source_chord = b[19];
  return c;
}

void ChannelCommon::write(std::vector<u8>& out) const {
  out.push_back(source_channel);
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(dest_channel);
  out.push_back(editable);
  out.insert(out.end(), note_mute.begin(), note_mute.end());
  out.insert(out.end(), chord_mute.begin(), chord_mute.end());
  out.push_back(source_root);
  out.push_back(source_chord);
}

RangeRule RangeRule::read(const u8* b) { return RangeRule{b[0], b[1], b[2], b[3], b[4], b[5]}; }

void RangeRule::write(std::vector<u8>& out) const {
  out.insert(out.end(), {ntr, ntt, high_key, note_low_limit, note_high_limit, rtr});
}

std::vector<std::string> Cseg::parts() const {
  std::vector<std::string> names;
  for (const auto& item : items) {
    const auto* sdec = std::get_if<Sdec>(&item);
    if (sdec == nullptr) continue;
    const std::string list = text::decode_lossy(sdec->text);
    std::size_t from = 0;
    while (true) {
      const std::size_t comma = list.find(',', from);
      // After the last comma the count is npos minus from, which substr cuts down to the rest of
      // the text. "A,,B" gives three names, the middle one empty.
      const std::string_view piece = std::string_view(list).substr(from, comma - from);
      names.emplace_back(text::trim(piece));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  return names;
}

bool Cseg::applies_to(std::string_view section) const {
  const auto names = parts();
  return std::find(names.begin(), names.end(), section) != names.end();
}

const ChannelCommon* common_of(const CsegItem& item) {
  if (const auto* ctab = std::get_if<Ctab>(&item)) return &ctab->common;
  if (const auto* ctb2 = std::get_if<Ctb2>(&item)) return &ctb2->common;
  return nullptr;
}

std::array<std::optional<u8>, 16> Cseg::destinations() const {
  std::array<std::optional<u8>, 16> dest;
  for (const auto& item : items) {
    const auto* common = common_of(item);
    // The first item of a source channel wins and later ones are passed over. The test against 16
    // comes first because the channel is a raw byte used as an array index.
    if (common != nullptr && common->source_channel < 16 && !dest[common->source_channel])
      dest[common->source_channel] = common->dest_channel;
  }
  return dest;
}

const Cseg* Casm::group_of(std::string_view section) const {
  for (const auto& entry : entries) {
    const auto* cseg = std::get_if<Cseg>(&entry);
    if (cseg != nullptr && cseg->applies_to(section)) return cseg;
  }
  return nullptr;
}

std::optional<Casm> Casm::parse(std::span<const u8> content) {
  auto chunks = chunk::read_chunks(content);
  if (!chunks) return std::nullopt;
  Casm casm;
  casm.entries.reserve(chunks->size());
  for (auto& c : *chunks) {
    std::optional<std::vector<chunk::Chunk>> items;
    if (c.tag == kCseg) items = chunk::read_chunks(c.data);
    // Reached for any other tag and for a CSEG whose data does not split. read_chunks copied what
    // it needed, so the chunk can be moved in whole.
    if (!items) {
      casm.entries.emplace_back(std::move(c));
      continue;
    }
    Cseg cseg;
    cseg.items.reserve(items->size());
    for (auto& item : *items) cseg.items.push_back(read_item(std::move(item)));
    casm.entries.emplace_back(std::move(cseg));
  }
  return casm;
}

std::vector<u8> Casm::write() const {
  std::vector<u8> out;
  for (const auto& entry : entries) {
    if (const auto* raw = std::get_if<chunk::Chunk>(&entry)) {
      chunk::write_chunk(out, raw->tag, raw->data);
      continue;
    }
    std::vector<u8> content;
    for (const auto& item : std::get<Cseg>(entry).items) write_item(content, item);
    chunk::write_chunk(out, kCseg, content);
  }
  return out;
}

// Finds the same group as group_of, then splits it if other sections share it. With "Main A,Main
// B", isolating "Main B" leaves "Main A" in the old group and puts a new group for "Main B" right
// after it. A section no group lists gets a new group at the end, with no channel items.
std::vector<CsegItem>& Casm::isolate(std::string_view section) {
  const auto owner = std::find_if(entries.begin(), entries.end(), [&](const CasmEntry& entry) {
    const auto* cseg = std::get_if<Cseg>(&entry);
    return cseg != nullptr && cseg->applies_to(section);
  });
  const Sdec own{std::vector<u8>(section.begin(), section.end())};
  if (owner == entries.end()) {
    Cseg alone;
    alone.items.push_back(own);
    entries.emplace_back(std::move(alone));
    return std::get<Cseg>(entries.back()).items;
  }
  auto& shared = std::get<Cseg>(*owner);
  const auto names = shared.parts();
  if (names.size() == 1) return shared.items;

  std::string others;
  bool first = true;
  for (const auto& name : names) {
    if (name == section) continue;
    if (!first) others += ',';
    others += name;
    first = false;
  }
  Cseg split;
  split.items.push_back(own);
  // The new group starts with copies of the channel items, so the section keeps the rules it had
  // until the caller edits them.
  for (const auto& item : shared.items) {
    if (!std::holds_alternative<Sdec>(item)) split.items.push_back(item);
  }
  for (auto& item : shared.items) {
    if (auto* sdec = std::get_if<Sdec>(&item)) sdec->text.assign(others.begin(), others.end());
  }
  // The insertion may move the entries and so invalidates shared; the old group has to be finished
  // before it. The returned reference likewise holds only until entries next grows or shrinks.
  const auto inserted = entries.insert(owner + 1, std::move(split));
  return std::get<Cseg>(*inserted).items;
}

}  // namespace sty_format::casm
