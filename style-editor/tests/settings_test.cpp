/*
 * Checks how the settings record survives its JSON file and how it is made ready at start. The
 * file tests share one path in a directory that is fresh for each test: they put text or a record
 * there and compare what a load gives with defaults changed by hand. A member that cannot be read
 * falls back without spoiling the rest, while text that does not parse gives the defaults and is
 * kept as a backup by the next save. The remaining tests stay in memory and cover the start
 * normalisation, the default values and the packing of the input settings into one number.
 */
#include "style-editor/settings.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#ifndef _WIN32
#include "tests/support/fifo.h"
#endif
#include "tests/support/files.h"

namespace style_editor {
namespace {

namespace fs = std::filesystem;

using kelvane::testing::read_text;

// Binary mode keeps bytes such as \r\n unchanged on Windows too, and truncation drops the text of
// the case before. The stream closes on return, so a load that follows sees the whole text.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Gives each test its own directory, in which the settings file does not exist yet. Some tests
// count the directory's entries to notice leftovers, so helper files do not belong there.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("settings"); }
  // The read-only test takes the write right from the file, and Windows refuses to delete such a
  // file, so the rights come back before the removal. The error_code overloads keep a missing file
  // from throwing here.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(path(), fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  fs::path path() const { return dir_ / "styles.json"; }
  // Each call overwrites the same file and reads it through a new SettingsFile, so nothing an
  // earlier load remembered can reach the next case.
  Settings load_text(std::string_view text) {
    write_text(path(), text);
    return SettingsFile(path()).load();
  }

  fs::path dir_;
};

// Every member that can be set, each away from its default.
Settings full_settings() {
  Settings s;
  s.last_file = fs::path("/styles/Поп Баллада.sty");
  s.bindings[2] = {100, 5};
  s.bindings[7] = {0, 16};
  s.input = {false, 60, "Fingered On Bass", false, false, 1};
  for (const auto& key : {"start_stop", "sync_start", "intro_A", "intro_B", "intro_C", "intro_D", "main_A",
                          "main_B", "main_C", "main_D", "fill", "break", "ending_A", "ending_B", "ending_C",
                          "ending_D", "acmp"}) {
    // The right side is evaluated before the key is inserted, so size() counts the earlier keys:
    // the first gets type 0, channel 1, number 0, and the last, at size 16, gets type 1, channel 1
    // again and number 112. The modulo keeps the channel within 1 to 16.
    s.midi[key] = {TriggerConfig::Type(s.midi.size() % 3), std::uint8_t(1 + s.midi.size() % 16),
                   std::uint8_t(s.midi.size() * 7)};
  }
  s.keys["acmp"] = "A";
  // fill is one of the default keys, so the read back fails if a load merges the stored keys into
  // the defaults instead of replacing them.
  s.keys.erase("fill");
  s.voice_modes = {"map", "off", "style", "map", "style", "style", "off", "map"};
  s.voice_map = {{"Piano → Rhodes", {0, 0, 1}, {0, 112, 5}}, {"", {127, 0, 1}, {126, 0, 2}}};
  s.metronome = {true, 12, 33, 34, 0};
  s.auto_quant = {quantize::Grid::EighthTriplet, false, true};
  s.edit_mode = true;
  s.midi_out = {"Synth:in 1", 3};
  s.song.last_file = fs::path("/songs/a.mid");
  s.song.bindings[15] = {100, 1};
  s.song.link_style = false;
  s.song.save_format = 1;
  s.song.transpose = -5;
  s.song.follow_main_transpose = false;
  s.song.armed = 3;
  s.song.right = 4;
  s.song.left = 5;
  s.song.count_in = 2;
  s.song.replace = false;
  s.song.metronome = false;
  s.song.metro_track = 16;
  s.song.metro_accent = 60;
  s.song.metro_key = 61;
  s.song.punch = true;
  s.song.punch_in = 7;
  s.song.punch_out = 9;
  s.song.auto_quant = {quantize::Grid::Quarter, true, false};
  s.song.step = {3, 5, true, false, 2, true, 64, {{"step_rest", {TriggerConfig::Type::Cc, 2, 64}}}};
  s.song.chord_auto = false;
  s.song.step_chords = true;
  s.song.step_section = "Main B";
  return s;
}

// One text and its effect. Stating a change to the defaults, not a whole record, makes each case
// also check that the members it does not mention stay as they were.
struct ReadCase {
  const char* name;
  std::string text;
  std::function<void(Settings&)> expect;  // what the defaults become
};

// Inside input, a missing or negative fingering_v reads as 0 and not as the default 1, which lets
// normalise_at_start recognise an old record. When input as a whole is absent or of a wrong kind,
// the default 1 stays.
TEST_F(SettingsFileTest, ReadsForgivinglyMemberByMember) {
  const auto defaults = [](Settings&) {};
  // The default of a binding depends on its place: position i of the style bindings has slot 1 and
  // channel 9 + i, so the entry with slot 300 at position 2 becomes {1, 11}. A list that can be
  // read replaces the default list whole, so three stored bindings give three here; bringing them
  // to 8 is left to normalise_at_start.
  const std::vector<ReadCase> cases = {
      {"empty file", "", defaults},
      {"white space only", " \t\r\n", defaults},
      {"a number", "42", defaults},
      {"not JSON", "{\"edit_mode\": true", defaults},
      {"byte-order mark", "\xEF\xBB\xBF{\"edit_mode\": true}", [](Settings& s) { s.edit_mode = true; }},
      {"unknown keys of every kind", R"({"x": {"a": [1, {"b": null}]}, "y": "t", "edit_mode": true, "z": [1]})",
       [](Settings& s) { s.edit_mode = true; }},
      {"keys match case", R"({"Edit_Mode": true, "EDIT_MODE": true})", defaults},
      {"repeated member falls back alone", R"({"edit_mode": true, "midi_out": {"melody": 3}, "edit_mode": true})",
       [](Settings& s) { s.midi_out.melody = 3; }},
      {"bad binding takes its position's default",
       R"({"bindings": [{"slot": 2, "channel": 1}, {"slot": 3, "channel": 2}, {"slot": 300, "channel": 3}]})",
       [](Settings& s) { s.bindings = {{2, 1}, {3, 2}, {1, 11}}; }},
      {"bindings null", R"({"bindings": null, "edit_mode": true})", [](Settings& s) { s.edit_mode = true; }},
      {"binding as an array, extra elements ignored", R"({"bindings": [[100, 2], [1, 9, 7]]})",
       [](Settings& s) { s.bindings = {{100, 2}, {1, 9}}; }},
      {"input without fingering_v",
       R"({"input": {"acmp": false, "split": 60, "fingering": "Fingered", "memory": true, "auto_fill": true}})",
       [](Settings& s) { s.input = {false, 60, "Fingered", true, true, 0}; }},
      {"input with a bad fingering_v",
       R"({"input": {"acmp": true, "split": 54, "fingering": "Fingered", "memory": true, "auto_fill": true,
                     "fingering_v": -1}})",
       [](Settings& s) { s.input = {true, 54, "Fingered", true, true, 0}; }},
      {"input without split keeps the rest",
       R"({"input": {"acmp": false, "fingering": "Single Finger", "memory": false, "auto_fill": false,
                     "fingering_v": 1}})",
       [](Settings& s) { s.input = {false, 54, "Single Finger", false, false, 1}; }},
      {"input of a wrong kind", R"({"input": "on", "edit_mode": true})", [](Settings& s) { s.edit_mode = true; }},
      {"metronome with one member", R"({"metronome": {"on": true}})", [](Settings& s) { s.metronome.on = true; }},
      {"metronome with a fraction", R"({"metronome": {"on": true, "vel": 1.5}})",
       [](Settings& s) { s.metronome.on = true; }},
      {"auto_quant empty", R"({"auto_quant": {}})", defaults},
      {"auto_quant with an unknown grid", R"({"auto_quant": {"grid": "Whole", "ends": false}})",
       [](Settings& s) { s.auto_quant.ends = false; }},
      {"keys empty", R"({"keys": {}})", [](Settings& s) { s.keys.clear(); }},
      {"keys: a bad name dropped, the last of a repeated key wins",
       R"({"keys": {"fill": "F5", "break": 6, "fill": "F11", "xyz": "Q"}})",
       [](Settings& s) { s.keys = {{"fill", "F11"}, {"xyz", "Q"}}; }},
      {"midi_out with melody only", R"({"midi_out": {"melody": 3}})", [](Settings& s) { s.midi_out.melody = 3; }},
      {"voice map rows: no name reads, no to is dropped",
       R"({"voice_map": [{"from": [0, 0, 1], "to": [0, 0, 2]}, {"name": "x", "from": [0, 0, 1]},
                         {"name": "y", "from": [1, 2, 3], "to": [4, 5]},
                         {"name": "z", "from": [1, 2, 3], "to": [4, 5, 6]}]})",
       [](Settings& s) { s.voice_map = {{"", {0, 0, 1}, {0, 0, 2}}, {"z", {1, 2, 3}, {4, 5, 6}}}; }},
      {"triggers: no type, an unknown type and a missing number are dropped",
       R"({"midi": {"fill": {"channel": 1, "key": 36}, "break": {"type": "pitch", "channel": 1, "key": 36},
                    "acmp": {"type": "cc", "channel": 1, "key": 36},
                    "main_A": {"key": 36, "type": "note", "channel": 1},
                    "main_B": ["program", 16, 128], "main_C": {"type": "cc", "channel": 2, "number": 64, "x": 0}}})",
       [](Settings& s) {
         // A cc trigger needs a number, so acmp with its key of 36 is dropped, while a note takes
         // a key, in any member order. In the array form of main_B type, channel and number go by
         // position.
         s.midi = {{"main_A", {TriggerConfig::Type::Note, 1, 36}},
                   {"main_B", {TriggerConfig::Type::Program, 16, 128}},
                   {"main_C", {TriggerConfig::Type::Cc, 2, 64}}};
       }},
      {"voice modes: a bad entry reads as style", R"({"voice_modes": ["map", 3, "off"]})",
       [](Settings& s) { s.voice_modes = {"map", "style", "off"}; }},
      {"last_file accepts null", R"({"last_file": null, "edit_mode": true})", [](Settings& s) { s.edit_mode = true; }},
      {"null elsewhere is a wrong kind", R"({"edit_mode": null, "midi_out": null, "last_file": "/a.sty"})",
       [](Settings& s) { s.last_file = fs::path("/a.sty"); }},
      {"the whole document as an array", R"([null, [[1, 9]]])", [](Settings& s) { s.bindings = {{1, 9}}; }},
      {"an array document with extra elements",
       R"(["/a.sty", [], null, {}, {}, [], [], null, null, true, null, null, 1, 2, 3])",
       [](Settings& s) {
         // Counted from 0, the path is element 0, the bindings element 1 and edit_mode element 9,
         // so moving a member within the record changes what an array document means. A null
         // leaves the default in place, whereas an empty list or map clears the member.
         s.last_file = fs::path("/a.sty");
         s.bindings.clear();
         s.midi.clear();
         s.keys.clear();
         s.voice_modes.clear();
         s.edit_mode = true;
       }},
      {"song members fall back alone",
       R"({"song": {"transpose": -3, "armed": 70000, "count_in": 2,
                    "bindings": [{"slot": 1}, {"slot": 2, "channel": 5}],
                    "step_section": "Fill"}})",
       [](Settings& s) {
         // An armed value of 70000 is refused and the default of 65285 stays; it does not wrap
         // into 16 bits as 4464. The first binding has no channel and takes the default of
         // position 0, {1, 1}.
         s.song.transpose = -3;
         s.song.count_in = 2;
         s.song.bindings = {{1, 1}, {2, 5}};
         s.song.step_section = "Fill";
       }},
      {"a bad step record falls back whole",
       R"({"song": {"step": {"base": 4, "gate": 2, "base": 5}, "punch": true}})",
       [](Settings& s) { s.song.punch = true; }},
      {"a step record with a bad trigger falls back whole",
       R"({"song": {"step": {"base": 4, "midi": {"step_tie": {"type": "cc", "channel": 1}}}}})", defaults},
      {"a step record reads in any order and as an array",
       R"({"song": {"step": [2, 1, false, true, 0, true, 90,
                             {"step_tie": {"number": 20, "channel": 3, "type": "cc"}}]}})",
       [](Settings& s) {
         // The eight array elements fill the step record in the order of this initialiser. The
         // trigger inside is an object, so its number may come before its type.
         s.song.step = {2, 1, false, true, 0, true, 90, {{"step_tie", {TriggerConfig::Type::Cc, 3, 20}}}};
       }},
  };
  for (const auto& c : cases) {
    Settings expected;
    c.expect(expected);
    EXPECT_EQ(load_text(c.text), expected) << c.name;
  }
}

TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndStaysAbsent) {
  EXPECT_EQ(SettingsFile(path()).load(), Settings{});
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(SettingsFileTest, FullRecordReadsBackEqual) {
  const Settings full = full_settings();
  // Guards the comparison below: if the full record equalled the defaults, a load that ignored the
  // file would pass.
  ASSERT_NE(full, Settings{});
  SettingsFile file(path());
  file.save(full);
  // A new object does the reading, so the values must come from the file and not from anything the
  // saving object holds.
  EXPECT_EQ(SettingsFile(path()).load(), full);
  // 17 entries mean that no trigger name in full_settings is repeated; a repeated one would
  // overwrite an entry and leave less to test.
  EXPECT_EQ(full.midi.size(), 17u);
}

// Compares the written text byte for byte with a stored document, so a change in member order,
// spacing or number format shows here even if load would still accept it. Such a change needs the
// golden file updated along with it.
TEST_F(SettingsFileTest, WritesTheGoldenDocument) {
  Settings s;
  s.last_file = fs::path(u8"/home/user/Стили/Pop.sty");
  s.midi["main_A"] = {TriggerConfig::Type::Note, 1, 36};
  s.midi["break"] = {TriggerConfig::Type::Cc, 16, 64};
  s.voice_map = {{"Piano", {0, 0, 1}, {0, 112, 5}}};
  s.song.step.midi["step_rest"] = {TriggerConfig::Type::Program, 2, 128};
  SettingsFile(path()).save(s);
  const std::string written = read_text(path());
  EXPECT_EQ(written, read_text("style-editor/tests/data/styles.golden.json"));
  // The text ends without a newline, so an editor that adds one to the golden file makes the
  // comparison above fail.
  EXPECT_NE(written.back(), '\n');
}

TEST_F(SettingsFileTest, DefaultsWriteNullPathAndEmptyMaps) {
  SettingsFile(path()).save(Settings{});
  const std::string written = read_text(path());
  EXPECT_NE(written.find("\"last_file\": null"), std::string::npos);
  EXPECT_NE(written.find("\"midi\": {}"), std::string::npos);
  // Map keys in byte order: "break" < "ending_A" < "fill" < "intro_A" < "main_A" ... < "start_stop" < "sync_start".
  std::size_t at = 0;
  // Each search starts at the last hit, so the keys are found only if they stand in this order.
  // The quotes belong to the search text and keep "fill" from matching inside "auto_fill".
  for (const auto& key : {"\"break\"", "\"ending_A\"", "\"fill\"", "\"intro_A\"", "\"main_A\"", "\"main_D\"",
                          "\"start_stop\"", "\"sync_start\""}) {
    const std::size_t found = written.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
}

// A file name that has no UTF-8 text: bytes that are not UTF-8 on Linux, an unpaired surrogate on Windows.
TEST_F(SettingsFileTest, PathThatIsNotUtf8IsWrittenAsNullAndTheRestSaved) {
  Settings s;
#ifdef _WIN32
  s.last_file = fs::path(std::wstring(L"/styles/bad\xD800.sty"));
#else
  s.last_file = fs::path(std::string("/styles/bad\xFF\xFE.sty"));
#endif
  // A good path beside the bad one shows that the loss stays with the path that has no text.
  s.song.last_file = fs::path("/songs/good.mid");
  s.edit_mode = true;
  SettingsFile(path()).save(s);
  Settings expected = s;
  // The null reads back as no path, so this is the one member the round trip may lose.
  expected.last_file.reset();
  EXPECT_EQ(SettingsFile(path()).load(), expected);
}

TEST_F(SettingsFileTest, SaveStoppedAfterStagingLeavesTheOldFileLoadable) {
  Settings old_settings;
  old_settings.edit_mode = true;
  SettingsFile file(path());
  file.save(old_settings);
  // stage puts the new document into a temporary file and leaves the settings file as it was;
  // commit then puts it in place. A stop between the two loses the new settings but not the old
  // ones.
  auto staged = file.stage(full_settings());
  ASSERT_TRUE(staged.ok()) << staged.error().chain();
  EXPECT_TRUE(fs::exists(staged->temp_path()));
  // The program stops here: no rename.
  EXPECT_EQ(SettingsFile(path()).load(), old_settings);
  ASSERT_TRUE(staged->commit().ok());
  EXPECT_EQ(SettingsFile(path()).load(), full_settings());
}

TEST_F(SettingsFileTest, ReadOnlyFileIsLeftAsItIs) {
  const std::string text = R"({"edit_mode": true})";
  write_text(path(), text);
  // By default permissions replaces the whole set of bits, so the write right is gone. On POSIX a
  // rename onto a read-only file still succeeds if the directory is writable, so the text is
  // compared below as well as the bits.
  fs::permissions(path(), fs::perms::owner_read | fs::perms::group_read);
  SettingsFile file(path());
  Settings s = file.load();
  // Makes the record differ from the file, so a save that went through would show in the text.
  s.midi_out.port = "changed";
  file.save(s);
  EXPECT_EQ(read_text(path()), text);
  EXPECT_EQ(fs::status(path()).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST_F(SettingsFileTest, FileThatIsNotSettingsIsKeptAsBackupByTheFirstSave) {
  // Cut off in the middle of a word, so the text is no JSON document and nothing can be read from
  // it member by member.
  const std::string broken = "{\"edit_mode\": tru";
  write_text(path(), broken);
  SettingsFile file(path());
  EXPECT_EQ(file.load(), Settings{});
  EXPECT_FALSE(fs::exists(dir_ / "styles.json.bak")) << "reading writes nothing";
  Settings s;
  s.edit_mode = true;
  // The object that loaded the broken text also saves: its first save keeps that text as the
  // backup and writes the new settings.
  file.save(s);
  EXPECT_EQ(read_text(dir_ / "styles.json.bak"), broken);
  EXPECT_EQ(SettingsFile(path()).load(), s);
  // Later saves leave the backup alone.
  write_text(dir_ / "styles.json.bak", "kept");
  // A second backup made by this save would overwrite the marker text.
  file.save(Settings{});
  EXPECT_EQ(read_text(dir_ / "styles.json.bak"), "kept");
}

TEST_F(SettingsFileTest, FileThatCouldNotBeReadIsNeverReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs in the file system are POSIX";
#else
  // A FIFO occupies the settings path but cannot be read as a settings file. The load gives the
  // defaults, just as for a missing file, yet the save must leave what it finds there in place.
  kelvane::testing::Fifo fifo(path());
  ASSERT_TRUE(fifo.made());
  SettingsFile file(path());
  EXPECT_EQ(file.load(), Settings{});
  file.save(full_settings());
  EXPECT_TRUE(fs::is_fifo(path()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file left";
#endif
}

// A wrong kind in one member still leaves a document that parses, so the save makes no backup,
// unlike for text that is cut off.
TEST_F(SettingsFileTest, BadMemberIsNotKeptAsBackup) {
  write_text(path(), R"({"edit_mode": 3})");
  SettingsFile file(path());
  EXPECT_EQ(file.load(), Settings{});
  file.save(Settings{});
  EXPECT_FALSE(fs::exists(dir_ / "styles.json.bak"));
}

// A fingering_v of 0 marks a record whose Fingered On Bass must become Multi Finger. The expected
// record keeps the default version 1, so the version has to be raised as well; a Fingered On Bass
// chosen afterwards then survives the next start.
TEST(Settings, StartNormalisesFingeringBindingsAndVoiceModes) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> given;
    std::function<void(Settings&)> expect;
  };
  // Bindings and voice modes are repaired in different ways. A list of 3 bindings is thrown away
  // for the 8 defaults, while voice modes keep their entries: 10 are cut to 8, and a list of 2
  // gets six style entries added.
  const std::vector<Case> cases = {
      {"old Fingered On Bass becomes Multi Finger",
       [](Settings& s) { s.input.fingering = "Fingered On Bass", s.input.fingering_v = 0; },
       [](Settings& s) { s.input.fingering = "Multi Finger"; }},
      {"old Fingered stays",
       [](Settings& s) { s.input.fingering = "Fingered", s.input.fingering_v = 0; },
       [](Settings& s) { s.input.fingering = "Fingered"; }},
      {"migrated Fingered On Bass stays", [](Settings& s) { s.input.fingering = "Fingered On Bass"; },
       [](Settings& s) { s.input.fingering = "Fingered On Bass"; }},
      {"a later version is left alone",
       [](Settings& s) { s.input.fingering = "Fingered On Bass", s.input.fingering_v = 7; },
       [](Settings& s) { s.input.fingering = "Fingered On Bass", s.input.fingering_v = 7; }},
      {"3 bindings give the 8 defaults", [](Settings& s) { s.bindings = {{2, 1}, {2, 2}, {2, 3}}; },
       [](Settings&) {}},
      {"10 voice modes are cut to 8", [](Settings& s) { s.voice_modes = std::vector<std::string>(10, "map"); },
       [](Settings& s) { s.voice_modes = std::vector<std::string>(8, "map"); }},
      {"2 voice modes are padded with style", [](Settings& s) { s.voice_modes = {"off", "map"}; },
       [](Settings& s) { s.voice_modes = {"off", "map", "style", "style", "style", "style", "style", "style"}; }},
  };
  for (const auto& c : cases) {
    Settings s, expected;
    c.given(s);
    c.expect(expected);
    normalise_at_start(s);
    EXPECT_EQ(s, expected) << c.name;
  }
}

TEST(Settings, DefaultsAreTheTablesOfTheFile) {
  const Settings s;
  EXPECT_EQ(s.keys.size(), 10u);
  EXPECT_EQ(s.keys.at("start_stop"), "Space");
  EXPECT_EQ(s.keys.at("sync_start"), "F9");
  // Asserted because front and back are undefined on an empty vector. The 8 style bindings run
  // from channel 9 to 16, while the song has 16 of its own.
  ASSERT_EQ(s.bindings.size(), 8u);
  EXPECT_EQ(s.bindings.front(), (BindingConfig{1, 9}));
  EXPECT_EQ(s.bindings.back(), (BindingConfig{1, 16}));
  ASSERT_EQ(s.song.bindings.size(), 16u);
  EXPECT_EQ(s.song.bindings.back(), (BindingConfig{1, 16}));
  EXPECT_EQ(s.song.armed, 65285);
  // A new record counts as migrated already, so a Fingered On Bass set in it is kept at the next
  // start.
  EXPECT_EQ(s.input.fingering_v, 1);
}

// The word holds one value a byte. From the lowest byte up these are acmp, the two flags that
// follow the fingering in the initialiser, the code of the fingering, and the split.
TEST(Settings, InputWord) {
  struct Case {
    InputConfig input;
    std::uint64_t word;
  };
  // In the first row 54 is 0x36 and Multi Finger is 0. A split of 200 is held at 127, which is
  // 0x7F. Fingered, Fingered On Bass and Single Finger give 1, 2 and 3; the lower-case fingered
  // matches none of them and gives 0, the same as Multi Finger.
  const std::vector<Case> cases = {
      {{true, 54, "Multi Finger", true, true, 1}, 0x36'00'01'01'01},
      {{false, 200, "Fingered", false, true, 1}, 0x7F'01'01'00'00},
      {{true, 0, "Fingered On Bass", true, false, 1}, 0x00'02'00'01'01},
      {{false, 127, "Single Finger", false, false, 1}, 0x7F'03'00'00'00},
      {{false, 60, "fingered", false, false, 1}, 0x3C'00'00'00'00},
  };
  for (const auto& c : cases) EXPECT_EQ(c.input.to_input(), c.word) << c.input.fingering;
}

}  // namespace
}  // namespace style_editor
