// The voice list: the text format, the built-in GM and XG voices, and the user's "voices.csv" first.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/tests/fixtures.h"
#include "editing/voices.h"
#include "tests/support/shared_files.h"

namespace style_editor::voices {

// GoogleTest finds this printer by argument-dependent lookup, so it stands outside the unnamed
// namespace. The casts make the numbers print as digits, where a uint8_t would be streamed as a
// character. The program is shown as stored, counted from 0.
inline void PrintTo(const VoiceEntry& v, std::ostream* os) {
  *os << "{" << int(v.msb) << "/" << int(v.lsb) << "/" << int(v.program) << " \"" << v.name << "\" \"" << v.category
      << "\"}";
}

namespace {

namespace fs = std::filesystem;

// Arguments follow the column order of the text, while the struct starts with the two strings. The
// program is the stored one: a row with program 1 is expected as 0.
VoiceEntry entry(std::uint8_t msb, std::uint8_t lsb, std::uint8_t program, std::string name, std::string category) {
  return {std::move(name), std::move(category), msb, lsb, program};
}

TEST(ParseCsv, Rows) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<VoiceEntry> rows;
  };
  // Programs run from 1 to 128 in the text and from 0 to 127 in an entry, so 128 gives 127, while
  // 0 and 129 drop the row. A bad row is skipped without ending the parse: G is still read after
  // seven of them. Equal rows are all kept, as the four "Grand Piano" rows show. A name made from
  // the numbers keeps the program as written, so "0;113;1" is named "0/113/1" although its entry
  // stores 0.
  const std::vector<Case> cases = {
      {"five fields", "0;113;1;Piano;PIANO", {entry(0, 113, 0, "Piano", "PIANO")}},
      {"three fields: a name of the numbers, category S650", "0;113;1", {entry(0, 113, 0, "0/113/1", "S650")}},
      {"four fields", "8;0;128;Gtr", {entry(8, 0, 127, "Gtr", "S650")}},
      {"an empty name stays empty", "1;2;3;;Cat", {entry(1, 2, 2, "", "Cat")}},
      {"a plus sign and leading zeros", "+5;007;+010;X;Y", {entry(5, 7, 9, "X", "Y")}},
      {"program 0, 129, MSB 256, a minus, a lone sign, a space inside, fewer than three fields",
       "0;0;0;A\n0;0;129;B\n256;0;1;C\n-1;0;1;D\n+;0;1;E\n1 2;0;1;F\n0;0\n0;0;1;G",
       {entry(0, 0, 0, "G", "S650")}},
      {"comments and blank lines", "# header\n   # indented comment\n\n   \n0;0;1;A;B\n#0;0;2;C;D",
       {entry(0, 0, 0, "A", "B")}},
      {"CR LF line ends", "0;0;1;A;B\r\n0;0;2;C;D\r\n", {entry(0, 0, 0, "A", "B"), entry(0, 0, 1, "C", "D")}},
      {"the three separators mixed, fields trimmed",
       "0;0;1;Grand Piano;Keys\n0\t0\t1\tGrand Piano\tKeys\n0,0,1,Grand Piano,Keys\n 0 ; 0 , 1;  Grand Piano ,Keys ",
       std::vector<VoiceEntry>(4, entry(0, 0, 0, "Grand Piano", "Keys"))},
      {"a sixth field is ignored", "0;0;1;A;B;extra;more", {entry(0, 0, 0, "A", "B")}},
      {"a comma in a name cuts it", "0;0;1;Strings, slow;Ens", {entry(0, 0, 0, "Strings", "slow")}},
      {"a byte-order mark before the first row", "\xEF\xBB\xBF" "0;0;1;A;B\n0;0;2;C;D",
       {entry(0, 0, 0, "A", "B"), entry(0, 0, 1, "C", "D")}},
      {"Unicode white space around fields", "\xC2\xA0" "0;0;1;\xE2\x80\x83Рояль\xE3\x80\x80;Клавишные",
       {entry(0, 0, 0, "Рояль", "Клавишные")}},
      {"no line end after the last row", "0;0;1;A;B", {entry(0, 0, 0, "A", "B")}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    // All cases share one expectation, so the trace tells which of them failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_csv(c.text), c.rows);
  }
}

TEST(Builtin, TheGmAndXgVoicesByFamily) {
  const auto rows = builtin();
  ASSERT_EQ(rows.size(), 480u);
  // The two counts add up to the total, 438 + 42 = 480, so no row has another MSB.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const VoiceEntry& v) { return v.msb == 0; }), 438);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const VoiceEntry& v) { return v.msb == 64; }), 42);

  std::set<std::string> categories;
  for (const auto& v : rows) categories.insert(v.category);
  const std::set<std::string> expected = {
      "XG SFX",   "XG Piano",      "XG Chromatic Perc.", "XG Organ",     "XG Guitar",  "XG Bass",
      "XG Strings", "XG Ensemble", "XG Brass",           "XG Reed",      "XG Pipe",    "XG Synth Lead",
      "XG Synth Pad", "XG Synth FX", "XG Ethnic",        "XG Percussive", "XG Sound FX"};
  EXPECT_EQ(categories, expected);

  // Comparing the two conditions checks both directions: each MSB 64 row is "XG SFX", and no other
  // row is.
  for (const auto& v : rows) EXPECT_EQ(v.category == "XG SFX", v.msb == 64) << v.name;
  // General MIDI groups its programs in families of eight. 24 / 8 = 3 picks the fourth, after
  // piano, chromatic percussion and organ.
  const VoiceEntry* guitar = find(rows, 0, 0, 24);  // program 25
  ASSERT_NE(guitar, nullptr);
  EXPECT_EQ(guitar->category, "XG Guitar");
  EXPECT_EQ(rows.front(), entry(0, 0, 0, "GrandPno", "XG Piano"));
  EXPECT_TRUE(builtin_text().starts_with("# "));
  // The embedded text says "GM&XG" where the finished rows name a family, so builtin() sets the
  // category after parsing.
  EXPECT_EQ(parse_csv(builtin_text()).front().category, "GM&XG");
}

TEST(Builtin, RowsAreTheSharedListInItsOrder) {
  KELVANE_REQUIRE_SHARED("data/xg-voices.csv");
  const auto rows = builtin();
  const auto shared = testing::read_bytes(kelvane::testing::shared_path("data/xg-voices.csv"));
  ASSERT_FALSE(shared.empty());
  const auto listed = parse_csv(std::string(shared.begin(), shared.end()));
  // The loop indexes both lists by the same number, so a different length has to stop the test
  // here.
  ASSERT_EQ(listed.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The category is left out, because builtin() replaces the one in its text with a family name.
    EXPECT_EQ(std::tie(rows[i].msb, rows[i].lsb, rows[i].program, rows[i].name),
              std::tie(listed[i].msb, listed[i].lsb, listed[i].program, listed[i].name))
        << "row " << i;
  }
}

class UserList : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("voices"); }
  // The working folder is restored before the deletion, since a test may have moved into dir_ and
  // some systems refuse to remove the current folder. The error_code overloads keep a failed
  // cleanup from throwing.
  void TearDown() override {
    std::error_code ignored;
    fs::current_path(cwd_, ignored);
    fs::remove_all(dir_, ignored);
  }
  void write(const fs::path& path, const std::string& text) {
    // Binary mode writes the bytes as given, with no line end conversion. The stream closes when
    // the function returns, so a following load sees the whole file.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  fs::path dir_;
  // Taken when the fixture is constructed, before a test body can change the folder.
  fs::path cwd_ = fs::current_path();
  std::vector<std::string> messages_;
};

TEST_F(UserList, ComesFirstAndWinsTheNameLookup) {
  write(dir_ / "voices.csv", "0;0;1;My Grand;Mine\n0;0;25;Nylon;GM&XG\n");
  const auto list = load(dir_ / "styles.json", messages_);
  // Two user rows and 480 built-in ones.
  ASSERT_EQ(list.size(), 482u);
  EXPECT_EQ(list[0], entry(0, 0, 0, "My Grand", "Mine"));
  EXPECT_EQ(list[1], entry(0, 0, 24, "Nylon", "GM&XG"));  // a user's GM&XG keeps its category
  // The built-in "GrandPno" has the same numbers and stays in the list. The user's entry is found
  // because it comes first, so the lookup depends on the load order.
  EXPECT_EQ(find(list, 0, 0, 0)->name, "My Grand");
  EXPECT_EQ(std::vector<VoiceEntry>(list.begin() + 2, list.end()), builtin());
}

TEST_F(UserList, ABareSettingsNameReadsTheCurrentFolder) {
  // The literal is split because a hex escape takes every hex digit that follows it, and the row
  // begins with 0.
  write(dir_ / "voices.csv", "\xEF\xBB\xBF" "0;0;1;Mine;Keys\n");
  // The path "styles.json" has an empty parent, which has to mean the current folder. The change
  // affects the whole process until TearDown undoes it.
  fs::current_path(dir_);
  const auto list = load("styles.json", messages_);
  ASSERT_EQ(list.size(), 481u);
  EXPECT_EQ(list[0].name, "Mine");
}

TEST_F(UserList, BuiltInRowsAloneWithoutAUsableFile) {
  const auto built_in = builtin();
  EXPECT_EQ(load(dir_ / "styles.json", messages_), built_in);  // no file
  write(dir_ / "voices.csv", "0;0;1;Fl\xFCgel;Brass\n");  // Latin-1, not UTF-8
  EXPECT_EQ(load(dir_ / "styles.json", messages_), built_in);
  // The file has to go first, since a folder cannot be created under a name that is taken.
  fs::remove(dir_ / "voices.csv");
  fs::create_directory(dir_ / "voices.csv");  // not a file
  EXPECT_EQ(load(dir_ / "styles.json", messages_), built_in);
  EXPECT_EQ(load("", messages_), built_in);   // no folder
  EXPECT_EQ(load("/", messages_), built_in);  // a root has no parent
  // The messages are not cleared between the five loads, so this covers them all: none of these
  // cases is reported to the user.
  EXPECT_TRUE(messages_.empty());
}

// A file larger than a list of voices could be is not read, and the user is told why their voices are missing.
TEST_F(UserList, ALargerFileIsRefusedAndSaid) {
  // The limit itself is allowed: 4 << 20 is 4194304 bytes and is read, while 4194305 is refused.
  for (const std::uintmax_t size : {std::uintmax_t{4} << 20, (std::uintmax_t{4} << 20) + 1}) {
    write(dir_ / "voices.csv", "0;0;1;Mine;Keys\n");
    // Growing a file fills it with zero bytes after the text, so the first row stays readable at
    // the front.
    fs::resize_file(dir_ / "voices.csv", size);
    messages_.clear();
    const auto list = load(dir_ / "styles.json", messages_);
    if (size == std::uintmax_t{4} << 20) {
      EXPECT_EQ(list.front().name, "Mine");
      EXPECT_TRUE(messages_.empty());
    } else {
      EXPECT_EQ(list, builtin());
      EXPECT_EQ(messages_, std::vector<std::string>{"Список голосов " + (dir_ / "voices.csv").string() +
                                                    " не прочитан: файл больше 4 МБ; в списке только встроенные голоса"});
    }
  }
}

}  // namespace
}  // namespace style_editor::voices
