/*
 * Checks the JSON form of Config in memory, through deserialize() and serialize() alone, without
 * the limits and migration that load() adds. The two helpers at the top read a text that must
 * succeed or must fail. Error messages are compared down to line and column, and written text down
 * to indentation and key order, so a change to the parser or writer shows up here first.
 */
#include "project/config.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "project/tests/config_fixture.h"
#include "tests/support/files.h"

namespace kelvane::config {
namespace {

using kelvane::testing::read_text;

// A failed read is reported and then replaced by a default Config, so the caller can go on. The
// error is asked for only when the check fails, as GoogleTest evaluates the streamed part only
// then.
Config read_ok(std::string_view text) {
  auto config = Config::deserialize(text);
  EXPECT_TRUE(config.ok()) << text << " -> " << config.error().chain();
  return config.ok() ? *config : Config{};
}

std::string read_error(std::string_view text) {
  auto config = Config::deserialize(text);
  EXPECT_FALSE(config.ok()) << text;
  return config.ok() ? "" : config.error().chain();
}

TEST(ConfigFormat, FullProjectMatchesTheGoldenFileBothWays) {
  const auto golden = read_text("project/tests/data/full_project.json");
  // Stops at an empty golden text, which would otherwise show up as a mismatch of the whole
  // project.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(testing::full_project().serialize(), golden);
  EXPECT_EQ(read_ok(golden), testing::full_project());
}

TEST(ConfigFormat, EmptyObjectIsTheDefaultProject) {
  const Config config = read_ok("{}");
  EXPECT_EQ(config, Config{});
  EXPECT_EQ(config.audio.host, platform::audio::kDriverHost);
  EXPECT_EQ(config.scene_channel, 16);
  EXPECT_EQ(config.tempo_bpm, 120.0);
  EXPECT_EQ(config.state_dir, "state");
  // Defaults fill in at each level: an empty record equals a default one, just as the empty root
  // does.
  EXPECT_EQ(read_ok(R"({"audio": {}, "master": {}, "slots": [{}]})").slots.at(0), SlotConfig{});
}

// Null differs from a missing key, which gives channel 16 as the test above shows.
TEST(ConfigFormat, NullSceneChannelMeansNoChannel) {
  EXPECT_EQ(read_ok(R"({"scene_channel": null})").scene_channel, std::nullopt);
  EXPECT_EQ(read_ok(R"({"scene_channel": 3})").scene_channel, 3);
}

TEST(ConfigFormat, OutputIsAPairNumberOrAnyText) {
  Config config = read_ok(R"({"slots": [{"output": 2}, {"output": "bus 7"}]})");
  EXPECT_EQ(config.slots[0].output.pair(), 2u);
  EXPECT_EQ(config.slots[1].output.pair(), std::nullopt);
  const auto text = config.serialize();
  // The comma right after the 2 shows that a pair is written as a bare number, while a named
  // output keeps its quotes.
  EXPECT_NE(text.find("\"output\": 2,"), std::string::npos);
  EXPECT_NE(text.find("\"output\": \"bus 7\","), std::string::npos);
  EXPECT_EQ(read_ok(text), config);

  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. The message is the same for each
  // bad value because the output is refused as a whole, at the column where its value starts.
  for (const char* bad : {"1.5", "-1", "4294967296", "true", "null", "{}", "[]"}) {
    EXPECT_EQ(read_error(std::string(R"({"slots": [{"output": )") + bad + "}]}"),
              "data did not match any variant of untagged enum OutputConfig at line 1 column 23")
        << bad;
  }
}

TEST(ConfigFormat, WrongValuesFailWithLineAndColumn) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"layers": [{"key_hi": 300}]})", "invalid value: integer `300`, expected u8 at line 1 column 24"},
      {R"({"layers": [{"transpose": -129}]})", "invalid value: integer `-129`, expected i8 at line 1 column 27"},
      {R"({"slots": [{"midi_channels": [1, -2]}]})", "invalid value: integer `-2`, expected u8 at line 1 column 34"},
      {R"({"slots": [{"volume_db": "loud"}]})", "invalid type: string \"loud\", expected f32 at line 1 column 26"},
      {R"({"slots": [{"mute": null}]})", "invalid type: null, expected a boolean at line 1 column 21"},
      {R"({"slots": {}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"slots": [7]})", "invalid type: integer `7`, expected struct SlotConfig at line 1 column 12"},
      {R"({"audio": "JACK"})", "invalid type: string \"JACK\", expected struct AudioConfig at line 1 column 11"},
      {R"({"audio": {"sample_rate": 44100.0}})",
       "invalid type: floating point `44100.0`, expected u32 at line 1 column 27"},
      {R"({"scene": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {R"({"scenes": [{"mixer": [{"pan": true}]}]})",
       "invalid type: boolean `true`, expected f32 at line 1 column 32"},
      {R"({"instrument": 5})", "invalid type: integer `5`, expected struct LegacyInstrument at line 1 column 16"},
      {"[]\n", ""},
      {"{\n  \"slots\": [],\n  \"slots\": []\n}", "duplicate field `slots` at line 3 column 3"},
      {R"({"master": {"effects": [{"path": "a", "path": "b"}]}})", "duplicate field `path` at line 1 column 39"},
      {R"(["JACK"])", "invalid type: string \"JACK\", expected struct AudioConfig at line 1 column 2"},
  };
  for (const auto& [text, message] : cases) {
    // An empty message marks a text that must read well: an empty array is a project with its
    // defaults throughout.
    if (message.empty()) {
      EXPECT_EQ(read_ok(text), Config{});
    } else {
      EXPECT_EQ(read_error(text), message) << text;
    }
  }
}

TEST(ConfigFormat, NonFiniteNumbersAreRefused) {
  // 1e400 is too large even for a double, so reading the number fails. 1e39 fits a double but not
  // a float, whose largest value is about 3.4e38, so there the field refuses it.
  EXPECT_TRUE(read_error(R"({"tempo_bpm": 1e400})").starts_with("number overflow"));
  EXPECT_EQ(read_error(R"({"slots": [{"pan": 1e39}]})"),
            "invalid value: floating point `1e+39`, expected a finite f32 at line 1 column 20");
  EXPECT_TRUE(read_error(R"({"tempo_bpm": NaN})").ends_with("at line 1 column 15"));
  EXPECT_TRUE(read_error(R"({"tempo_bpm": Infinity})").ends_with("at line 1 column 15"));
}

// JSON has no way to write NaN or infinity. Writing the field's default instead keeps the saved
// project loadable.
TEST(ConfigFormat, NonFiniteValuesInMemoryAreWrittenAsDefaults) {
  Config config;
  config.tempo_bpm = std::numeric_limits<double>::quiet_NaN();
  config.master.volume_db = -std::numeric_limits<float>::infinity();
  config.slots.emplace_back().pan = std::numeric_limits<float>::infinity();
  const Config back = read_ok(config.serialize());
  EXPECT_EQ(back.tempo_bpm, 120.0);
  EXPECT_EQ(back.master.volume_db, 0.0f);
  EXPECT_EQ(back.slots.at(0).pan, 0.0f);
}

TEST(ConfigFormat, MasterLevelsAreClampedToTheStripRange) {
  // 1e30 is a finite float, so it is not refused like 1e39 above but clamped, to 12 dB at the top;
  // the bottom is -96 dB.
  EXPECT_EQ(read_ok(R"({"master": {"volume_db": 1e30}})").master.volume_db, 12.0f);
  EXPECT_EQ(read_ok(R"({"master": {"volume_db": -500}})").master.volume_db, -96.0f);
  EXPECT_EQ(read_ok(R"({"master": {"volume_db": -6.5}})").master.volume_db, -6.5f);
  // The old master key and the master level of a scene go through the same clamp.
  EXPECT_EQ(read_ok(R"({"master_volume_db": 400})").master_volume_db, 12.0f);
  EXPECT_EQ(read_ok(R"({"scenes": [{"master_db": 99}]})").scenes.at(0).master_db, 12.0f);
}

TEST(ConfigFormat, UnknownKeysAreSkippedAndGoneAfterSaving) {
  // A repeated key is an error only when the key is known, so "colour" may come twice. Key names
  // are case-sensitive: "Slots" is just another unknown key, and its number does not clash with
  // the slot list.
  const Config config = read_ok(R"({
    "future": {"nested": [1, {"deep": [null]}]},
    "slots": [{"name": "A", "colour": [1, 2], "colour": "twice is fine"}],
    "Slots": 5
  })");
  ASSERT_EQ(config.slots.size(), 1u);
  EXPECT_EQ(config.slots[0].name, "A");
  const auto text = config.serialize();
  EXPECT_EQ(text.find("future"), std::string::npos);
  EXPECT_EQ(text.find("colour"), std::string::npos);
}

TEST(ConfigFormat, RecordsReadFromTheArrayForm) {
  // Elements fill the fields in their declared order, and the fields past the end of the array
  // keep their defaults.
  const Config config = read_ok(R"({"layers": [[false, "keys"]]})");
  ASSERT_EQ(config.layers.size(), 1u);
  LayerConfig expected;
  expected.enabled = false;
  expected.device = "keys";
  EXPECT_EQ(config.layers[0], expected);
  // The root may be an array as well; its fifth element is the tempo.
  EXPECT_EQ(read_ok(R"([{"host": "ALSA"}, {}, {}, [], 90])").tempo_bpm, 90.0);
  // Too few elements are filled up, but too many are refused: 11 where LayerConfig has 10.
  EXPECT_TRUE(read_error(R"({"layers": [[true, "", 1, 1, 1, 0, 127, 1, 127, 0, 5]]})")
                  .starts_with("invalid length 11, expected struct LayerConfig with 10 elements"));
}

TEST(ConfigFormat, LegacyKeysAreReadButNeverWritten) {
  const Config config =
      read_ok(R"({"instrument": {"path": "/a.so", "state_file": "s.json", "open_editor": true}, "master_volume_db": -6})");
  // deserialize() only stores the old values in their own fields; turning them into a slot and a
  // master level is left to load().
  ASSERT_TRUE(config.instrument.has_value());
  EXPECT_EQ(config.instrument->path, "/a.so");
  EXPECT_EQ(config.master_volume_db, -6.0f);
  const auto text = config.serialize();
  // The bare key can be searched for because this config has no slots, whose records would contain
  // it too.
  EXPECT_EQ(text.find("\"instrument\""), std::string::npos);
  EXPECT_EQ(text.find("master_volume_db"), std::string::npos);
  EXPECT_EQ(read_ok(R"({"instrument": null})").instrument, std::nullopt);
}

TEST(ConfigFormat, DefaultSlotIsWrittenWithItsFourteenKeysInOrder) {
  Config config;
  config.slots.emplace_back();
  config.layers.push_back(LayerConfig{true, "", std::nullopt, 1, std::nullopt, 0, 127, 1, 127, -12});
  const auto text = config.serialize();
  // Compared as one block, so a renamed, moved or added key fails, as does a change of
  // indentation.
  const std::string slot =
      "  \"slots\": [\n"
      "    {\n"
      "      \"name\": \"\",\n"
      "      \"instrument\": \"\",\n"
      "      \"effects\": [],\n"
      "      \"midi_channels\": [],\n"
      "      \"plugin_channel\": null,\n"
      "      \"volume_db\": 0.0,\n"
      "      \"pan\": 0.0,\n"
      "      \"mute\": false,\n"
      "      \"solo\": false,\n"
      "      \"output\": \"master\",\n"
      "      \"open_editor\": false,\n"
      "      \"multi_out\": false,\n"
      "      \"buses\": [],\n"
      "      \"input\": []\n"
      "    }\n"
      "  ],\n";
  EXPECT_NE(text.find(slot), std::string::npos) << text;
  // No comma follows, so transpose is the last key of a layer.
  EXPECT_NE(text.find("\"transpose\": -12\n"), std::string::npos);
  EXPECT_TRUE(text.starts_with("{\n  \"audio\": {\n"));
  // The text ends at the brace, without a line break.
  EXPECT_TRUE(text.ends_with("\n}"));
}

}  // namespace
}  // namespace kelvane::config
