// Damaged copies of the real styles: every one either reads and writes back byte for byte, or gives
// a reader error with its offset; never a crash, a hang or a huge allocation.

#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "sty-format/style.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/files.h"
#include "tests/support/shared_files.h"

namespace sty_format {
namespace {

using Bytes = std::vector<u8>;

using kelvane::testing::read_bytes;

// Messages check() compares whole, so rewording one in the reader fails these tests until the set
// is changed too. The unknown-status message is left out because it ends in the status byte;
// check() matches it by its prefix.
const std::set<std::string> kMessages = {
    "нет заголовка MThd",
    "файл не начинается с MThd — это не стиль",
    "SMPTE-время в заголовке MIDI не поддерживается",
    "нет дорожки MTrk",
    "после MThd нет MTrk",
    "обрыв числа переменной длины",
    "число переменной длины длиннее 4 байт",
    "обрыв события",
    "байт данных без статуса",
    "обрыв мета-события",
    "длина события за концом дорожки",
    "байт данных больше 7F",
};

struct Tally {
  int read = 0;
  int refused = 0;
};

// Judges one damaged copy and counts it as read or refused. It returns void because ASSERT_TRUE
// leaves the function with a plain return.
void check(const Bytes& bytes, const std::string& what, Tally& tally) {
  SCOPED_TRACE(what);
  kelvane::testing::start_tracking_allocations();
  auto style = Style::parse(bytes);
  // Tracking stops right after the parse, so later work is not counted. The limit grows with the
  // input: 1000 bytes allow 129536, and an empty copy still has 65536. A reader that reserved what
  // a huge length field claims would exceed it.
  EXPECT_LE(kelvane::testing::stop_tracking_allocations(), 64 * bytes.size() + 65536);
  if (!style.ok()) {
    ++tally.refused;
    const Error& error = style.error();
    const bool known = kMessages.count(error.message) > 0 || error.message.rfind("неизвестный статус ", 0) == 0;
    EXPECT_TRUE(known) << error.display();
    // Must stop here when the offset is absent, since the next line dereferences it.
    ASSERT_TRUE(error.offset) << error.display();
    // Equality is allowed because a cut is reported just past the last byte.
    EXPECT_LE(*error.offset, bytes.size());
    return;
  }
  ++tally.read;
  EXPECT_EQ(style->write(), bytes);
  (void)style->validate();
}

// Offsets of the chunk length fields: top-level chunks and, inside CASM, CSEG chunks and their items.
std::vector<std::size_t> length_fields(const Bytes& file) {
  std::vector<std::size_t> fields;
  // The lambda takes itself as self so that it can recurse. Depth 0 is the top level, 1 the inside
  // of a CASM, 2 the inside of a CSEG, whose items are recorded but not entered.
  auto walk = [&](auto& self, std::size_t from, std::size_t to, int depth) -> void {
    for (std::size_t p = from; p + 8 <= to;) {
      fields.push_back(p + 4);
      const std::size_t length = chunk::be32(&file[p + 4]);
      // Subtracting keeps the test free of overflow, and the loop condition guarantees the 8 bytes
      // taken off. The field is already recorded by now, so an overrunning chunk still gets its
      // length damaged.
      if (length > to - p - 8) return;
      const std::string tag(file.begin() + std::ptrdiff_t(p), file.begin() + std::ptrdiff_t(p + 4));
      if (depth < 2 && (tag == "CASM" || tag == "CSEG")) self(self, p + 8, p + 8 + length, depth + 1);
      p += 8 + length;
    }
  };
  walk(walk, 0, file.size(), 0);
  return fields;
}

// Without this, a probe that counted nothing would let the limit in check() pass unnoticed.
TEST(Mutations, AllocationProbeSeesAllocations) {
  kelvane::testing::start_tracking_allocations();
  auto block = std::make_unique<std::vector<u8>>(1 << 20);
  EXPECT_GE(kelvane::testing::stop_tracking_allocations(), std::size_t(1) << 20);
}

TEST(Mutations, DamagedStylesFailCleanly) {
  KELVANE_REQUIRE_FIXTURES("styles");
  // The fixed seed repeats the same damage on each run, so a failing trace can be reproduced.
  std::mt19937 rng(20261214);
  Tally tally;
  for (const char* name : {"16beat.S556.prs", "AfroCuban.S730.prs", "Cantabile.prs", "JazzWaltzMed.S351.sst",
                           "LingusFunk.S066.sty"}) {
    const Bytes original = read_bytes(kelvane::testing::fixture(std::string("styles/") + name));
    ASSERT_FALSE(original.empty());

    for (int i = 0; i < 500; ++i) {
      Bytes bytes = original;
      const int flips = 1 + int(rng() % 3);
      // The mask is 1 to 255, so a single flip does change its byte.
      for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= u8(1 + rng() % 255);
      check(bytes, std::string(name) + " flips " + std::to_string(i), tally);
    }
    for (int i = 0; i < 150; ++i) {
      // The first 40 cuts take the lengths 0 to 39 in turn, which covers the headers and the start
      // of the track; the rest fall at random.
      const std::size_t length = i < 40 ? std::size_t(i) : rng() % original.size();
      check(Bytes(original.begin(), original.begin() + std::ptrdiff_t(length)),
            std::string(name) + " cut at " + std::to_string(length), tally);
    }
    for (const std::size_t field : length_fields(original)) {
      // The file's own size looks plausible, yet it overruns too, because the field itself already
      // lies inside the file.
      for (const std::uint32_t huge : {0xFFFFFFFFu, 0x7FFFFFF0u, std::uint32_t(original.size())}) {
        Bytes bytes = original;
        for (int k = 0; k < 4; ++k) bytes[field + std::size_t(k)] = u8(huge >> (24 - 8 * k));
        check(bytes, std::string(name) + " length at " + std::to_string(field), tally);
      }
    }
    // Event lengths inside the track made huge: the byte after a meta type becomes 8F FF FF 7F.
    for (int i = 0; i < 100; ++i) {
      Bytes bytes = original;
      // 22 is a 14-byte MThd chunk plus the 8 bytes that open MTrk, so the search begins in the
      // track body.
      const std::size_t from = 22 + rng() % (bytes.size() / 2);
      const auto meta = std::find(bytes.begin() + std::ptrdiff_t(from), bytes.end(), u8(0xFF));
      if (meta + 2 >= bytes.end()) continue;
      const auto at = std::size_t(meta - bytes.begin()) + 2;
      bytes[at] = 0x8F;
      // One byte is replaced and three are inserted, giving a length of 33554431. The MTrk length
      // is not adjusted, so the last three bytes of the old body slide out of the track.
      bytes.insert(bytes.begin() + std::ptrdiff_t(at) + 1, {0xFF, 0xFF, 0x7F});
      check(bytes, std::string(name) + " event length at " + std::to_string(at), tally);
    }
  }
  std::cout << "mutations: " << tally.read << " read and wrote back, " << tally.refused << " refused\n";
  // Both outcomes must occur often, or one branch of check() would go untested.
  EXPECT_GT(tally.read, 100);
  EXPECT_GT(tally.refused, 100);
}

}  // namespace
}  // namespace sty_format
