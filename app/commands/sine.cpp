/*
 * Plays a sine on one output pair and checks that the driver really asks for audio.
 * parse_sine_options turns the arguments into SineOptions; cmd_sine starts the stream, then reads
 * the shared counters in sine.stats about once a second until the time is up. The command fails if
 * the device reports errors and stops calling, or if no frame was delivered at all. Otherwise it
 * compares the delivered frames with the number the sample rate and elapsed time call for.
 */
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "app/commands.h"
#include "engine/test_tone.h"

namespace kelvane {
namespace {

using common::Error;
using common::Result;
using Clock = std::chrono::steady_clock;

// Longest tone the command plays.
constexpr float kMaxSeconds = 86400.0f;

// The starting values are the defaults that the help text states, so the two must change together.
// pair counts from 1; cmd_sine subtracts 1 before handing it to the engine.
struct SineOptions {
  engine::backend::AudioSettings audio;
  std::uint64_t pair = 1;
  float freq = 440.0f;
  float level = -18.0f;
  float seconds = 5.0f;
};

// Decimal digits with an optional leading "+".
template <typename T>
Result<T> parse_unsigned(std::string_view text) {
  // from_chars accepts no leading plus, so it is removed here; a lone "+" is then reported as
  // empty.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return Error("пустое значение");
  // Once the text is known to be all digits, overflow is the one error from_chars can still give,
  // so the end pointer needs no check. "-1" is refused here.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Error("недопустимая цифра");
  T value{};
  const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (code == std::errc::result_out_of_range) return Error("слишком большое число");
  return value;
}

// A decimal number with optional sign, fraction and exponent.
Result<float> parse_float(std::string_view text) {
  if (text.empty()) return Error("пустое значение");
  if (text.front() == '+') text.remove_prefix(1);
  float value = 0;
  const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (code == std::errc::result_out_of_range) return Error("число вне диапазона");
  // from_chars stops at the first character it cannot use, so without the end check "440Hz" would
  // pass as 440.
  if (code != std::errc() || end != text.data() + text.size()) return Error("недопустимое десятичное число");
  return value;
}

// Stores a parsed value in field, or returns the parse error with the option's name as context and
// leaves field as it was.
template <typename T>
common::Status assign(std::string_view option, Result<T> parsed, T& field) {
  if (!parsed.ok()) return std::move(parsed).error().context(std::string(option));
  field = *parsed;
  return common::ok();
}

// Takes the platform's driver host if this build has it, else the first one listed, else an empty
// name.
std::string default_host() {
  const auto hosts = engine::backend::host_names();
  if (std::find(hosts.begin(), hosts.end(), platform::audio::kDriverHost) != hosts.end())
    return std::string(platform::audio::kDriverHost);
  return hosts.empty() ? std::string() : hosts.front();
}

Result<SineOptions> parse_sine_options(Args args) {
  SineOptions options;
  options.audio.host = default_host();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    static constexpr std::string_view kKnown[] = {"--host", "--device", "--pair",    "--freq",
                                                  "--level", "--seconds", "--rate", "--buffer"};
    // The name is checked before its value, so an unknown last word is reported as unknown and not
    // as lacking a value. A name added to kKnown needs its own branch below, because the final
    // else treats whatever is left as --rate or --buffer.
    if (std::find(std::begin(kKnown), std::end(kKnown), option) == std::end(kKnown))
      return Error::format("неизвестный параметр «{}»", option);
    if (i + 1 == args.size()) return Error::format("после {} нужно значение", option);
    // Moves past the value, so it is not read as an option even if it begins with dashes. A
    // repeated option overwrites the earlier value.
    const std::string& value = args[++i];
    if (option == "--host") {
      options.audio.host = value;
    } else if (option == "--device") {
      options.audio.device = value;
    } else if (option == "--pair") {
      KV_TRY(assign(option, parse_unsigned<std::uint64_t>(value), options.pair));
    } else if (option == "--freq") {
      KV_TRY(assign(option, parse_float(value), options.freq));
    } else if (option == "--level") {
      KV_TRY(assign(option, parse_float(value), options.level));
    } else if (option == "--seconds") {
      KV_TRY(assign(option, parse_float(value), options.seconds));
    } else {
      std::uint32_t number = 0;
      KV_TRY(assign(option, parse_unsigned<std::uint32_t>(value), number));
      (option == "--rate" ? options.audio.sample_rate : options.audio.buffer_size) = number;
    }
  }
  if (options.pair == 0) return Error("--pair начинается с 1");
  // A pair covers two outputs, so this limit keeps twice the number within 64 bits.
  if (options.pair > std::numeric_limits<std::uint64_t>::max() / 2) return Error("--pair слишком велик");
  // Comparisons with NaN are false, so the negated form refuses NaN as well. Minus infinity passes
  // and gives an amplitude of 0 in cmd_sine.
  if (!(options.level <= 0.0f)) return Error("--level должен быть ≤ 0 dBFS");
  // from_chars also reads "inf" and "nan", which the number checks in parse_float let through.
  if (!std::isfinite(options.freq)) return Error("--freq должна быть конечным числом");
  if (!std::isfinite(options.seconds)) return Error("--seconds должно быть конечным числом");
  if (options.seconds > kMaxSeconds) return Error::format("--seconds не больше {} (сутки)", kMaxSeconds);
  return options;
}

void print_status(const engine::backend::SineStats& stats, double elapsed) {
  // The lesser value is printed as the lower end below, so the range cannot appear reversed.
  const auto smallest = stats.min_block.load(), largest = stats.max_block.load();
  fmt::print("  {:>4.1f} с: вызовов {}, кадров {}, блок {}–{}, пик {:.3f}, ошибок {}\n", elapsed,
             stats.callbacks.load(), stats.frames.load(), std::min(smallest, largest), largest, stats.peak(),
             stats.errors.load());
  std::fflush(stdout);
}

}  // namespace

common::Status check_sine(Args args) {
  KV_TRY(parse_sine_options(args));
  return common::ok();
}

common::Status cmd_sine(Args args) {
  const auto options = KV_TRY(parse_sine_options(args));
  // Decibels become a linear factor: −18 gives 10^(−0.9), about 0.126, and 0 gives 1. From −120
  // down the tone is pure silence.
  const float amplitude = options.level > -120.0f ? std::pow(10.0f, options.level / 20.0f) : 0.0f;
  auto sine = KV_TRY(engine::backend::start_sine(options.audio, options.freq, amplitude, options.pair - 1));

  // Outputs are shown counting from 1, so an offset of 2 prints as outputs 3–4.
  const auto first = engine::backend::pair_offset(sine.channels, options.pair - 1) + 1;
  const auto buffer = engine::backend::buffer_text(sine.buffer, sine.sample_rate);
  fmt::print("{} · {} · {} Гц · {} · выходов {} · буфер {}\n", sine.host, sine.device, sine.sample_rate, sine.format,
             sine.channels, buffer);
  fmt::print("Синус {} Гц, {:.1f} dBFS на выходы {}–{}, {} с…\n", options.freq, options.level, first, first + 1,
             options.seconds);
  std::fflush(stdout);

  const auto start = Clock::now();
  // Zero, negative and very short times are raised to 0.1 s.
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(std::max(options.seconds, 0.1f)));
  auto callbacks = sine.stats->callbacks.load();
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    // Waits a second or whatever is left: 2.5 s give waits of about 1, 1 and 0.5 s.
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::seconds(1)));
    print_status(*sine.stats, std::chrono::duration<double>(Clock::now() - start).count());
    // A device that reported a fault and then went silent is gone (a JACK server that quit, say).
    const auto called = sine.stats->callbacks.load();
    // An error count alone does not end the tone; the callbacks must also have stood still since
    // the last look, so a device that recovers plays on.
    if (sine.stats->errors.load() != 0 && called == callbacks) {
      sine.stream.reset();
      return Error("аудиоустройство сообщило о сбое и перестало вызывать аудиоблоки — тон остановлен");
    }
    callbacks = called;
  }

  // Frames and elapsed time are both taken before the stream is released, so the time spent
  // closing it does not lower the percentage.
  const auto frames = static_cast<double>(sine.stats->frames.load());
  const double expected = sine.sample_rate * std::chrono::duration<double>(Clock::now() - start).count();
  sine.stream.reset();
  if (frames == 0) return Error("драйвер не вызвал ни одного аудиоблока — звук не шёл");
  fmt::print("Готово. Отдано {:.0f} кадров из ожидаемых ~{:.0f} ({:.0f} %).\n", frames, expected,
             frames / expected * 100.0);
  std::fflush(stdout);
  return common::ok();
}

}  // namespace kelvane
