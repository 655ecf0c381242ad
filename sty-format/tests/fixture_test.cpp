// The five factory styles: read, write back byte for byte, CASM parsed, validation as the files are.

#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sty-format/style.h"
#include "tests/support/shared_files.h"

namespace sty_format {
namespace {

std::vector<u8> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FixtureCase {
  const char* file;
  std::vector<std::string> problems;
};

std::string hanging(const char* section) { return std::string("в секции ") + section + " есть ноты без Note Off"; }

// Factory styles are not all clean: several sections leave a note open (its note-off sits at the next
// section's marker tick, after the marker, or nowhere), and JazzWaltzMed's last section ends 12 ticks short
// of a 3/4 bar (Fill In BA from 393600 to End of Track 399348, bars of 5760). The others are fit to save.
const FixtureCase kFixtures[] = {
    {"styles/16beat.S556.prs", {}},
    {"styles/AfroCuban.S730.prs",
     {hanging("Fill In AA"), hanging("Fill In BB"), hanging("Fill In CC"), hanging("Fill In DD"), hanging("Intro B"),
      hanging("Intro C")}},
    {"styles/Cantabile.prs",
     {hanging("Main C"), hanging("Fill In AA"), hanging("Fill In BB"), hanging("Fill In CC"), hanging("Fill In DD"),
      hanging("Intro B"), hanging("Intro C")}},
    {"styles/JazzWaltzMed.S351.sst",
     {hanging("Main A"), hanging("Fill In AA"), hanging("Intro B"), "длина секции Fill In BA не кратна такту"}},
    {"styles/LingusFunk.S066.sty", {}},
};

struct Coverage {
  int padded = 0;
  int running = 0;
  std::size_t trailing = 0;

  void count(const smf::TrackEvent& event) {
    padded += (event.delta_width != 0) + (event.length_width != 0);
    running += event.running_status;
  }
};

TEST(Fixtures, RoundTripByteForByteWithParsedCasm) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Coverage coverage;
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.file);
    const auto bytes = read_file(kelvane::testing::fixture(fixture.file));
    ASSERT_FALSE(bytes.empty());
    auto style = Style::parse(bytes);
    ASSERT_TRUE(style.ok()) << style.error().display();
    EXPECT_EQ(style->write(), bytes);
    EXPECT_FALSE(style->sections.empty());

    // The CASM chunk is parsed, not kept raw, and writes back its content.
    const auto* casm = style->casm();
    ASSERT_NE(casm, nullptr);
    for (const auto& block : style->blocks) {
      const auto* raw = std::get_if<chunk::Chunk>(&block);
      EXPECT_TRUE(raw == nullptr || raw->tag != chunk::make_tag("CASM"));
    }
    const auto chunks = chunk::read_chunks(bytes);
    ASSERT_TRUE(chunks);
    const auto raw_casm = std::find_if(chunks->begin(), chunks->end(),
                                       [](const chunk::Chunk& c) { return c.tag == chunk::make_tag("CASM"); });
    ASSERT_NE(raw_casm, chunks->end());
    EXPECT_EQ(casm->write(), raw_casm->data);
    EXPECT_TRUE(std::any_of(casm->entries.begin(), casm->entries.end(),
                            [](const casm::CasmEntry& e) { return std::holds_alternative<casm::Cseg>(e); }));

    for (const auto& event : style->head) coverage.count(event);
    for (const auto& section : style->sections)
      for (const auto& event : section.events) coverage.count(event);
    if (style->end_of_track) coverage.count(*style->end_of_track);
    coverage.trailing += style->after_end.size();
    for (const auto& block : style->blocks)
      if (const auto* trailing = std::get_if<Trailing>(&block)) coverage.trailing += trailing->data.size();
  }
  std::cout << "corpus: " << coverage.padded << " padded numbers, " << coverage.running
            << " running-status events, " << coverage.trailing << " trailing bytes\n";
}

// The factory files store every number minimally, every status byte and nothing after End of Track. Their
// events re-encoded with padded numbers, running status and trailing bytes must read and write back too.
TEST(Fixtures, ReencodedWithPaddingRunningStatusAndTrailingBytes) {
  KELVANE_REQUIRE_FIXTURES("styles");
  std::mt19937 rng(3);
  Coverage coverage;
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.file);
    auto style = Style::parse(read_file(kelvane::testing::fixture(fixture.file)));
    ASSERT_TRUE(style.ok());
    int last_status = -1;
    auto reencode = [&](smf::TrackEvent& event) {
      if (rng() % 3 == 0) event.delta_width = u8(2 + rng() % 3);
      if (!event.channel()) {
        if (rng() % 3 == 0) event.length_width = u8(2 + rng() % 3);
        return;
      }
      event.running_status = event.channel()->status == last_status && rng() % 4 != 0;
      last_status = event.channel()->status;
    };
    for (auto& event : style->head) reencode(event);
    for (auto& section : style->sections)
      for (auto& event : section.events) reencode(event);
    ASSERT_TRUE(style->end_of_track);
    style->after_end = {0x00, 0x90, 0x3C, 0x40, 0xFF};

    const auto bytes = style->write();
    auto reread = Style::parse(bytes);
    ASSERT_TRUE(reread.ok()) << reread.error().display();
    EXPECT_EQ(reread->write(), bytes);
    EXPECT_EQ(reread->sections.size(), style->sections.size());
    for (const auto& event : reread->head) coverage.count(event);
    for (const auto& section : reread->sections)
      for (const auto& event : section.events) coverage.count(event);
    coverage.trailing += reread->after_end.size();
  }
  std::cout << "re-encoded corpus: " << coverage.padded << " padded numbers, " << coverage.running
            << " running-status events, " << coverage.trailing << " trailing bytes\n";
  EXPECT_GT(coverage.padded, 1000);
  EXPECT_GT(coverage.running, 1000);
}

TEST(Fixtures, ValidationAsTheFilesAre) {
  KELVANE_REQUIRE_FIXTURES("styles");
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.file);
    auto style = Style::parse(read_file(kelvane::testing::fixture(fixture.file)));
    ASSERT_TRUE(style.ok());
    EXPECT_EQ(style->validate(), fixture.problems);
  }
}

// A factory style cut inside one of the chunks after its track, or with such a chunk's length flipped past the end:
// it reads and writes back as it is, and validation names the damaged chunk and where it starts.
TEST(Fixtures, CutOrFlippedChunkAfterTheTrackIsListedAsDamage) {
  KELVANE_REQUIRE_FIXTURES("styles");
  int checked = 0;
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.file);
    const auto original = read_file(kelvane::testing::fixture(fixture.file));
    ASSERT_GT(original.size(), 22u);
    const std::size_t after_track = 22 + chunk::be32(&original[18]);
    for (std::size_t at = after_track; at + 8 <= original.size(); at += 8 + chunk::be32(&original[at + 4])) {
      const std::string tag(original.begin() + std::ptrdiff_t(at), original.begin() + std::ptrdiff_t(at + 4));
      SCOPED_TRACE(tag);
      auto expected = fixture.problems;
      expected.push_back(fmt::format("файл повреждён: блок {} обрезан (смещение 0x{:X})", tag, at));

      const std::size_t length = chunk::be32(&original[at + 4]);
      for (const std::size_t cut : {at + 6, at + 8 + length / 2, at + 8 + length - 1}) {
        const std::vector<u8> bytes(original.begin(), original.begin() + std::ptrdiff_t(cut));
        auto style = Style::parse(bytes);
        ASSERT_TRUE(style.ok()) << style.error().display();
        EXPECT_EQ(style->write(), bytes);
        EXPECT_EQ(style->validate(), expected) << "cut at " << cut;
      }
      auto flipped = original;
      flipped[at + 4] ^= 0x01;
      auto style = Style::parse(flipped);
      ASSERT_TRUE(style.ok()) << style.error().display();
      EXPECT_EQ(style->write(), flipped);
      EXPECT_EQ(style->validate(), expected) << "length flipped";
      ++checked;
    }
  }
  EXPECT_EQ(checked, 14);  // CASM and OTSc in every file, FNRc in all but one
}

TEST(Fixtures, Queries) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    const char* file;
    std::pair<u8, u8> signature;
    double bpm;
    std::string name;  // Track Name events are padded with NULs, which are no white space
    std::uint64_t main_a_bars;
  };
  // Set Tempo 0x0B71B0 = 80 BPM, 0x0493E0 = 200, 0x07A120 = 120, 0x051615 = 180; JazzWaltzMed has 3/4.
  const Case cases[] = {
      {"styles/16beat.S556.prs", {4, 4}, 80.0, std::string("16Beat.S556.prs") + std::string(17, '\0'), 0},
      {"styles/AfroCuban.S730.prs", {4, 4}, 200.0, std::string("AfroCuban.S730.prs") + std::string(14, '\0'), 4},
      {"styles/Cantabile.prs", {4, 4}, 120.0, std::string("80'sDance.S305.prs") + std::string(14, '\0'), 0},
      {"styles/JazzWaltzMed.S351.sst", {3, 4}, 60'000'000.0 / 0x051615, std::string("JazzWaltzMed.S351.sst") + std::string(11, '\0'), 8},
      {"styles/LingusFunk.S066.sty", {4, 4}, 60'000'000.0 / 0x0A2C2A, "Urban Funk", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto style = Style::parse(read_file(kelvane::testing::fixture(c.file)));
    ASSERT_TRUE(style.ok());
    EXPECT_EQ(style->time_signature(), c.signature);
    EXPECT_DOUBLE_EQ(style->tempo_bpm(), c.bpm);
    EXPECT_EQ(style->name(), c.name);
    if (c.main_a_bars > 0) {
      const auto main_a = std::find_if(style->sections.begin(), style->sections.end(),
                                       [](const Section& s) { return s.name == "Main A"; });
      ASSERT_NE(main_a, style->sections.end());
      EXPECT_EQ(style->section_bars(std::size_t(main_a - style->sections.begin())), c.main_a_bars);
    }
  }
}

}  // namespace
}  // namespace sty_format
