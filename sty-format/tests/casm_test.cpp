/*
 * Checks how chunk bytes are split, how a CASM block is read into typed items and written back,
 * and how a section is isolated from a shared group. Most inputs are built from nested chunk_of
 * calls, a CSEG chunk holding item chunks, and the round trips compare against those same bytes.
 * The isolation tests build the groups directly with listing instead of parsing them.
 */
#include "sty-format/casm.h"

#include <gtest/gtest.h>

namespace sty_format::casm {
namespace {

using Bytes = std::vector<u8>;

Bytes chunk_of(const char* tag, const Bytes& data) {
  Bytes out;
  chunk::write_chunk(out, chunk::make_tag(tag), data);
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Bytes 1 to n, so a field's expected value is its offset plus one; n must stay below 256 for the
// values to be distinct.
Bytes counting(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = u8(i + 1);
  return out;
}

TEST(Chunks, SplitOnlyWhenTheBytesEndCleanly) {
  const Bytes two = concat({chunk_of("ABCD", {1, 2, 3}), chunk_of("EFGH", {})});
  auto chunks = chunk::read_chunks(two);
  ASSERT_TRUE(chunks);
  ASSERT_EQ(chunks->size(), 2u);
  EXPECT_EQ((*chunks)[0], (chunk::Chunk{chunk::make_tag("ABCD"), {1, 2, 3}}));
  EXPECT_TRUE((*chunks)[1].data.empty());

  // Seven bytes are too few for a tag and a length, so the whole input is refused.
  EXPECT_FALSE(chunk::read_chunks(concat({two, Bytes(7, 0)})));
  // The length claims far more than the one byte present. Added to the 8 header bytes in 32 bits
  // it would wrap to 7, so the bounds check must not rely on such a sum.
  EXPECT_FALSE(chunk::read_chunks(Bytes{'A', 'B', 'C', 'D', 0xFF, 0xFF, 0xFF, 0xFF, 1}));
  auto empty = chunk::read_chunks(Bytes{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Casm, ItemsBySizeAndWriteBack) {
  struct Case {
    const char* tag;
    std::size_t size;
    std::size_t variant;  // index in CsegItem
  };
  // Each limit is tried on both sides. A Ctab needs 27 bytes and a Ctb2 needs 40, while longer
  // ones keep the surplus; a Cntt of 3 bytes is no Cntt. Whatever does not fit stays a raw chunk,
  // variant 4.
  const Case cases[] = {
      {"Ctab", 26, 4}, {"Ctab", 27, 1}, {"Ctab", 30, 1}, {"Ctb2", 39, 4}, {"Ctb2", 40, 2},
      {"Ctb2", 47, 2}, {"Cntt", 2, 3},  {"Cntt", 3, 4},  {"Sdec", 0, 0},  {"Xyzw", 5, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.size));
    const Bytes content = chunk_of("CSEG", chunk_of(c.tag, counting(c.size)));
    auto casm = Casm::parse(content);
    ASSERT_TRUE(casm);
    const auto& items = std::get<Cseg>(casm->entries.at(0)).items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].index(), c.variant);
    EXPECT_EQ(casm->write(), content);
  }
}

TEST(Casm, FieldsInFileOrder) {
  const Bytes ctb2 = counting(47);
  auto casm = Casm::parse(chunk_of("CSEG", concat({chunk_of("Ctb2", ctb2), chunk_of("Ctab", counting(27)),
                                                   chunk_of("Cntt", {9, 0x82})})));
  ASSERT_TRUE(casm);
  const auto& items = std::get<Cseg>(casm->entries[0]).items;
  const auto& sff2 = std::get<Ctb2>(items[0]);
  EXPECT_EQ(sff2.common.source_channel, 1);
  // The name fills offsets 1-8, which puts the destination at offset 9 with value 10.
  EXPECT_EQ(sff2.common.name[0], 2);
  EXPECT_EQ(sff2.common.dest_channel, 10);
  EXPECT_EQ(sff2.common.editable, 11);
  // Offset 12, the second of two note mute bytes; five chord mute bytes follow, up to offset 17.
  EXPECT_EQ(sff2.common.note_mute[1], 13);
  EXPECT_EQ(sff2.common.chord_mute[4], 18);
  EXPECT_EQ(sff2.common.source_root, 19);
  EXPECT_EQ(sff2.common.source_chord, 20);
  EXPECT_EQ(sff2.middle_low, 21);
  EXPECT_EQ(sff2.middle_high, 22);
  // Three rules of six bytes follow one another: low 23-28, middle 29-34, high 35-40.
  EXPECT_EQ(sff2.low, (RangeRule{23, 24, 25, 26, 27, 28}));
  EXPECT_EQ(sff2.middle.ntr, 29);
  EXPECT_EQ(sff2.high.rtr, 40);
  EXPECT_EQ(sff2.rest, (Bytes{41, 42, 43, 44, 45, 46, 47}));
  const auto& sff1 = std::get<Ctab>(items[1]);
  EXPECT_EQ(sff1.rule, (RangeRule{21, 22, 23, 24, 25, 26}));
  EXPECT_EQ(sff1.rest, (Bytes{27}));
  EXPECT_EQ(std::get<Cntt>(items[2]), (Cntt{9, 0x82}));
}

// Inside the block a CSEG that cannot be split is kept raw at its position, but loose bytes at the
// block's own level make the parse fail.
TEST(Casm, RawEntriesKeptInPlace) {
  const Bytes content = concat({chunk_of("CSEG", chunk_of("Sdec", text("Main A"))), chunk_of("ZZZZ", {1, 2}),
                                chunk_of("CSEG", {1, 2, 3}), chunk_of("CSEG", chunk_of("Sdec", text("Main B")))});
  auto casm = Casm::parse(content);
  ASSERT_TRUE(casm);
  ASSERT_EQ(casm->entries.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<chunk::Chunk>(casm->entries[1]));
  EXPECT_TRUE(std::holds_alternative<chunk::Chunk>(casm->entries[2]));  // a CSEG that does not split
  EXPECT_EQ(casm->write(), content);
  EXPECT_FALSE(Casm::parse(concat({content, Bytes{1, 2, 3}})));
}

// A group with one Sdec item for each string given.
Cseg listing(std::initializer_list<std::string_view> lists) {
  Cseg cseg;
  for (auto list : lists) cseg.items.push_back(Sdec{text(list)});
  return cseg;
}

TEST(Casm, PartsAndAppliesTo) {
  // Names are split at commas and trimmed; an empty name between two commas is kept, as the next
  // case shows.
  EXPECT_EQ(listing({"Main A, Main B"}).parts(), (std::vector<std::string>{"Main A", "Main B"}));
  EXPECT_EQ(listing({"Main A,,Main B", "Fill In AA"}).parts(),
            (std::vector<std::string>{"Main A", "", "Main B", "Fill In AA"}));
  EXPECT_TRUE(listing({"Main A, Main B"}).applies_to("Main B"));
  // The argument itself is not trimmed, and a prefix such as "Main" is no match either.
  EXPECT_FALSE(listing({"Main A, Main B"}).applies_to(" Main B"));
  EXPECT_FALSE(listing({"Main A"}).applies_to("Main"));
  // 0xFF is never valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(listing({"Main\xFF"}).parts(), (std::vector<std::string>{"Main\xEF\xBF\xBD"}));
}

TEST(Casm, IsolateSplitsSharedGroups) {
  Casm casm;
  Cseg shared = listing({"Main A, Main B, Main C"});
  shared.items.push_back(Cntt{3, 4});
  casm.entries = {shared, chunk::Chunk{chunk::make_tag("ZZZZ"), {}}};

  // The new group copies the shared items, with an Sdec naming only this section, and goes right
  // behind the group it left.
  auto& own = casm.isolate("Main B");
  EXPECT_EQ(own, (std::vector<CsegItem>{Sdec{text("Main B")}, Cntt{3, 4}}));
  ASSERT_EQ(casm.entries.size(), 3u);
  // The remaining names are joined again with a bare comma, without the space they had.
  EXPECT_EQ(std::get<Cseg>(casm.entries[0]).items[0], CsegItem(Sdec{text("Main A,Main C")}));
  EXPECT_EQ(std::get<Cseg>(casm.entries[1]).parts(), (std::vector<std::string>{"Main B"}));
  EXPECT_TRUE(std::holds_alternative<chunk::Chunk>(casm.entries[2]));

  // Isolated already: the same items, nothing changes.
  const Casm before = casm;
  auto& again = casm.isolate("Main B");
  EXPECT_EQ(casm, before);
  // The returned reference must point into the block itself, since callers append items through
  // it.
  EXPECT_EQ(&again, &std::get<Cseg>(casm.entries[1]).items);

  // Listed nowhere: a new group at the end.
  auto& fresh = casm.isolate("Ending A");
  EXPECT_EQ(fresh, (std::vector<CsegItem>{Sdec{text("Ending A")}}));
  EXPECT_EQ(casm.entries.size(), 4u);
  EXPECT_EQ(&fresh, &std::get<Cseg>(casm.entries[3]).items);
}

// With two Sdec items, each one gets the full list of remaining names, while the new group has a
// single Sdec.
TEST(Casm, IsolateRewritesEverySdecOfTheSharedGroup) {
  Casm casm;
  casm.entries = {listing({"Main A", "Main B"})};
  casm.isolate("Main A");
  const auto& shared = std::get<Cseg>(casm.entries[0]).items;
  EXPECT_EQ(shared, (std::vector<CsegItem>{Sdec{text("Main B")}, Sdec{text("Main B")}}));
  EXPECT_EQ(std::get<Cseg>(casm.entries[1]).items, (std::vector<CsegItem>{Sdec{text("Main A")}}));
}

}  // namespace
}  // namespace sty_format::casm
