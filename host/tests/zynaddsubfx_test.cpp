// ZynAddSubFX in a new project: the chunk with one part per channel and an instrument of the banks in each, the real
// plug-in answering every channel with it, and slot 1's state file written for a new project only.

#include "host/zynaddsubfx.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "host/log.h"
#include "host/new_project_state.h"
#include "host/session.h"
#include "host/state_files.h"
#include "host/tests/host_fixture.h"
#include "host/tests/said.h"
#include "host/tests/zynaddsubfx_parts.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "vst2host/instance.h"
#include "vst2host/load.h"
#include "vst2host/tests/render.h"

namespace kelvane::run {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::read_text;
using testing::master_xml;
using testing::zyn_parts;
using testing::ZynPart;

// The new project's instrument here.
const fs::path kZyn(config::kDefaultInstrument);

// An instrument file named `name` with the kit items `items`.
std::string instrument_file(const std::string& name, const std::string& items = "") {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE ZynAddSubFX-data>\n"
      "<ZynAddSubFX-data version-major=\"1\" version-minor=\"1\">\n<INSTRUMENT>\n<INFO>\n<string name=\"name\">{}"
      "</string>\n</INFO>\n<INSTRUMENT_KIT>\n{}</INSTRUMENT_KIT>\n</INSTRUMENT>\n</ZynAddSubFX-data>\n",
      name, items);
}

// A kit item as the banks write it: named, on keys `low`-`high`, with a synth engine marked `sound` whose volume is
// 90 and whose voice's is 100.
std::string kit_item(int id, const std::string& name, int low, int high, const std::string& sound = "") {
  return fmt::format(
      "<INSTRUMENT_KIT_ITEM id=\"{}\">\n<par_bool name=\"enabled\" value=\"yes\"/>\n<string name=\"name\">{}</string>\n"
      "<par_bool name=\"muted\" value=\"no\"/>\n<par name=\"min_key\" value=\"{}\"/>\n"
      "<par name=\"max_key\" value=\"{}\"/>\n<par_bool name=\"add_enabled\" value=\"yes\"/>\n<ADD_SYNTH_PARAMETERS>\n"
      "<string name=\"sound\">{}</string>\n"
      "<AMPLITUDE_PARAMETERS>\n<par name=\"volume\" value=\"90\"/>\n</AMPLITUDE_PARAMETERS>\n<VOICE id=\"0\">\n"
      "<par_bool name=\"enabled\" value=\"no\"/>\n<AMPLITUDE_PARAMETERS>\n<par name=\"volume\" value=\"100\"/>\n"
      "</AMPLITUDE_PARAMETERS>\n</VOICE>\n</ADD_SYNTH_PARAMETERS>\n</INSTRUMENT_KIT_ITEM>\n",
      id, name, low, high, sound);
}

// A kit item that is off, a free place.
std::string free_item(int id) {
  return fmt::format(
      "<INSTRUMENT_KIT_ITEM id=\"{}\">\n<par_bool name=\"enabled\" value=\"no\"/>\n</INSTRUMENT_KIT_ITEM>\n", id);
}

void write_plain(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void write_gzip(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  gzclose(file);
}

class NewProjectState : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("zynaddsubfx"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(NewProjectState, EachChannelHasAPartWithTheInstrumentOfItsBankFile) {
  const fs::path banks = dir_ / "banks";
  write_gzip(banks / "Drums" / "0001-Drums Kit1.xiz", instrument_file("Kit"));
  write_gzip(banks / "Noises" / "0065-Short noise.xiz", instrument_file("Noise"));
  write_plain(banks / "Bass" / "0001-Bass 1.xiz", instrument_file("Bass"));
  std::string cut;
  {
    write_gzip(dir_ / "whole.gz", instrument_file("Strings"));
    cut = read_text(dir_ / "whole.gz");
    cut.resize(cut.size() / 2);
  }
  write_plain(banks / "Strings" / "0065-Simple Strings.xiz", cut);
  write_plain(banks / "Brass" / "0065-Simple Brass.xiz", "<ZynAddSubFX-data></ZynAddSubFX-data>");

  const auto chunk = zynaddsubfx::multitimbral_chunk(banks);
  EXPECT_EQ(chunk.found, 4u);
  ASSERT_TRUE(chunk.bytes.starts_with(std::string_view("state\0", 6)));
  EXPECT_TRUE(chunk.bytes.ends_with(std::string_view("</ZynAddSubFX-data>\n\0", 21)));
  const auto parts = zyn_parts(master_xml(chunk.bytes));
  ASSERT_EQ(parts.size(), 16u);
  // Channels 5 and 11 play the bass file, 9 the percussion, 10 the drum kit; the cut file and the one without an
  // instrument (6, 16 and 7, 15) leave their parts with the plug-in's default sound, like the files that are missing.
  const std::map<int, std::string> found = {{5, "Bass"}, {9, "Noise"}, {10, "Kit"}, {11, "Bass"}};
  for (int channel = 1; channel <= 16; ++channel) {
    SCOPED_TRACE(channel);
    const ZynPart& part = parts[std::size_t(channel - 1)];
    EXPECT_TRUE(part.enabled);
    EXPECT_EQ(part.channel, channel - 1);
    const auto name = found.find(channel);
    EXPECT_EQ(part.name, name == found.end() ? "" : name->second);
  }
}

TEST_F(NewProjectState, ANewProjectsSlotOneGetsTheStateOnceAndNeverOverAnother) {
  KELVANE_REQUIRE(fs::exists(kZyn), "needs ZynAddSubFX (zynaddsubfx-vst)");
  const fs::path project = dir_ / "new" / "kelvane.config.json";
  const fs::path file = dir_ / "new" / "state" / "slot01-instrument.json";
  say("-- new project --");
  const auto prepared = prepare_project(project);
  ASSERT_TRUE(prepared.ok()) << prepared.error().chain();
  ASSERT_EQ(prepared->project.slots.size(), 1u);
  ASSERT_TRUE(fs::exists(file));
  const auto record = config::parse_state_file(read_text(file));
  ASSERT_TRUE(record.ok()) << record.error().chain();
  EXPECT_EQ(record->plugin_path, kZyn.string());
  EXPECT_EQ(record->format, "VST2");
  EXPECT_EQ(record->controller, "");
  const auto state = config::decode_state(*record);
  ASSERT_TRUE(state.ok());
  const auto chunk = zynaddsubfx::multitimbral_chunk(fs::path(zynaddsubfx::kBanks));
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(chunk.bytes.data()), chunk.bytes.size());
  EXPECT_EQ(state->component, vst2host::plugin::chunk_state(bytes).component);

  // Opened again, the project is not new: a state the user saved since stays.
  write_plain(file, "the user's");
  ASSERT_TRUE(prepare_project(project).ok());
  EXPECT_EQ(read_text(file), "the user's");

  // Nor does a new project take the place of a state file that was there before it.
  fs::remove(project);
  ASSERT_TRUE(prepare_project(project).ok());
  EXPECT_EQ(read_text(file), "the user's");
}

TEST_F(NewProjectState, OnlyZynAddSubFXInSlotOneGetsOne) {
  struct Case {
    const char* what;
    std::vector<std::string> instruments;
    bool written;
  };
  const Case cases[] = {
      {"no instrument installed: no slot", {}, false},
      {"another instrument", {"/usr/lib/vst/Kars-vst.so"}, false},
      {"ZynAddSubFX in slot 2", {"", kZyn.string()}, false},
      {"ZynAddSubFX wherever it is", {"/opt/zyn/ZynAddSubFX.so"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    config::Config project;
    for (const auto& instrument : c.instruments) project.slots.emplace_back().instrument = instrument;
    const fs::path folder = dir_ / c.what;
    write_new_project_state(project, folder);
    EXPECT_EQ(fs::exists(folder / "slot01-instrument.json"), c.written);
  }
}

TEST_F(NewProjectState, InstrumentsMissingFromTheBanksAreSaid) {
  const fs::path banks = dir_ / "banks";
  write_plain(banks / "Bass" / "0001-Bass 1.xiz", instrument_file("Bass"));
  config::Config project;
  project.slots.emplace_back().instrument = kZyn.string();
  for (const auto& [folder, found] : {std::pair{banks, 2}, std::pair{dir_ / "no-banks", 0}}) {
    SCOPED_TRACE(folder.string());
    const fs::path state = dir_ / fmt::format("state-{}", found);
    say("-- banks --");
    write_new_project_state(project, state, folder);
    EXPECT_TRUE(fs::exists(state / "slot01-instrument.json"));
    EXPECT_EQ(messages().back(),
              fmt::format("ZynAddSubFX: инструментов из банков {} найдено {} из 16, остальные каналы звучат его "
                          "звуком по умолчанию (пакет zynaddsubfx-data)",
                          folder.string(), found));
  }
}

// The drum kit of channel 10 plays the sounds of kDrumRanges in its free kit items, each the first item of its file
// named after the instrument, on its range of keys; a range whose file is missing, or that finds no free item, stays
// silent and is counted.
TEST_F(NewProjectState, TheDrumKitPlaysTheOtherBanksSoundsInItsFreeItems) {
  struct Case {
    const char* what;
    int kit_items;                     // items on, from the first; the others of the 16 are free
    std::vector<std::size_t> present;  // the ranges whose file the banks hold
    std::vector<std::size_t> played;   // the ranges the kit plays
  };
  const Case cases[] = {
      {"room for all, every file there", 11, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {"a file missing", 11, {0, 1, 3, 4}, {0, 1, 3, 4}},
      {"room for two", 14, {0, 1, 2, 3, 4}, {0, 1}},
  };
  const auto& ranges = zynaddsubfx::kDrumRanges;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path banks = dir_ / c.what;
    std::string kit;
    std::vector<testing::ZynKitItem> expected;
    for (int id = 0; id < 16; ++id) {
      const bool on = id < c.kit_items;
      kit += on ? kit_item(id, fmt::format("Drum {}", id), 35 + id, 35 + id) : free_item(id);
      if (on) expected.push_back({fmt::format("Drum {}", id), 35 + id, 35 + id});
    }
    write_gzip(banks / zynaddsubfx::kChannelSounds[zynaddsubfx::kDrumPart], instrument_file("Kit", kit));
    for (const std::size_t range : c.present) {
      const std::string name = fmt::format("Sound {}", range);
      write_gzip(banks / ranges[range].sound,
                 instrument_file(name, kit_item(0, "", 0, 127, name + " sound") + free_item(1)));
    }
    for (const std::size_t range : c.played)
      expected.push_back({fmt::format("Sound {}", range), ranges[range].low, ranges[range].high});

    const auto chunk = zynaddsubfx::multitimbral_chunk(banks);
    EXPECT_EQ(chunk.drum_ranges_missing, ranges.size() - c.played.size());
    const std::string master = master_xml(chunk.bytes);
    const auto parts = zyn_parts(master);
    ASSERT_EQ(parts.size(), 16u);
    EXPECT_EQ(parts[zynaddsubfx::kDrumPart].name, "Kit");
    EXPECT_EQ(parts[zynaddsubfx::kDrumPart].kit, expected);
    // Each item brings its file's sound along, its engine's volume raised as the range says and its voices' kept.
    const std::string drums =
        testing::between(master, fmt::format("<PART id=\"{}\">", zynaddsubfx::kDrumPart), "</PART>").value_or("");
    for (std::size_t range = 0; range < ranges.size(); ++range) {
      SCOPED_TRACE(range);
      const bool played = std::ranges::find(c.played, range) != c.played.end();
      const auto sound = testing::between(drums, fmt::format("Sound {} sound", range), "</ADD_SYNTH_PARAMETERS>");
      ASSERT_EQ(sound.has_value(), played);
      if (!played) continue;
      EXPECT_EQ(testing::between(*sound, "<par name=\"volume\" value=\"", "\""),
                std::to_string(90 + ranges[range].louder));
      EXPECT_NE(testing::between(*sound, "<VOICE id=\"0\">", "</VOICE>").value_or("").find("\"volume\" value=\"100\""),
                std::string::npos);
    }
  }
}

// A new project whose drum kit lacks sounds of kDrumRanges says so; one with them all, or without the kit (the
// channels' message says it), does not.
TEST_F(NewProjectState, DrumKeysWithoutTheirSoundAreSaid) {
  const auto& ranges = zynaddsubfx::kDrumRanges;
  config::Config project;
  project.slots.emplace_back().instrument = kZyn.string();
  for (const std::size_t present : {std::size_t{0}, std::size_t{3}, ranges.size()}) {
    SCOPED_TRACE(present);
    const fs::path banks = dir_ / fmt::format("banks-{}", present);
    std::string kit;
    for (int id = 0; id < 16; ++id) kit += id < 11 ? kit_item(id, "Drum", 35 + id, 35 + id) : free_item(id);
    write_gzip(banks / zynaddsubfx::kChannelSounds[zynaddsubfx::kDrumPart], instrument_file("Kit", kit));
    for (std::size_t range = 0; range < present; ++range)
      write_gzip(banks / ranges[range].sound, instrument_file("Sound", kit_item(0, "", 0, 127)));
    say("-- drums --");
    write_new_project_state(project, dir_ / fmt::format("state-{}", present), banks);
    const auto said = testing::said_after("-- drums --");
    const std::string message = fmt::format(
        "ZynAddSubFX: звуков для клавиш 51-81 ударных канала 10 из банков {} найдено {} из 5, остальные из этих "
        "клавиш молчат (пакет zynaddsubfx-data)",
        banks.string(), present);
    EXPECT_EQ(std::ranges::count(said, message), present < ranges.size() ? 1 : 0);
  }
  say("-- no kit --");
  write_new_project_state(project, dir_ / "state-no-kit", dir_ / "no-banks");
  for (const auto& line : testing::said_after("-- no kit --")) EXPECT_EQ(line.find("клавиш 51-81"), std::string::npos);
}

// The real plug-in with the chunk as its state, 256 frames a block; the test fails when it does not load.
void load_with_state(const zynaddsubfx::Chunk& chunk, std::optional<engine::plugin::LoadedPlugin>& zyn) {
  engine::plugin::BLOCK_SIZE = 256;
  auto loaded = vst2host::plugin::load(kZyn, 48000.0, std::make_shared<engine::queue::Transport>(120.0));
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(chunk.bytes.data()), chunk.bytes.size());
  ASSERT_TRUE(loaded->instance->load_state(vst2host::plugin::chunk_state(bytes)).ok());
  zyn = std::move(*loaded);
}

// The real plug-in with the state: a note on each channel sounds, with the instrument of the channel's bank file.
TEST(ZynAddSubFX, AnswersEveryChannelWithItsInstrument) {
  KELVANE_REQUIRE(fs::exists(kZyn), "needs ZynAddSubFX (zynaddsubfx-vst)");
  const auto chunk = zynaddsubfx::multitimbral_chunk(fs::path(zynaddsubfx::kBanks));
  KELVANE_REQUIRE(chunk.found == 16, "needs ZynAddSubFX's banks (zynaddsubfx-data)");
  std::optional<engine::plugin::LoadedPlugin> zyn;
  ASSERT_NO_FATAL_FAILURE(load_with_state(chunk, zyn));

  auto& processor = *zyn->processor;
  vst2host::testing::render_blocks(processor, {}, 20, 256);
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    SCOPED_TRACE(channel + 1);
    const bool drums = channel == 8 || channel == 9;
    const std::uint8_t key = drums ? 38 : 48;  // a snare, or C3
    const auto note = vst2host::testing::render_blocks(processor, {{0, std::uint8_t(0x90 | channel), key, 100}}, 47, 256);
    EXPECT_GT(note.peak(), 0.01f);
    vst2host::testing::render_blocks(processor, {{0, std::uint8_t(0x80 | channel), key, 0}}, 47, 256);
  }

  // The plug-in keeps the parts as given: each on its channel, with its bank instrument's name and kit items.
  const auto saved = zyn->instance->save_state();
  ASSERT_TRUE(saved.ok()) << saved.error().chain();
  const std::string blob(saved->component.begin() + vst2host::plugin::kStateHeader, saved->component.end());
  const auto parts = zyn_parts(master_xml(blob));
  const auto given = zyn_parts(master_xml(chunk.bytes));
  ASSERT_EQ(parts.size(), 16u);
  for (std::size_t part = 0; part < 16; ++part) {
    SCOPED_TRACE(part + 1);
    EXPECT_TRUE(parts[part].enabled);
    EXPECT_EQ(parts[part].channel, int(part));
    EXPECT_FALSE(given[part].name.empty());
    EXPECT_EQ(parts[part].name, given[part].name);
    EXPECT_EQ(parts[part].kit, given[part].kit);
  }
  for (const auto& range : zynaddsubfx::kDrumRanges)
    EXPECT_TRUE(std::ranges::any_of(given[zynaddsubfx::kDrumPart].kit, [&](const testing::ZynKitItem& item) {
      return item.low == range.low && item.high == range.high;
    })) << range.sound;
}

// The loudest sample of a note played on `channel` and let go, as the plug-in renders it; the tail rings out after.
float note_peak(engine::plugin::AudioProcessor& processor, std::uint8_t channel, std::uint8_t key) {
  using vst2host::testing::render_blocks;
  const auto note = render_blocks(processor, {{0, std::uint8_t(0x90 | channel), key, 100}}, 47, 256);
  render_blocks(processor, {{0, std::uint8_t(0x80 | channel), key, 0}}, 200, 256);
  return note.peak();
}

float decibels(float peak) { return 20.0f * std::log10(std::max(peak, 1e-12f)); }

// Every key of General MIDI's percussion sounds on channel 10: 35-50 with the kit's own sounds, 51-81 with those of
// kDrumRanges, each within 6 dB of the span of the kit's own keys. The keys' median lies within 10 dB of the other
// parts' at C4.
TEST(ZynAddSubFX, ChannelTenSoundsOnEveryPercussionKeyAsLoudAsTheKit) {
  KELVANE_REQUIRE(fs::exists(kZyn), "needs ZynAddSubFX (zynaddsubfx-vst)");
  const auto chunk = zynaddsubfx::multitimbral_chunk(fs::path(zynaddsubfx::kBanks));
  KELVANE_REQUIRE(chunk.found == 16, "needs ZynAddSubFX's banks (zynaddsubfx-data)");
  EXPECT_EQ(chunk.drum_ranges_missing, 0u);
  std::optional<engine::plugin::LoadedPlugin> zyn;
  ASSERT_NO_FATAL_FAILURE(load_with_state(chunk, zyn));
  auto& processor = *zyn->processor;
  vst2host::testing::render_blocks(processor, {}, 20, 256);

  const auto drums = std::uint8_t(zynaddsubfx::kDrumPart);
  std::map<int, float> level;  // dBFS by key
  for (int key = 35; key <= 81; ++key) level[key] = decibels(note_peak(processor, drums, std::uint8_t(key)));
  float quietest = 0.0f, loudest = -240.0f;
  for (int key = 35; key <= 50; ++key) {
    quietest = std::min(quietest, level[key]);
    loudest = std::max(loudest, level[key]);
  }
  EXPECT_GT(quietest, -30.0f) << "the kit's own keys";
  for (const auto& range : zynaddsubfx::kDrumRanges) {
    for (int key = range.low; key <= range.high; ++key) {
      SCOPED_TRACE(fmt::format("key {}, {}: {:.1f} dB; the kit's own keys {:.1f} to {:.1f} dB", key, range.sound,
                               level[key], quietest, loudest));
      EXPECT_GT(level[key], quietest - 6.0f);
      EXPECT_LT(level[key], loudest + 6.0f);
    }
  }

  std::vector<float> parts;
  for (std::uint8_t channel = 0; channel < 16; ++channel)
    if (channel != drums) parts.push_back(decibels(note_peak(processor, channel, 60)));
  std::ranges::sort(parts);
  std::vector<float> kit;
  for (int key = 35; key <= 81; ++key) kit.push_back(level[key]);
  std::ranges::sort(kit);
  const float part_median = parts[parts.size() / 2], kit_median = kit[kit.size() / 2];
  EXPECT_NEAR(kit_median, part_median, 10.0f);
}

// The plug-in reads every value of the master by its version, 1: the files whose sounds the drum kit borrows are of
// version 1 too, as the kit is, so that the plug-in reads their sounds as it reads the files.
TEST(ZynAddSubFX, TheDrumKitBorrowsSoundsOfItsOwnVersion) {
  const fs::path banks(zynaddsubfx::kBanks);
  KELVANE_REQUIRE(fs::exists(banks), "needs ZynAddSubFX's banks (zynaddsubfx-data)");
  std::vector<std::string_view> files = {zynaddsubfx::kChannelSounds[zynaddsubfx::kDrumPart]};
  for (const auto& range : zynaddsubfx::kDrumRanges) files.push_back(range.sound);
  for (const std::string_view file : files) {
    SCOPED_TRACE(file);
    gzFile in = gzopen((banks / file).c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char head[512] = {};
    const int read = gzread(in, head, sizeof head - 1);
    gzclose(in);
    ASSERT_GT(read, 0);
    EXPECT_NE(std::string_view(head, std::size_t(read)).find("<ZynAddSubFX-data version-major=\"1\""),
              std::string_view::npos);
  }
}

// A new project asks for the editor of its instrument only where it has one, as the plug-in installed here says.
TEST(ZynAddSubFX, HasAnEditorExactlyWhenTheNewProjectOpensOne) {
  KELVANE_REQUIRE(fs::exists(kZyn), "needs ZynAddSubFX (zynaddsubfx-vst)");
  auto zyn = vst2host::plugin::load(kZyn, 48000.0, std::make_shared<engine::queue::Transport>(120.0));
  ASSERT_TRUE(zyn.ok()) << zyn.error().chain();
  EXPECT_EQ(zyn->instance->has_editor(), config::kDefaultInstrumentHasEditor);
  EXPECT_EQ(config::new_project(kZyn).slots.at(0).open_editor, zyn->instance->has_editor());
}

// ZynAddSubFX takes no voices from songs, styles and MIDI files in whichever slot it lies: the engine is told so
// with the instrument, and an instrument the user loads in its place takes them again.
TEST_F(NewProjectState, ZynAddSubFXKeepsItsVoicesAndAnotherInstrumentTakesThem) {
  KELVANE_REQUIRE(fs::exists(kZyn), "needs ZynAddSubFX (zynaddsubfx-vst)");
  testing::Rig rig(dir_);
  Host& host = *rig.host;
  for (const std::size_t slot : {0u, 5u}) {
    ASSERT_TRUE(host.set_instrument(slot, kZyn.string(), false).ok());
    rig.cycle();
    EXPECT_TRUE(rig.render->strip(slot).keeps_voices) << slot + 1;
  }
  ASSERT_TRUE(host.set_instrument(5, testing::test_plugin("test-synth"), false).ok());
  rig.cycle();
  EXPECT_FALSE(rig.render->strip(5).keeps_voices);
  EXPECT_TRUE(rig.render->strip(0).keeps_voices);
  ASSERT_TRUE(host.set_instrument(0, std::nullopt, false).ok());
  rig.cycle();
  EXPECT_FALSE(rig.render->strip(0).keeps_voices);
}

}  // namespace
}  // namespace kelvane::run

