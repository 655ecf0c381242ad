/*
 * Checks the console's text commands at two levels. The first tests call the parsing helpers
 * directly, with tables of inputs and exact results or messages. The LineCommands tests then pass
 * whole lines to handle_line through run_line and look at three things: the result, the messages
 * said, and what changed in the fake host's strips, project, transport or call list. Messages go
 * to a log shared by the whole process, so each run places its own marker there and collects what
 * follows it.
 */
#include "console/line_commands.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/text.h"
#include "console/tests/fake_line_host.h"
#include "engine/clock.h"

namespace kelvane::run {
namespace {

using testing::FakeLineHost;
using testing::said_after;

// Runs one line and answers the messages it said.
struct Run {
  // True asks for the next line, false ends the session, and an error is a refused or failed line.
  common::Result<bool> result;
  std::vector<std::string> said;
};

Run run_line(LineHost& host, std::string_view line) {
  // Counts across all tests, because the log outlives a single line: a repeated marker text could
  // not tell where this line's messages begin.
  static int n = 0;
  std::string marker = fmt::format("-- test marker {} --", ++n);
  say(marker);
  auto result = handle_line(host, line);
  // The messages are collected after the handler has returned, also when it failed, so a test can
  // see what was said before the error.
  return {std::move(result), said_after(marker)};
}

// Gives a text in both cases, so a line that unexpectedly succeeds shows up as "(ok)" in the
// comparison instead of reading an error that is not there.
std::string error_of(const common::Result<bool>& r) { return r.ok() ? "(ok)" : r.error().chain(); }

TEST(ParseTarget, AcceptsEveryForm) {
  // Typed numbers count from 1, stored ones from 0: "3.2" is slot index 2 and effect index 1,
  // "4:2" is slot index 3 and output index 1. A leading plus or zero is accepted.
  struct Case {
    const char* text;
    Target expected;
  } cases[] = {
      {"1", {Target::Kind::Slot, 0, 0}},   {"+2", {Target::Kind::Slot, 1, 0}},
      {"16", {Target::Kind::Slot, 15, 0}}, {"3.2", {Target::Kind::Effect, 2, 1}},
      {"1.4", {Target::Kind::Effect, 0, 3}}, {"4:2", {Target::Kind::Output, 3, 1}},
      {"4:+32", {Target::Kind::Output, 3, 31}}, {"01", {Target::Kind::Slot, 0, 0}},
  };
  for (const auto& c : cases) {
    auto t = parse_target(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().chain();
    EXPECT_EQ(*t, c.expected) << c.text;
  }
}

TEST(ParseTarget, RefusesWithTheRightMessage) {
  // Two kinds of refusal: text that is no number, and a number out of range. "00" reads as 0 and
  // fails on range, while a number too long for the integer type counts as no number. Output 1 is
  // refused because it is the slot's own strip.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"-1", "ожидался номер слота, а не «-1»"},
      {"", "ожидался номер слота, а не «»"},
      {"x", "ожидался номер слота, а не «x»"},
      {".1", "ожидался номер слота, а не «.1»"},
      {"17", "слот 17 вне диапазона 1–16"},
      {"0", "слот 0 вне диапазона 1–16"},
      {"00", "слот 0 вне диапазона 1–16"},
      {"99999999999999999999999", "ожидался номер слота, а не «99999999999999999999999»"},
      {"1.5", "эффект 5 вне диапазона 1–4"},
      {"1.0", "эффект 0 вне диапазона 1–4"},
      {"1.", "ожидался номер эффекта в «1.»"},
      {"1.2.3", "ожидался номер эффекта в «1.2.3»"},
      {"1.-2", "ожидался номер эффекта в «1.-2»"},
      {"1:1", "выход 1: у полосы выхода номер 2–32 (выход 1 — сама полоса слота)"},
      {"1:33", "выход 33: у полосы выхода номер 2–32 (выход 1 — сама полоса слота)"},
      {"1:2.3", "ожидался номер выхода в «1:2.3»"},
      {"1:", "ожидался номер выхода в «1:»"},
  };
  for (const auto& c : cases) {
    auto t = parse_target(c.text);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().chain(), c.error) << c.text;
  }
}

// The reverse of parsing adds 1 to both indexes: {Effect, 0, 1} reads as slot 1, effect 2.
TEST(TargetName, ShowsNumbersAsTyped) {
  EXPECT_EQ(target_name({Target::Kind::Slot, 2, 0}), "Слот 3");
  EXPECT_EQ(target_name({Target::Kind::Effect, 0, 1}), "Слот 1, эффект 2");
  EXPECT_EQ(target_name({Target::Kind::Output, 4, 2}), "Слот 5, выход 3");
}

TEST(Unquote, TrimsThenDropsEveryQuoteAtEitherEnd) {
  EXPECT_EQ(unquote("  \"\"/a b/c.so\"  "), "/a b/c.so");
  // Trimming happens once, before the quotes go, so spaces inside the quotes survive as part of
  // the text.
  EXPECT_EQ(unquote("\" spaced \""), " spaced ");
  EXPECT_EQ(unquote("plain"), "plain");
  EXPECT_EQ(unquote("\"\"\""), "");
}

TEST(SplitLine, LowerCasesTheWordAndSplitsAtUnicodeSpace) {
  // The no-break space U+00A0 and the ideographic space U+3000 separate words just like a plain
  // space, and lower-casing covers Cyrillic too.
  auto s = split_line("  ЛОАД\u00a0 1   \"a b\" \u3000c  ");
  EXPECT_EQ(s.word, "лоад");
  // The rest keeps its quotes and inner spacing, which is what allows a path with spaces to be
  // taken whole.
  EXPECT_EQ(s.rest, "1   \"a b\" \u3000c");
  // Arguments are cut at spaces without regard to quotes, so "a b" counts as two: 1, "a, b" and c
  // make four.
  ASSERT_EQ(s.args.size(), 4u);
  EXPECT_EQ(s.args[0], "1");
  EXPECT_EQ(s.args[1], "\"a");
  EXPECT_EQ(s.args[3], "c");
  EXPECT_TRUE(split_line(" \t\r\n").word.empty());
}

TEST(ParseNumber, FollowsTheDecimalRule) {
  struct Case {
    const char* text;
    double value;
  } good[] = {{"-6,5", -6.5}, {"+3", 3}, {"1e2", 100}, {".5", 0.5}, {"2.", 2}, {"1E-400", 0}};
  for (const auto& c : good) {
    auto v = parse_number(c.text, "ctx");
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
  }
  // The whole text must be a number: an exponent without digits, a hexadecimal form or a second
  // number after a space is refused. The caller's context opens the message.
  for (const char* bad : {"abc", "", "1e", "--1", "0x10", "1 2", "e5", ".", "1.2.3"}) {
    auto v = parse_number(bad, "громкость в дБ");
    ASSERT_FALSE(v.ok()) << bad;
    EXPECT_EQ(v.error().chain(), "громкость в дБ: invalid float literal") << bad;
  }
}

TEST(ParseNumber, RefusesNonFiniteValues) {
  // 1e400 is well formed but overflows to infinity, so it gets the finite-number message and not
  // the syntax one.
  for (const char* text : {"nan", "NaN", "-nan", "inf", "-Infinity", "1e400"}) {
    auto v = parse_number(text, "громкость в дБ");
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error().chain(), "громкость в дБ: нужно конечное число") << text;
  }
}

TEST(ParseU32, ReportsTheReason) {
  EXPECT_EQ(*parse_u32("+7"), 7u);
  EXPECT_EQ(parse_u32("x").error().chain(), "invalid digit found in string");
  EXPECT_EQ(parse_u32("-1").error().chain(), "invalid digit found in string");
  // 4294967296 is 2^32, one more than the largest 32-bit value, and gets its own reason, unlike
  // text that is no number.
  EXPECT_EQ(parse_u32("4294967296").error().chain(), "number too large to fit in target type");
}

TEST(HelpText, HasTwelveLinesWithoutFinalLineFeed) {
  const auto& text = help_text();
  // Eleven line feeds separate twelve lines; the last line ends without one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
  EXPECT_NE(text.back(), '\n');
  EXPECT_TRUE(text.starts_with("Команды (+ Enter)."));
  EXPECT_TRUE(text.ends_with("h — эта справка"));
}

// googletest builds a new fixture for each test, so strips, project and recorded calls start from
// their defaults; within one test the changes of earlier lines remain.
class LineCommands : public ::testing::Test {
 protected:
  FakeLineHost host;
  engine::audio::ControlBlock& strip(std::size_t i) { return host.stats_block.strips[i]; }
};

TEST_F(LineCommands, EmptyLineAndHelpAndQuit) {
  auto blank = run_line(host, "   \r\n");
  // A blank line is no error: it goes on and says nothing.
  EXPECT_TRUE(blank.result.ok() && *blank.result);
  EXPECT_TRUE(blank.said.empty());
  auto help = run_line(host, "HELP");
  ASSERT_EQ(help.said.size(), 1u);
  EXPECT_EQ(help.said[0], help_text());
  // The Cyrillic letter sits on the same key as q, so quitting works without switching the
  // keyboard layout. A line feed left at the end does no harm.
  for (const char* quit : {"q", "quit", "Й", "й\n", "QUIT"}) {
    auto r = run_line(host, quit);
    ASSERT_TRUE(r.result.ok()) << quit;
    EXPECT_FALSE(*r.result) << quit;
    EXPECT_TRUE(r.said.empty());
  }
}

TEST_F(LineCommands, UnknownWordsGoOn) {
  // Words must match whole, so "volumeee" is not taken for a volume command. The message repeats
  // the word in lower case.
  for (const char* word : {"xyz", "volumeee", "Ё"}) {
    auto r = run_line(host, word);
    ASSERT_TRUE(r.result.ok() && *r.result);
    ASSERT_EQ(r.said.size(), 1u);
    EXPECT_EQ(r.said[0], fmt::format("Неизвестная команда «{}». h — справка.", common::text::to_lower(word)));
  }
}

TEST_F(LineCommands, VolumeOfStripsAndMaster) {
  struct Case {
    const char* line;
    float slot1;
  } cases[] = {{"v 1 20", 12.0f}, {"v 1 -6,5", -6.5f}, {"v 1.2 -6", -6.0f}, {"v +1 -200", -96.0f}};
  for (const auto& c : cases) {
    auto r = run_line(host, c.line);
    ASSERT_TRUE(r.result.ok()) << c.line << ": " << error_of(r.result);
    EXPECT_FLOAT_EQ(strip(0).volume.load(), c.slot1) << c.line;
    EXPECT_TRUE(r.said.empty());
  }
  ASSERT_TRUE(run_line(host, "v 0 -100").result.ok());
  EXPECT_FLOAT_EQ(host.config.master.volume_db, -96.0f);
  // At the floor the gain is exactly 0, not the 0.000016 that -96 dB would give, so the master is
  // truly silent.
  EXPECT_EQ(host.stats_block.master_gain.load(), 0.0f);
  ASSERT_TRUE(run_line(host, "v 0 -6").result.ok());
  // The gain is 10^(dB/20): -6 dB gives 10^-0.3, about 0.501187.
  EXPECT_NEAR(host.stats_block.master_gain.load(), 0.501187f, 1e-5);
}

TEST_F(LineCommands, VolumeErrors) {
  // A value other than the default, so that a refused line that still wrote something would be
  // noticed below.
  strip(0).volume = -3.0f;
  // The number is checked before the target: "v x abc" complains about the volume. A single "0"
  // means the master, while "00" is read as a slot number and refused.
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"v", "v N ДБ"},
      {"v 1", "v N ДБ"},
      {"v 00 -6", "слот 0 вне диапазона 1–16"},
      {"v 1 abc", "громкость в дБ: invalid float literal"},
      {"v x abc", "громкость в дБ: invalid float literal"},
      {"v 1 nan", "громкость в дБ: нужно конечное число"},
      {"v 1 -inf", "громкость в дБ: нужно конечное число"},
      {"v 0 NaN", "громкость в дБ: нужно конечное число"},
      {"v 1:2 -6",
       "у слота 1 нет отдельной полосы выхода 2 (нужен multi_out и инструмент с таким выходом: multi 1 on)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(run_line(host, c.line).result), c.error) << c.line;
  }
  // Every refused line must leave the strip, the project's master volume and the master gain
  // untouched.
  EXPECT_EQ(strip(0).volume.load(), -3.0f);
  EXPECT_EQ(host.config.master.volume_db, 0.0f);
  EXPECT_EQ(host.stats_block.master_gain.load(), 1.0f);
}

TEST_F(LineCommands, OutputTargetsAddressTheSlotsLanes) {
  // Output 2 is the first lane in the list and output 3 the second, so 1:3 reaches lane 9 and 1:2
  // lane 7. Output 4 would need a third lane and is refused.
  host.slots[0].lanes = {7, 9};
  ASSERT_TRUE(run_line(host, "v 1:3 -12").result.ok());
  EXPECT_FLOAT_EQ(host.stats_block.lanes[9].volume.load(), -12.0f);
  ASSERT_TRUE(run_line(host, "pan 1:2 0,25").result.ok());
  EXPECT_FLOAT_EQ(host.stats_block.lanes[7].pan.load(), 0.25f);
  EXPECT_FALSE(run_line(host, "v 1:4 -1").result.ok());
}

TEST_F(LineCommands, PanClampsAndChecksTargetFirst) {
  ASSERT_TRUE(run_line(host, "pan 1 -2").result.ok());
  EXPECT_EQ(strip(0).pan.load(), -1.0f);
  // Unlike the volume command, the target is checked before the missing value: "pan 17" reports
  // the slot, "pan 1" the usage.
  EXPECT_EQ(error_of(run_line(host, "pan 17").result), "слот 17 вне диапазона 1–16");
  EXPECT_EQ(error_of(run_line(host, "pan 1").result), "pan N X");
  EXPECT_EQ(error_of(run_line(host, "pan 1 nan").result), "панорама −1…1: нужно конечное число");
  // Still the clamped -1 from the first line: the refused values wrote nothing.
  EXPECT_EQ(strip(0).pan.load(), -1.0f);
}

TEST_F(LineCommands, MuteAndSoloToggle) {
  auto r = run_line(host, "m 2");
  EXPECT_EQ(r.said, std::vector<std::string>{"Слот 2: mute"});
  EXPECT_EQ(strip(1).mute.load(), 1);
  // The message names the effect, but the toggle acts on the slot's mute, which the previous line
  // had switched on.
  EXPECT_EQ(run_line(host, "m 2.1").said, std::vector<std::string>{"Слот 2, эффект 1: звучит"});
  EXPECT_EQ(strip(1).mute.load(), 0);
  EXPECT_EQ(run_line(host, "solo 3").said, std::vector<std::string>{"Слот 3: solo вкл"});
  EXPECT_EQ(run_line(host, "solo 3").said, std::vector<std::string>{"Слот 3: solo выкл"});
  EXPECT_EQ(error_of(run_line(host, "m").result), "m N");
  EXPECT_EQ(error_of(run_line(host, "solo").result), "solo N");
}

TEST_F(LineCommands, BypassTogglesOneBitAndRecomputesDelays) {
  host.slots[0].effects = {"Echo", "Hall"};
  auto r = run_line(host, "b 1.2");
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.said, std::vector<std::string>{"Слот 1, эффект 2: bypass"});
  // One bit for each effect, counted from 0: effect 2 is bit 1, so the mask is 1 << 1 = 2.
  EXPECT_EQ(strip(0).bypass_mask.load(), 2u);
  // Plug-in delays are computed again after the toggle, since the bypass state has changed by
  // then.
  EXPECT_EQ(host.calls.back(), "update_pdc");
  EXPECT_EQ(run_line(host, "b 1.2").said, std::vector<std::string>{"Слот 1, эффект 2: включён"});
  EXPECT_EQ(strip(0).bypass_mask.load(), 0u);
  EXPECT_EQ(error_of(run_line(host, "b 1").result), "укажите эффект: b N.M");
  EXPECT_EQ(error_of(run_line(host, "b 1.3").result), "в слоте 1 нет эффекта 3");
  EXPECT_EQ(error_of(run_line(host, "b").result), "b N.M");
  // A failing delay update is the line's error, after the message; the bit stays toggled.
  host.fail = "pdc broke";
  auto failed = run_line(host, "b 1.1");
  EXPECT_EQ(error_of(failed.result), "pdc broke");
  EXPECT_EQ(failed.said, std::vector<std::string>{"Слот 1, эффект 1: bypass"});
  EXPECT_EQ(strip(0).bypass_mask.load(), 1u);
}

TEST_F(LineCommands, OutputPairs) {
  host.channels = 4;
  // Pair K covers device outputs 2K-1 and 2K. With 4 channels pair 2 is the last one; pair 3 would
  // need 6.
  ASSERT_TRUE(run_line(host, "out 1 2").result.ok());
  EXPECT_EQ(strip(0).output_pair.load(), 2u);
  ASSERT_TRUE(run_line(host, "out 1 MASTER").result.ok());
  EXPECT_EQ(strip(0).output_pair.load(), 0u);
  // Set by hand so that the Cyrillic word has something to put back to 0.
  strip(0).output_pair = 1;
  ASSERT_TRUE(run_line(host, "out 1 мастер").result.ok());
  EXPECT_EQ(strip(0).output_pair.load(), 0u);
  // 0 is the stored value for the master, yet it is refused when typed: the master is chosen by
  // its word.
  EXPECT_EQ(error_of(run_line(host, "out 1 0").result), "у устройства нет пары выходов 0 (выходов 4)");
  EXPECT_EQ(error_of(run_line(host, "out 1 3").result), "у устройства нет пары выходов 3 (выходов 4)");
  EXPECT_EQ(error_of(run_line(host, "out 1 x").result), "номер пары выходов: invalid digit found in string");
  EXPECT_EQ(error_of(run_line(host, "out 99").result), "слот 99 вне диапазона 1–16");
  EXPECT_EQ(error_of(run_line(host, "out 1").result), "out N master|K");
}

TEST_F(LineCommands, MultiSetsTheProjectAndSaysWhatItGot) {
  // The switch word is matched with its case, so "ON" gives the usage text, although "out 1
  // MASTER" is accepted.
  EXPECT_EQ(error_of(run_line(host, "multi 1 ON").result), "multi N on|off");
  auto none = run_line(host, "multi 3 on");
  ASSERT_TRUE(none.result.ok());
  // The project's slot list starts empty and grows just far enough to hold slot 3.
  ASSERT_EQ(host.config.slots.size(), 3u);
  EXPECT_TRUE(host.config.slots[2].multi_out);
  EXPECT_EQ(none.said, std::vector<std::string>{"Слот 3: отдельные полосы будут, когда в слоте появится инструмент"});
  host.slots[2].instrument = "/x/One.so";
  EXPECT_EQ(run_line(host, "multi 3 вкл").said,
            std::vector<std::string>{"Слот 3: у инструмента один выход — отдельных полос не будет"});
  // Lanes begin at output 2, so three of them are reported as outputs 2–4.
  host.slots[2].lanes = {0, 1, 2};
  EXPECT_EQ(run_line(host, "multi 3 on").said,
            std::vector<std::string>{"Слот 3: отдельных полос выходов 3 (выходы 2–4 инструмента)"});
  EXPECT_EQ(run_line(host, "multi 3 выкл").said,
            std::vector<std::string>{"Слот 3: все выходы инструмента — в полосу слота"});
  EXPECT_FALSE(host.config.slots[2].multi_out);
}

TEST_F(LineCommands, LoadTakesThePathWithOrWithoutQuotes) {
  // The path is everything after the target, so spaces need no quotes and a lone opening quote is
  // dropped. The effect number in 2.1 is ignored: the instrument goes to slot 2.
  for (const char* line : {"load 2 /p/My Synth.so", "load 2.1 \"/p/My Synth.so\"", "LOAD 2   \"/p/My Synth.so"}) {
    host.calls.clear();
    auto r = run_line(host, line);
    ASSERT_TRUE(r.result.ok()) << line << ": " << error_of(r.result);
    EXPECT_EQ(host.calls, std::vector<std::string>{"set_instrument 1 [/p/My Synth.so] false"}) << line;
    EXPECT_EQ(r.said, std::vector<std::string>{"Слот 2: My Synth"});
  }
  EXPECT_EQ(error_of(run_line(host, "load 2").result), "load N ПУТЬ");
  // Quotes around nothing leave an empty path, which counts as no path at all.
  EXPECT_EQ(error_of(run_line(host, "load 2 \"\"").result), "load N ПУТЬ");
  EXPECT_EQ(error_of(run_line(host, "load").result), "load N ПУТЬ");
  host.fail = "нет файла";
  EXPECT_EQ(error_of(run_line(host, "load 1 /x.so").result), "нет файла");
}

TEST_F(LineCommands, UnloadRestartAndEffects) {
  EXPECT_EQ(error_of(run_line(host, "restart 4").result), "в слоте 4 нет инструмента");
  host.slots[3].instrument = "/p/a.so";
  EXPECT_EQ(run_line(host, "restart 4").said, std::vector<std::string>{"Слот 4: плагин перезапущен"});
  // A restart sets the path the slot already has with restore on; unload passes no path, shown as
  // "-", with restore off.
  EXPECT_EQ(host.calls.back(), "set_instrument 3 [/p/a.so] true");
  EXPECT_EQ(run_line(host, "unload 4").said, std::vector<std::string>{"Слот 4: инструмент убран"});
  EXPECT_EQ(host.calls.back(), "set_instrument 3 [-] false");
  // The list was empty, so the added effect is number 1; the number is its place in the slot's
  // chain.
  EXPECT_EQ(run_line(host, "fx 4 \"/p/Hall Verb.so\"").said, std::vector<std::string>{"Слот 4: эффект 1 добавлен"});
  EXPECT_EQ(host.calls.back(), "add_effect 3 [/p/Hall Verb.so] false false");
  EXPECT_EQ(error_of(run_line(host, "fxrm 4").result), "fxrm N.M");
  ASSERT_TRUE(run_line(host, "fxrm 4.1").result.ok());
  EXPECT_EQ(host.calls.back(), "remove_effect 3 0");
  EXPECT_EQ(error_of(run_line(host, "unload").result), "unload N");
  EXPECT_EQ(error_of(run_line(host, "fx 1").result), "fx N ПУТЬ");
}

// An output target such as 3:2 opens the instrument's editor, shown by "-" in place of an effect
// index. The Cyrillic letter shares its key with e.
TEST_F(LineCommands, EditorDefaultsToSlotOne) {
  ASSERT_TRUE(run_line(host, "e").result.ok());
  EXPECT_EQ(host.calls.back(), "open_editor 0 -");
  ASSERT_TRUE(run_line(host, "у 3.2").result.ok());
  EXPECT_EQ(host.calls.back(), "open_editor 2 1");
  ASSERT_TRUE(run_line(host, "e 3:2").result.ok());
  EXPECT_EQ(host.calls.back(), "open_editor 2 -");
}

TEST_F(LineCommands, PlayAndStop) {
  // A final loop word in any case switches repeating on and is cut from the path, even when it
  // stands inside the quotes. Without a path the empty text is passed on, and the host has to deal
  // with it.
  struct Case {
    const char* line;
    const char* call;
  } cases[] = {
      {"play song.mid", "play_file [song.mid] false"},
      {"play song.mid LOOP", "play_file [song.mid] true"},
      {"play \"my song.mid\" loop", "play_file [my song.mid] true"},
      {"play \"my song.mid loop\"", "play_file [my song.mid] true"},
      {"play", "play_file [] false"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(run_line(host, c.line).result.ok()) << c.line;
    EXPECT_EQ(host.calls.back(), c.call) << c.line;
  }
  auto stop = run_line(host, "stop");
  EXPECT_EQ(host.calls.back(), "stop_file");
  EXPECT_EQ(stop.said, std::vector<std::string>{"MIDI-файл остановлен"});
}

// The player asks for the MIDI inputs again: every port is tried at once, those that refused too.
TEST_F(LineCommands, MidiTriesTheInputsAgainAndNamesTheOpenOnes) {
  struct Case {
    std::vector<std::string> open;
    const char* said;
  } cases[] = {
      {{}, "MIDI-входы: нет"},
      {{"keys:out"}, "MIDI-входы: keys:out"},
      {{"keys:out", "pads:out"}, "MIDI-входы: keys:out, pads:out"},
  };
  for (const auto& c : cases) {
    host.midi_inputs = c.open;
    host.calls.clear();
    auto r = run_line(host, "MIDI");
    ASSERT_TRUE(r.result.ok() && *r.result) << c.said;
    EXPECT_EQ(host.calls, std::vector<std::string>{"retry_midi_inputs"});
    EXPECT_EQ(r.said, std::vector<std::string>{c.said});
  }
}

TEST_F(LineCommands, TempoClampsAndNamesAClock) {
  // Holds the engine's time at 10 s, so the age of the last MIDI Clock tick below is exact and
  // does not depend on how fast the test runs.
  engine::clock::ManualClock clock(10'000'000);
  // Tempo is held between 20 and 400: 10 becomes 20 and 1000 becomes 400.
  EXPECT_EQ(run_line(host, "tempo 10").said, std::vector<std::string>{"Темп 20.0 BPM"});
  EXPECT_EQ(host.transport_block.tempo.load(), 20.0);
  run_line(host, "tempo 1000");
  EXPECT_EQ(host.transport_block.tempo.load(), 400.0);
  // The limit is half a second: a tick 499 ms old means MIDI Clock is still running and earns the
  // remark, one 500 ms old does not.
  host.transport_block.last_tick_us = 10'000'000 - 499'000;
  // 97.25 lies exactly halfway between two printed values, and formatting rounds such a tie to the
  // even digit: 97.2.
  EXPECT_EQ(run_line(host, "tempo 97,25").said,
            std::vector<std::string>{"Темп 97.2 BPM (сейчас идёт MIDI Clock — он важнее)"});
  host.transport_block.last_tick_us = 10'000'000 - 500'000;
  EXPECT_EQ(run_line(host, "tempo 98").said, std::vector<std::string>{"Темп 98.0 BPM"});
  EXPECT_EQ(error_of(run_line(host, "tempo nan").result), "темп: нужно конечное число");
  EXPECT_EQ(host.transport_block.tempo.load(), 98.0);
  EXPECT_EQ(error_of(run_line(host, "tempo").result), "tempo УДАРЫ_В_МИНУТУ");
}

TEST_F(LineCommands, PanicAndSave) {
  // The Cyrillic letters here share keys with p and s.
  auto p = run_line(host, "з");
  // The command just raises this flag; no audio runs in the test, so it stays up to be read.
  EXPECT_TRUE(host.stats_block.release_all.load());
  EXPECT_EQ(p.said, std::vector<std::string>{"Panic: все ноты и педали отпущены во всех слотах"});
  auto s = run_line(host, "s");
  EXPECT_EQ(s.said,
            std::vector<std::string>{"Сохранено: звук 3 плагинов и настройки в /tmp/project/kelvane.config.json"});
  host.fail = "диск полон";
  EXPECT_EQ(error_of(run_line(host, "ы").result), "диск полон");
}

}  // namespace
}  // namespace kelvane::run
