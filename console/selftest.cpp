/*
 * Runs a timed check of a live host from the console's loop. The constructor picks the slots to
 * test; each later call of `step` takes the strip peaks, files them under the time window that is
 * open, and then runs the steps that are due. Those steps send MIDI, swap one instrument and read
 * the held-note count, and the last one judges the stored peaks and counters. Peaks are credited
 * to the moment of the call, so `step` has to be called often enough to land in every window.
 */
#include "console/selftest.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "console/mixer_table.h"
#include "engine/clock.h"
#include "host/log.h"

namespace kelvane::run {

namespace {

using common::text::pad_left;
using common::text::pad_right;

constexpr std::uint8_t KEYS[] = {60, 64, 67};

struct Window {
  float from, to;
};
// Seconds after the start, and tied to the step times below. Each window opens a little after the
// step it measures and closes before the next one: own-channel volume goes to 0 at 6.15, OWN runs
// from 6.35 to 6.65, and the next step comes at 6.7. Moving a time in one table means checking the
// other.
constexpr Window CHORD{0.4f, 1.2f}, SWAP{4.7f, 5.5f}, FOREIGN{5.8f, 6.1f}, OWN{6.35f, 6.65f}, PAN{7.0f, 7.4f};
constexpr float STEP_TIMES[] = {0.0f, 1.3f, 1.8f, 4.3f, 5.6f, 6.15f, 6.7f, 7.5f, 7.9f};
constexpr std::size_t LAST_STEP = 8;

bool inside(const Window& w, float t) { return t >= w.from && t < w.to; }

// Raises the cell to the value; not-a-number never wins.
void raise(float& cell, float value) {
  if (value > cell) cell = value;
}

// The larger of two peaks, a not-a-number one counting as absent.
float larger(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// A peak in dB: −∞ at or below 1.5e-5.
float level(float peak) {
  // Written as a negation so that not-a-number also gives −∞. A peak of 0.1 gives −20 dB, and the
  // floor lies near −96.5 dB.
  if (!(peak > 1.5e-5f)) return -INFINITY;
  return 20.0f * std::log10(peak);
}

}  // namespace

SelfTest::SelfTest(engine::queue::MidiSender sender, LineHost& host, TickClock::time_point now)
    : sender_(std::move(sender)), start_(now + std::chrono::seconds(3)) {
  const auto& project = host.project();
  for (std::size_t slot = 0; slot < engine::audio::STRIPS; ++slot) {
    if (!host.instrument_path(slot)) continue;
    std::uint8_t channel = 0;
    // Channels count from 1 in the project and from 0 here, so 16 becomes 15. A slot without a
    // channel list stays on 0.
    if (slot < project.slots.size() && !project.slots[slot].midi_channels.empty())
      channel = static_cast<std::uint8_t>((project.slots[slot].midi_channels.front() - 1) & 0x0F);
    slots_.push_back({slot, channel});
  }
  for (const auto& layer : project.effective_layers()) {
    if (!layer.enabled || layer.slot < 1 || layer.slot > engine::audio::STRIPS) continue;
    const std::size_t slot = layer.slot - 1u;
    // Layers of slots that are not under test do not make a channel count as listened to.
    if (std::none_of(slots_.begin(), slots_.end(), [&](const Entry& e) { return e.slot == slot; })) continue;
    // A layer without a channel (a slot's empty channel list) takes every channel.
    const bool one = layer.channel && *layer.channel >= 1 && *layer.channel <= 16;
    // Channel 3 sets bit 2 (0x0004). A channel outside 1-16 is treated like a missing one and sets
    // all sixteen bits, after which `free_channel` finds none.
    listened_ |= one ? static_cast<std::uint16_t>(1u << (*layer.channel - 1)) : std::uint16_t{0xFFFF};
  }
  say("Самопроверка: 3 с на загрузку звука, затем аккорд во всех слотах, замена инструмента на ходу, Panic "
      "(громкость −60 дБ)…");
}

void SelfTest::send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  sender_.send({engine::clock::now_us(), {engine::queue::KEYBOARD_PORT, status, data1, data2}});
}

std::vector<std::uint8_t> SelfTest::own_channels() const {
  std::vector<std::uint8_t> channels;
  for (const auto& e : slots_) channels.push_back(e.channel);
  // Slots may share a channel. Sorting brings the repeats together for `unique`; otherwise a
  // shared channel would get every message twice.
  std::sort(channels.begin(), channels.end());
  channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
  return channels;
}

void SelfTest::chord(bool on) {
  for (auto c : own_channels()) {
    for (auto key : KEYS) {
      if (on) {
        // The high half of the status byte is the message and the low half the channel: channel 2
        // gives 0x92 for Note On and 0x82 for Note Off.
        send(static_cast<std::uint8_t>(0x90 + c), key, 100);
      } else {
        send(static_cast<std::uint8_t>(0x80 + c), key, 0);
      }
    }
  }
}

std::optional<std::uint8_t> SelfTest::free_channel() const {
  auto own = own_channels();
  for (std::uint8_t c = 0; c < 16; ++c) {
    // The shift binds before the `&`, so this tests bit c. The second condition covers an own
    // channel on which no enabled layer listens.
    if ((listened_ >> c & 1u) == 0 && std::find(own.begin(), own.end(), c) == own.end()) return c;
  }
  return std::nullopt;
}

void SelfTest::controller_to_own(std::uint8_t controller, std::uint8_t value) {
  for (auto c : own_channels()) send(static_cast<std::uint8_t>(0xB0 + c), controller, value);
}

std::optional<common::Status> SelfTest::step(LineHost& host, TickClock::time_point now) {
  auto& stats = host.stats();
  std::array<std::pair<float, float>, engine::audio::STRIPS> peaks;
  for (std::size_t i = 0; i < engine::audio::STRIPS; ++i) {
    // Taken on every call, also before the start and between windows; a peak left standing would
    // be credited to a later window.
    peaks[i] = {engine::audio::take(stats.strips[i].peak_left), engine::audio::take(stats.strips[i].peak_right)};
  }
  if (now < start_) return std::nullopt;
  auto since = now - start_;
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
  float t = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
  for (std::size_t i = 0; i < engine::audio::STRIPS; ++i) {
    float m = larger(peaks[i].first, peaks[i].second);
    if (inside(CHORD, t)) raise(chord_peak_[i], m);
    if (inside(SWAP, t)) raise(swap_peak_[i], m);
    if (inside(FOREIGN, t)) raise(foreign_peak_[i], m);
    if (inside(OWN, t)) raise(own_peak_[i], m);
    // The pan check compares right with left, so here the sides are kept apart instead of taking
    // the louder one.
    if (inside(PAN, t)) {
      raise(pan_peak_[i].first, peaks[i].first);
      raise(pan_peak_[i].second, peaks[i].second);
    }
  }
  // A late call may have several steps due: a first call at 1.9 s runs steps 0, 1 and 2 in order.
  // The peaks were filed above, before these steps change the sound.
  while (step_ <= LAST_STEP && t >= STEP_TIMES[step_]) {
    auto ended = run_step(step_, host);
    // Moves on before the result is returned, so a step that ended the test is not run again.
    ++step_;
    if (ended) return ended;
  }
  return std::nullopt;
}

std::optional<common::Status> SelfTest::run_step(std::size_t step, LineHost& host) {
  auto& stats = host.stats();
  switch (step) {
    case 0:
      chord(true);
      break;
    case 1:
      chord(false);
      break;
    case 2: {
      // Read half a second after the chord's Note Off and before the swap, so the count reflects
      // the Note Off alone.
      notes_after_off_ = stats.held_notes.load(std::memory_order_relaxed);
      if (slots_.empty()) break;
      auto slot = slots_.front().slot;
      auto path = host.instrument_path(slot);
      if (!path) break;
      auto began = TickClock::now();
      // Loads the same path into the first slot under test again. The call runs inside this step,
      // so its duration uses up part of the 2.5 s before the next chord.
      auto swapped = host.set_instrument(slot, *path, true);
      if (!swapped.ok()) return common::Status(std::move(swapped).error());
      swap_ms_ = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(TickClock::now() - began).count());
      swapped_ = slot;
      break;
    }
    case 3:
      chord(true);
      break;
    case 4:
      // The chord from step 3 is still held. Volume 0 on a channel that no tested slot uses has to
      // leave its level alone, which FOREIGN measures.
      if (auto free = free_channel(); !slots_.empty() && free) send(static_cast<std::uint8_t>(0xB0 + *free), 7, 0);
      break;
    case 5:
      controller_to_own(7, 0);
      break;
    case 6:
      // Volume goes back up before the pan moves hard left, so that PAN has sound to compare.
      controller_to_own(7, 100);
      if (auto free = free_channel(); !slots_.empty() && free) send(static_cast<std::uint8_t>(0xB0 + *free), 7, 100);
      controller_to_own(10, 0);
      break;
    case 7:
      controller_to_own(10, 64);
      // The second chord never gets a Note Off, so its notes are what this request has to clear;
      // the count is read 0.4 s later.
      stats.release_all.store(true, std::memory_order_relaxed);
      break;
    case LAST_STEP:
      notes_after_panic_ = stats.held_notes.load(std::memory_order_relaxed);
      return report(host);
  }
  return std::nullopt;
}

common::Status SelfTest::report(LineHost& host) {
  auto& stats = host.stats();
  std::vector<std::string> failures;
  say(fmt::format("Самопроверка: {} слотов играют одновременно", slots_.size()));
  for (const auto& e : slots_) {
    auto n = e.slot + 1;
    say(fmt::format("  слот {:>2} (канал {:>2}) {} аккорд {} дБ, после замены{} {} дБ", n, e.channel + 1,
                    pad_right(host.slot_title(e.slot), 22), pad_left(level_text(chord_peak_[e.slot]), 6),
                    swapped_ == e.slot ? " инструмента" : "", pad_left(level_text(swap_peak_[e.slot]), 6)));
    // A slot has to sound in both windows. The stored peaks start at 0 and never take
    // not-a-number, so anything above 0 was measured.
    if (!(chord_peak_[e.slot] > 0.0f) || !(swap_peak_[e.slot] > 0.0f)) failures.push_back(fmt::format("слот {} молчит", n));
  }
  say("  CC7 (громкость) и CC10 (панорама) по каналу слота, только если плагин их принимает:");
  auto free = free_channel();
  for (const auto& e : slots_) {
    auto* instrument = host.instrument(e.slot);
    if (instrument == nullptr) continue;
    auto n = e.slot + 1;
    bool a7 = instrument->accepts_controller(e.channel, 7);
    bool a10 = instrument->accepts_controller(e.channel, 10);
    if (!a7 && !a10) {
      say(fmt::format("  слот {:>2}: плагин не принимает CC7/CC10 — проверка пропущена", n));
      continue;
    }
    auto mask = stats.strips[e.slot].bypass_mask.load(std::memory_order_relaxed);
    auto effects = std::min<std::size_t>(host.effect_names(e.slot).size(), 32);
    bool effect_active = false;
    // A clear bit means the effect is active: mask 0b01 with two effects leaves the second one
    // active.
    for (std::size_t m = 0; m < effects; ++m) effect_active |= (mask >> m & 1u) == 0;
    if (instrument->format() != "VST3" || effect_active) {
      say(fmt::format("  слот {:>2}: {} — только для сведения", n,
                      effect_active ? "в слоте включены эффекты"
                                    : "VST2 получает CC как есть, реакция — на усмотрение плагина"));
      // The readings are still printed, but the checks below are switched off: only a VST3
      // instrument without active effects can fail them.
      a7 = a10 = false;
    }
    say(fmt::format("  слот {:>2} (канал {:>2}): CC7=0 на {} → {} дБ, на своём → {} дБ; CC10=0 → L {} / R {} дБ", n,
                    e.channel + 1,
                    free ? fmt::format("свободном канале {}", *free + 1) : std::string("чужом канале (нет свободного)"),
                    free ? level_text(foreign_peak_[e.slot]) : std::string("—"), level_text(own_peak_[e.slot]),
                    level_text(pan_peak_[e.slot].first), level_text(pan_peak_[e.slot].second)));
    // The swap window holds the same chord at its normal level and serves as reference. At −12 dB,
    // the foreign-channel level has to stay above −18 dB and the own-channel level has to fall
    // below −32 dB, where −∞ passes too. Without a finite reference neither is judged.
    float ref = level(swap_peak_[e.slot]);
    if (std::isfinite(ref) && a7) {
      if (free && !(level(foreign_peak_[e.slot]) > ref - 6.0f))
        failures.push_back(fmt::format("слот {}: CC7 чужого канала изменил громкость", n));
      if (!(level(own_peak_[e.slot]) < ref - 20.0f))
        failures.push_back(fmt::format("слот {}: CC7=0 не убрал громкость", n));
    }
    // With the left side at −15 dB, the right has to be below −21 dB; a silent left side skips the
    // check.
    float left = level(pan_peak_[e.slot].first);
    if (std::isfinite(left) && a10 && !(level(pan_peak_[e.slot].second) < left - 6.0f))
      failures.push_back(fmt::format("слот {}: CC10=0 не увёл звук влево", n));
  }
  auto released = host.released();
  say(fmt::format("  замена инструмента на ходу: {} мс, освобождено плагинов в главном потоке: {}", swap_ms_,
                  released));
  std::uint64_t bad = 0;
  for (const auto& strip : stats.strips) {
    for (const auto& counter : strip.bad_samples) bad += counter.load(std::memory_order_relaxed);
  }
  const auto& midi = host.midi_stats();
  say(fmt::format("  нот после Note Off: {}, после Panic: {}, макс. DSP {}%, сбоев {}, NaN {}, потери MIDI {}/{}, "
                  "задержка плагинов {} сэмплов",
                  notes_after_off_.value_or(0), notes_after_panic_.value_or(0),
                  stats.dsp_load_peak.load(std::memory_order_relaxed) / 10,
                  stats.late_callbacks.load(std::memory_order_relaxed), bad,
                  midi.dropped.load(std::memory_order_relaxed), midi.dropped_critical.load(std::memory_order_relaxed),
                  host.total_latency()));
  if (slots_.empty()) failures.push_back("в конфиге нет ни одного инструмента");
  if (notes_after_off_.value_or(0) != 0) failures.push_back("после Note Off остались ноты");
  if (notes_after_panic_.value_or(0) != 0) failures.push_back("после Panic остались ноты");
  // Asked only if the swap went through; by now about six seconds have passed for the old plug-in
  // to be released.
  if (swapped_ && released == 0) failures.push_back("заменённый плагин не вернулся из аудиопотока");
  if (bad != 0) failures.push_back("плагины выдавали NaN/Inf");
  if (failures.empty()) {
    say("Самопроверка пройдена.");
    return common::ok();
  }
  return common::Error::format("самопроверка не пройдена: {}", fmt::join(failures, "; "));
}

}  // namespace kelvane::run
