/*
 * Turns a typed console line into calls on a LineHost. handle_line cuts the line up with
 * split_line, picks a command by its first word and passes the pieces on; the commands read their
 * arguments with parse_target and the number parsers, then change the project, the stats or the
 * host, and many report back with say. Slots, effects and outputs are one-based in what the user
 * types and reads but zero-based in Target. Failures return early as errors through KV_TRY, and a
 * false result is kept for quitting.
 */
#include "console/line_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "console/mixer_table.h"
#include "engine/clock.h"
#include "host/log.h"

namespace kelvane::run {

namespace {

using common::Error;
using common::Result;
using common::Status;
namespace text = common::text;

// Upper limits for the one-based numbers that parse_target accepts.
constexpr std::size_t kSlots = 16;
constexpr std::size_t kEffects = 4;
constexpr std::size_t kOutputs = 32;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes of the UTF-8 character that starts at s[i] (1 for a stray byte), within the text.
std::size_t char_len(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  // Judges by the lead byte alone; the limit on the next line keeps a sequence cut off at the end
  // of the text from reaching past it. The result is at least 1 while i is inside the text, so
  // loops that step by it end.
  std::size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

bool is_space_at(std::string_view s, std::size_t i) { return text::trim(s.substr(i, char_len(s, i))).empty(); }

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  // The size test must come first: this form of std::equal reads as many elements from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Decimal digits with an optional leading "+"; none when anything else is there or the value overflows.
std::optional<std::uint64_t> parse_index(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // all_of is true for an empty range, so a lone "+" or an empty text needs its own test.
  if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Whether the text has the shape of a decimal float: sign, digits with an optional point, optional exponent;
// or the words for infinity and not-a-number.
bool float_shape(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  // The words are let through so that parse_number can refuse them with its message about finite
  // numbers, not as a malformed literal.
  if (equals_ascii_nocase(s, "inf") || equals_ascii_nocase(s, "infinity") || equals_ascii_nocase(s, "nan"))
    return true;
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // "5." and ".5" pass, while "." and "e5" have no digit before the exponent and fail.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

Error usage(std::string_view text) { return Error(std::string(text)); }

// The argument text after the first argument: what follows the first white space after it, unquoted.
std::string_view path_after_first(std::string_view rest) {
  // The path comes from the raw text, not from the split arguments, so blanks inside it survive:
  // `2 C:\My Synths\a.dll` gives `C:\My Synths\a.dll`. With nothing after the first argument the
  // result is empty, which the callers answer with their usage line.
  for (std::size_t i = 0; i < rest.size(); i += char_len(rest, i)) {
    if (is_space_at(rest, i)) return unquote(rest.substr(i + char_len(rest, i)));
  }
  return {};
}

// The slot of a target argument (any target form).
Result<std::size_t> slot_arg(std::string_view arg) { return KV_TRY(parse_target(arg)).slot; }

Result<bool> cmd_volume(LineHost& host, const SplitLine& line) {
  if (line.args.size() < 2) return usage("v N ДБ");
  // parse_number lets only finite values through, so the clamp has a proper number to work on; 20
  // becomes 12. It runs before the target is read, so a bad number is reported first.
  double db = std::clamp(KV_TRY(parse_number(line.args[1], "громкость в дБ")), -96.0, 12.0);
  // Slots start at 1, so "0" is free to mean the master and must be caught before parse_target
  // refuses it.
  if (line.args[0] == "0") {
    host.project().master.volume_db = static_cast<float>(db);
    // The project keeps decibels while the stats take the converted gain, so both are set
    // together. Strips below store decibels directly.
    host.stats().master_gain.store(engine::audio::master_gain_from_db(static_cast<float>(db)));
    return true;
  }
  auto target = KV_TRY(parse_target(line.args[0]));
  auto* block = KV_TRY(strip_of(host, target));
  block->volume.store(static_cast<float>(db));
  return true;
}

Result<bool> cmd_pan(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("pan N X");
  auto target = KV_TRY(parse_target(line.args[0]));
  // Tested after the target is parsed, so `pan 99` complains about the slot and `pan 2` shows the
  // usage.
  if (line.args.size() < 2) return usage("pan N X");
  double pan = std::clamp(KV_TRY(parse_number(line.args[1], "панорама −1…1")), -1.0, 1.0);
  auto* block = KV_TRY(strip_of(host, target));
  block->pan.store(static_cast<float>(pan));
  return true;
}

Result<bool> cmd_mute(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("m N");
  auto target = KV_TRY(parse_target(line.args[0]));
  auto* block = KV_TRY(strip_of(host, target));
  bool muted = block->mute.load() == 0;
  block->mute.store(muted ? 1 : 0);
  say(fmt::format("{}: {}", target_name(target), muted ? "mute" : "звучит"));
  return true;
}

Result<bool> cmd_solo(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("solo N");
  auto target = KV_TRY(parse_target(line.args[0]));
  auto* block = KV_TRY(strip_of(host, target));
  bool solo = block->solo.load() == 0;
  block->solo.store(solo ? 1 : 0);
  say(fmt::format("{}: solo {}", target_name(target), solo ? "вкл" : "выкл"));
  return true;
}

Result<bool> cmd_bypass(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("b N.M");
  auto target = KV_TRY(parse_target(line.args[0]));
  if (target.kind != Target::Kind::Effect) return Error("укажите эффект: b N.M");
  // parse_target only checks the fixed limit; this checks the effects the slot really has, before
  // any bit is flipped.
  if (target.index >= host.effect_names(target.slot).size())
    return Error::format("в слоте {} нет эффекта {}", target.slot + 1, target.index + 1);
  std::uint32_t bit = 1u << target.index;
  // fetch_xor returns the mask from before the flip, so a clear bit there means the effect is
  // bypassed now. For effect 3 the bit is 4: a mask of 4 becomes 0 and the effect is reported as
  // on.
  auto before = host.stats().strips[target.slot].bypass_mask.fetch_xor(bit);
  bool bypassed = (before & bit) == 0;
  say(fmt::format("Слот {}, эффект {}: {}", target.slot + 1, target.index + 1, bypassed ? "bypass" : "включён"));
  // Runs after the flip so that the update works from the new mask.
  KV_TRY(host.update_pdc());
  return true;
}

Result<bool> cmd_output(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("out N master|K");
  auto target = KV_TRY(parse_target(line.args[0]));
  if (line.args.size() < 2) return usage("out N master|K");
  // Pair 0 stands for the master, which is why a typed 0 is refused below.
  std::uint32_t pair = 0;
  if (!(text::to_lower(line.args[1]) == "master" || line.args[1] == "мастер")) {
    pair = KV_TRY_CTX(parse_u32(line.args[1]), "номер пары выходов");
    auto channels = host.output_channels();
    // Pair K needs 2K channels: with 4 outputs, pair 2 fits and pair 3 doesn't. The 2ull makes the
    // product 64 bits wide, so a huge K can't wrap round and pass.
    if (pair == 0 || 2ull * pair > channels)
      return Error::format("у устройства нет пары выходов {} (выходов {})", pair, channels);
  }
  auto* block = KV_TRY(strip_of(host, target));
  block->output_pair.store(pair);
  return true;
}

Result<bool> cmd_multi(LineHost& host, const SplitLine& line) {
  if (line.args.size() < 2) return usage("multi N on|off");
  auto slot = KV_TRY(slot_arg(line.args[0]));
  const auto& word = line.args[1];
  bool on;
  if (word == "on" || word == "вкл") {
    on = true;
  } else if (word == "off" || word == "выкл") {
    on = false;
  } else {
    return usage("multi N on|off");
  }
  // The flag is set before the buses are assigned and the update runs, and the lanes are counted
  // only after both, so the message describes the new state. The slot's entry in the project is
  // created if it isn't there yet.
  slot_cfg(host.project(), slot).multi_out = on;
  KV_TRY(host.assign_buses(slot));
  KV_TRY(host.update_pdc());
  auto n = host.output_lanes(slot).size();
  if (!on) {
    say(fmt::format("Слот {}: все выходы инструмента — в полосу слота", slot + 1));
  } else if (n > 0) {
    // The lanes start at output 2, as output 1 is the slot's own strip: 3 lanes are outputs 2 to
    // 4.
    say(fmt::format("Слот {}: отдельных полос выходов {} (выходы 2–{} инструмента)", slot + 1, n, n + 1));
  } else if (!host.instrument_path(slot)) {
    say(fmt::format("Слот {}: отдельные полосы будут, когда в слоте появится инструмент", slot + 1));
  } else {
    say(fmt::format("Слот {}: у инструмента один выход — отдельных полос не будет", slot + 1));
  }
  return true;
}

Result<bool> cmd_load(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("load N ПУТЬ");
  auto slot = KV_TRY(slot_arg(line.args[0]));
  auto path = path_after_first(line.rest);
  if (path.empty()) return usage("load N ПУТЬ");
  KV_TRY(host.set_instrument(slot, std::string(path), false));
  say(fmt::format("Слот {}: {}", slot + 1, host.slot_title(slot)));
  return true;
}

Result<bool> cmd_unload(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("unload N");
  auto slot = KV_TRY(slot_arg(line.args[0]));
  KV_TRY(host.set_instrument(slot, std::nullopt, false));
  say(fmt::format("Слот {}: инструмент убран", slot + 1));
  return true;
}

Result<bool> cmd_restart(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("restart N");
  auto slot = KV_TRY(slot_arg(line.args[0]));
  auto path = host.instrument_path(slot);
  if (!path) return Error::format("в слоте {} нет инструмента", slot + 1);
  // Passes the slot's present path again with true as the last argument, where load and unload
  // pass false.
  KV_TRY(host.set_instrument(slot, *path, true));
  say(fmt::format("Слот {}: плагин перезапущен", slot + 1));
  return true;
}

Result<bool> cmd_add_effect(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("fx N ПУТЬ");
  auto slot = KV_TRY(slot_arg(line.args[0]));
  auto path = path_after_first(line.rest);
  if (path.empty()) return usage("fx N ПУТЬ");
  KV_TRY(host.add_effect(slot, std::string(path), false, false));
  // Counted after the effect is added, so the number includes the new one.
  say(fmt::format("Слот {}: эффект {} добавлен", slot + 1, host.effect_names(slot).size()));
  return true;
}

Result<bool> cmd_remove_effect(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("fxrm N.M");
  auto target = KV_TRY(parse_target(line.args[0]));
  if (target.kind != Target::Kind::Effect) return usage("fxrm N.M");
  KV_TRY(host.remove_effect(target.slot, target.index));
  return true;
}

Result<bool> cmd_play(LineHost& host, const SplitLine& line) {
  auto path = unquote(line.rest);
  bool loop = false;
  // The blank is part of the suffix, so `play loop` plays a file called loop. For `play "a.mid"
  // loop`, the first unquote leaves `a.mid" loop`; cutting five characters leaves `a.mid"`, and
  // the second unquote drops the quote that was hidden before the suffix.
  if (path.size() >= 5 && equals_ascii_nocase(path.substr(path.size() - 5), " loop")) {
    loop = true;
    path = unquote(path.substr(0, path.size() - 5));
  }
  KV_TRY(host.play_file(std::string(path), loop));
  return true;
}

Result<bool> cmd_tempo(LineHost& host, const SplitLine& line) {
  if (line.args.empty()) return usage("tempo УДАРЫ_В_МИНУТУ");
  double bpm = std::clamp(KV_TRY(parse_number(line.args[0], "темп")), engine::queue::MIN_TEMPO,
                          engine::queue::MAX_TEMPO);
  auto& transport = host.transport();
  transport.tempo.store(bpm);
  auto last = transport.last_tick_us.load();
  auto now = engine::clock::now_us();
  // A last tick of 0 means none has come. The comparison of now and last keeps the difference from
  // going below zero if a tick arrives between the two reads. The result only changes the message:
  // the typed tempo is stored either way.
  bool clock = last != 0 && (now > last ? now - last : 0) < engine::queue::Transport::CLOCK_TIMEOUT_US;
  say(fmt::format("Темп {:.1f} BPM{}", bpm, clock ? " (сейчас идёт MIDI Clock — он важнее)" : ""));
  return true;
}

Result<bool> cmd_midi(LineHost& host) {
  const auto open = host.retry_midi_inputs();
  say(open.empty() ? std::string("MIDI-входы: нет") : fmt::format("MIDI-входы: {}", fmt::join(open, ", ")));
  return true;
}

Result<bool> cmd_save(LineHost& host) {
  auto saved = KV_TRY(host.save_all());
  say(fmt::format("Сохранено: звук {} плагинов и настройки в {}", saved, host.project_path().string()));
  return true;
}

Result<bool> cmd_editor(LineHost& host, const SplitLine& line) {
  // With no argument the first slot is meant.
  auto target = KV_TRY(parse_target(line.args.empty() ? std::string_view("1") : line.args[0]));
  std::optional<std::size_t> effect;
  // An output target leaves the effect unset, so `e 3:2` opens the same editor as `e 3`.
  if (target.kind == Target::Kind::Effect) effect = target.index;
  KV_TRY(host.open_editor(target.slot, effect));
  return true;
}

}  // namespace

Result<Target> parse_target(std::string_view arg) {
  // With no separator this is npos, and the substr below then takes the whole argument as the
  // slot.
  auto split = arg.find_first_of(":.");
  auto slot_text = arg.substr(0, split);
  auto slot = parse_index(slot_text);
  if (!slot) return Error::format("ожидался номер слота, а не «{}»", arg);
  // The lower bound also protects the subtraction below, which would wrap for slot 0.
  if (*slot < 1 || *slot > kSlots) return Error::format("слот {} вне диапазона 1–{}", *slot, kSlots);
  Target target{Target::Kind::Slot, *slot - 1, 0};
  if (split == std::string_view::npos) return target;
  auto number = parse_index(arg.substr(split + 1));
  if (arg[split] == '.') {
    if (!number) return Error::format("ожидался номер эффекта в «{}»", arg);
    if (*number < 1 || *number > kEffects) return Error::format("эффект {} вне диапазона 1–{}", *number, kEffects);
    // "3.2" gives slot 2 and index 1, both zero-based.
    return Target{Target::Kind::Effect, target.slot, *number - 1};
  }
  if (!number) return Error::format("ожидался номер выхода в «{}»", arg);
  // Output 1 is refused because it is the slot's own strip, so an output target always has an
  // index of at least 1. strip_of relies on that.
  if (*number < 2 || *number > kOutputs)
    return Error::format("выход {}: у полосы выхода номер 2–{} (выход 1 — сама полоса слота)", *number, kOutputs);
  return Target{Target::Kind::Output, target.slot, *number - 1};
}

std::string target_name(const Target& target) {
  switch (target.kind) {
    case Target::Kind::Effect:
      return fmt::format("Слот {}, эффект {}", target.slot + 1, target.index + 1);
    case Target::Kind::Output:
      return fmt::format("Слот {}, выход {}", target.slot + 1, target.index + 1);
    case Target::Kind::Slot:
      break;
  }
  return fmt::format("Слот {}", target.slot + 1);
}

std::string_view unquote(std::string_view s) {
  // White space is trimmed once, before the quotes go, so blanks just inside the quotes stay. The
  // quotes needn't be paired: each end loses however many it has.
  s = text::trim(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

const std::string& help_text() {
  static const std::string text =
      "Команды (+ Enter). N — слот 1–16, N.M — эффект M слота, N:B — полоса выхода B (2…) инструмента:\n"
      "  e N | e N.M        окно инструмента | эффекта\n"
      "  v N ДБ | v 0 ДБ    громкость полосы | мастера (полоса: N или N:B)\n"
      "  pan N X            панорама −1…1        m N | solo N   mute | solo (переключить)\n"
      "  b N.M              bypass эффекта       out N master|K выход: мастер или пара K\n"
      "  multi N on|off     отдельные полосы для выходов инструмента\n"
      "  load N ПУТЬ        инструмент в слот    unload N       убрать инструмент\n"
      "  restart N          перезапустить плагин (после падения 32-битного моста)\n"
      "  fx N ПУТЬ          добавить эффект      fxrm N.M       убрать эффект\n"
      "  play ФАЙЛ [loop]   играть MIDI-файл     stop           остановить\n"
      "  tempo X            темп (если нет MIDI Clock)   midi   открыть MIDI-входы заново\n"
      "  mix — микшер   p — Panic   s — сохранить   q — выход   h — эта справка";
  return text;
}

SplitLine split_line(std::string_view line) {
  SplitLine out;
  line = text::trim(line);
  std::size_t i = 0;
  while (i < line.size() && !is_space_at(line, i)) i += char_len(line, i);
  // Only the command word is lower-cased; the rest keeps its case for paths. "V 2 -6" gives the
  // word "v", the rest "2 -6" and the arguments "2" and "-6".
  out.word = text::to_lower(line.substr(0, i));
  if (i < line.size()) out.rest = text::trim(line.substr(i + char_len(line, i)));
  std::optional<std::size_t> start;
  // `start` is set while inside an argument, so a run of blanks closes one argument and adds no
  // empty ones. Quotes have no effect here.
  for (std::size_t j = 0; j < out.rest.size(); j += char_len(out.rest, j)) {
    bool space = is_space_at(out.rest, j);
    if (space && start) {
      out.args.push_back(out.rest.substr(*start, j - *start));
      start.reset();
    } else if (!space && !start) {
      start = j;
    }
  }
  // The rest was trimmed, so the last argument has no blank after it to close it in the loop.
  if (start) out.args.push_back(out.rest.substr(*start));
  return out;
}

Result<double> parse_number(std::string_view arg, std::string_view context) {
  std::string s(arg);
  // Takes a decimal comma too: "-6,5" is read as -6.5.
  std::replace(s.begin(), s.end(), ',', '.');
  if (!float_shape(s)) return Error("invalid float literal").context(std::string(context));
  // from_chars takes a minus but no leading plus. The shape check above has already refused a
  // second sign, so "+-5" can't slip through as -5.
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond double's range: a tiny magnitude is 0, a huge one infinite.
    auto e = s.find_first_of("eE");
    // from_chars leaves the value alone when out of range, so the exponent's sign decides:
    // "1e-999" becomes 0, and "1e999" becomes infinite and is refused by the finite check below.
    bool tiny = e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc() || end != digits.data() + digits.size()) {
    return Error("invalid float literal").context(std::string(context));
  }
  if (!std::isfinite(value)) return Error("нужно конечное число").context(std::string(context));
  return value;
}

Result<std::uint32_t> parse_u32(std::string_view arg) {
  std::string_view s = arg;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Looks at the text before the plus was removed, so a lone "+" gets the invalid digit message
  // instead.
  if (arg.empty()) return Error("cannot parse integer from empty string");
  if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit)) return Error("invalid digit found in string");
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) return Error("number too large to fit in target type");
  return value;
}

Result<engine::audio::ControlBlock*> strip_of(LineHost& host, const Target& target) {
  auto& stats = host.stats();
  // An effect has no strip of its own, so `v 3.1` and `m 3.1` act on the strip of slot 3.
  if (target.kind != Target::Kind::Output) return &stats.strips[target.slot];
  auto lanes = host.output_lanes(target.slot);
  // Index 1 is output 2, the first entry in the list, hence the minus one. The size test comes
  // first and guards the lookup; an entry of LANES or more names no lane and gives the same error.
  // The pointer returned leads into the host's stats, so writes through it take effect there.
  if (lanes.size() < target.index || lanes[target.index - 1] >= engine::audio::LANES)
    return Error::format(
        "у слота {} нет отдельной полосы выхода {} (нужен multi_out и инструмент с таким выходом: multi {} on)",
        target.slot + 1, target.index + 1, target.slot + 1);
  return &stats.lanes[lanes[target.index - 1]];
}

config::SlotConfig& slot_cfg(config::Config& project, std::size_t slot) {
  // Grows the list on first use: for slot index 5 with 3 entries it becomes 6 long, and the new
  // ones have default settings.
  if (project.slots.size() <= slot) project.slots.resize(slot + 1);
  return project.slots[slot];
}

Result<bool> handle_line(LineHost& host, std::string_view line) {
  auto split = split_line(line);
  const auto& w = split.word;
  // A blank line is not an error and must not end the session.
  if (w.empty()) return true;
  if (w == "h" || w == "?" || w == "help") {
    say(help_text());
    return true;
  }
  // The one place that returns false. The Cyrillic letters here and below sit on the same keys as
  // the Latin ones in the Russian layout (й on q, з on p, ы on s, ь on m, у on e), so these
  // commands work without switching it.
  if (w == "q" || w == "quit" || w == "й") return false;
  if (w == "p" || w == "з") {
    host.stats().release_all.store(true);
    say("Panic: все ноты и педали отпущены во всех слотах");
    return true;
  }
  if (w == "s" || w == "ы") return cmd_save(host);
  if (w == "mix" || w == "ь") {
    for (auto& row : mixer_table(host)) say(std::move(row));
    return true;
  }
  if (w == "e" || w == "у") return cmd_editor(host, split);
  if (w == "v") return cmd_volume(host, split);
  if (w == "pan") return cmd_pan(host, split);
  if (w == "m") return cmd_mute(host, split);
  if (w == "solo") return cmd_solo(host, split);
  if (w == "b") return cmd_bypass(host, split);
  if (w == "out") return cmd_output(host, split);
  if (w == "multi") return cmd_multi(host, split);
  if (w == "load") return cmd_load(host, split);
  if (w == "unload") return cmd_unload(host, split);
  if (w == "restart") return cmd_restart(host, split);
  if (w == "fx") return cmd_add_effect(host, split);
  if (w == "fxrm") return cmd_remove_effect(host, split);
  if (w == "play") return cmd_play(host, split);
  if (w == "stop") {
    host.stop_file();
    say("MIDI-файл остановлен");
    return true;
  }
  if (w == "tempo") return cmd_tempo(host, split);
  if (w == "midi") return cmd_midi(host);
  // A mistyped command only prints a hint; returning true keeps it apart from quitting.
  say(fmt::format("Неизвестная команда «{}». h — справка.", w));
  return true;
}

}  // namespace kelvane::run
