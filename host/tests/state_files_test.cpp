/*
 * Pins down how plugin state is kept on disk: the file names, the JSON text and the base64 blobs
 * inside it. State goes out through make_state_file and serialize, and comes back through
 * parse_state_file, which checks the structure, then decode_state, which turns the base64 into
 * bytes. The tests work on values in memory and touch no files.
 */
#include "host/state_files.h"

#include <gtest/gtest.h>

namespace kelvane::config {
namespace {

TEST(StateFileNames, FollowThePositions) {
  const std::filesystem::path folder = "/p/state";
  EXPECT_EQ(instrument_state_path(folder, 0), folder / "slot01-instrument.json");
  // Positions count from 0 and names from 1, padded to two digits: position 15 gives slot16, and
  // effect index 2 at position 11 gives slot12-fx3.
  EXPECT_EQ(instrument_state_path(folder, 15), folder / "slot16-instrument.json");
  EXPECT_EQ(state_path(folder, 11, 2), folder / "slot12-fx3.json");
  EXPECT_EQ(state_path(folder, 16, 0), folder / "master-fx1.json");
  // Position 20 shares the master prefix with 16, so the position's number does not show in the
  // name.
  EXPECT_EQ(state_path(folder, 20, 3), folder / "master-fx4.json");
}

TEST(StateFileText, IsPrettyWithKeysInOrderAndNoFinalLineBreak) {
  const engine::plugin::PluginState state{{1, 2, 3}, {}};
  const auto text = serialize(make_state_file("/vst/Synth.so", "VST2", state));
  // Bytes 1, 2, 3 split into the 6-bit groups 0, 16, 8, 3, which base64 writes as AQID.
  EXPECT_EQ(text,
            "{\n"
            "  \"plugin_path\": \"/vst/Synth.so\",\n"
            "  \"format\": \"VST2\",\n"
            "  \"component\": \"AQID\",\n"
            "  \"controller\": \"\"\n"
            "}");
}

TEST(StateFileText, RoundTripsBothBlobsIncludingAnEmptyOne) {
  // Five bytes are not a multiple of three, so the encoded text needs padding; the leading 0 would
  // expose any handling as a C string.
  const engine::plugin::PluginState state{{0, 255, 7, 8, 9}, {}};
  const auto parsed = parse_state_file(serialize(make_state_file("x", "VST3", state)));
  ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
  const auto decoded = decode_state(*parsed);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, state);
}

TEST(StateFileText, ReadsAnyLayoutTheArrayFormAndSkipsUnknownKeys) {
  const auto object = parse_state_file(
      R"({"extra": {"a": [1]}, "controller": "", "component": "AQID", "format": "VST2", "plugin_path": "p"})");
  ASSERT_TRUE(object.ok()) << object.error().chain();
  EXPECT_EQ(*object, (StateFile{"p", "VST2", "AQID", ""}));
  // The array has no keys, so its order carries the meaning: plugin_path, format, component,
  // controller.
  const auto array = parse_state_file(R"(["p", "VST2", "AQID", ""])");
  ASSERT_TRUE(array.ok()) << array.error().chain();
  EXPECT_EQ(*array, *object);
}

TEST(StateFileText, RefusesMissingAndRepeatedKeys) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const auto& c : {
           Case{R"({"plugin_path": "p", "format": "VST2", "component": ""})", "missing field `controller`"},
           Case{R"({"plugin_path": "p", "plugin_path": "q", "format": "", "component": "", "controller": ""})",
                "duplicate field `plugin_path`"},
       }) {
    const auto parsed = parse_state_file(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    // The whole chain is searched, so the parser's message may sit beneath an outer one.
    EXPECT_NE(parsed.error().chain().find(c.message), std::string::npos) << parsed.error().chain();
  }
}

TEST(StateFileText, BadBase64IsADamagedState) {
  // AQI lacks its padding and A=== holds too few bits for one byte; one sits in component, the
  // other in controller, so both fields are checked.
  for (const auto& file : {StateFile{"p", "VST2", "AQI", ""}, StateFile{"p", "VST2", "", "A==="}}) {
    const auto decoded = decode_state(file);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message(), "состояние повреждено");
    // The outer message stays general, and at least one more below it carries the cause.
    EXPECT_GE(decoded.error().messages().size(), 2u);
  }
}

TEST(StatePluginPath, ComparesAsTheFileSystemDoes) {
  EXPECT_TRUE(same_plugin_path("/vst/Synth.so", "/vst/Synth.so"));
  EXPECT_FALSE(same_plugin_path("/vst/Synth.so", "/vst/Synth64.so"));
#ifdef _WIN32
  EXPECT_TRUE(same_plugin_path("C:\\Plugins\\Synth.dll", "c:\\plugins\\synth.dll"));
#else
  // Two different files on a case-sensitive file system.
  EXPECT_FALSE(same_plugin_path("/vst/Synth.so", "/vst/synth.so"));
#endif
}

}  // namespace
}  // namespace kelvane::config
