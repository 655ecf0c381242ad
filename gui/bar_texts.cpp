/*
 * Turns plain values into the texts and colours of the window's bars: audio and MIDI tags, tempo,
 * transposer, load, channel cells and log lines. The functions keep no state and change nothing
 * they are given, so they can be called in any order and tested without a window. Missing values
 * are part of the input: an unset buffer, a null project or an empty port list each has its own
 * result.
 */
#include "gui/bar_texts.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

namespace kelvane::run::gui {
namespace {

// One decimal with a comma: 5.33 → "5,3".
std::string comma_decimal(double value) {
  // Without a locale option fmt writes a point whatever the system locale is, so the replacement
  // finds it.
  std::string text = fmt::format("{:.1f}", value);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

}  // namespace

std::string latency_text(std::uint32_t buffer, std::uint32_t sample_rate) {
  // Multiplying by 1000.0 moves the sum to floating point before the division, and a rate of 0
  // counts as 1 to avoid dividing by zero. A buffer of 256 at 48000 gives 5.33, shown as "5,3".
  return comma_decimal(buffer * 1000.0 / std::max<std::uint32_t>(sample_rate, 1));
}

std::string audio_tag_text(std::string_view host, std::optional<std::uint32_t> buffer, std::uint32_t sample_rate) {
  if (!buffer) return std::string(host);
  return fmt::format("{} · {} smp · {} мс", host, *buffer, latency_text(*buffer, sample_rate));
}

std::string audio_tag_hover(std::string_view device, std::uint32_t sample_rate) {
  return fmt::format("{} · {} Гц", device, sample_rate);
}

std::string midi_tag_text(const std::vector<std::string>& ports) {
  return fmt::format("MIDI IN · {}", ports.empty() ? std::string("нет") : fmt::format("{}", fmt::join(ports, ", ")));
}

look::Rgba channel_cell_fill(float light) {
  // Written as a negation so that NaN also gets the resting fill.
  if (!(light > 0.0f)) return look::palette::control_fill;
  auto blend = [h = light](std::uint8_t from, std::uint8_t to) {
    // The added 0.5 rounds to nearest when the cast cuts off the fraction: from 40 to 200 at 0.25
    // gives 80.5, stored as 80. The clamp keeps a light above 1 within a byte, as casting a float
    // outside that range is undefined.
    const float value = (1.0f - h) * from + h * to + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
  };
  const look::Rgba from = look::palette::control_fill, to = look::palette::teal;
  return {blend(from.r, to.r), blend(from.g, to.g), blend(from.b, to.b), blend(255, 255)};
}

look::Rgba channel_number_colour(float light) {
  return light > 0.5f ? look::Rgba{6, 42, 36} : look::palette::faint_text;
}

bool scene_is_empty(const config::Config* project, std::size_t index) {
  // A missing project and an index past the stored scenes both count as empty, and this test must
  // precede the indexing below.
  if (!project || index >= project->scenes.size()) return true;
  const auto& scene = project->scenes[index];
  return scene.layers.empty() && scene.mixer.empty();
}

platform::FileDialog project_dialog(platform::FileDialog::Kind kind) {
  platform::FileDialog dialog;
  dialog.kind = kind;
  dialog.title = kind == platform::FileDialog::Kind::Save ? "Сохранить проект как" : "Открыть проект";
  dialog.filters = {{"Проект Kelvane", {"json"}}};
  if (kind == platform::FileDialog::Kind::Save) dialog.file_name = "project.json";
  return dialog;
}

std::string tempo_text(double bpm) { return fmt::format("♩ {:.0f} BPM", bpm); }

TagLook transposer_tag(std::int32_t semitones) {
  if (semitones > 0)
    return {fmt::format("Транспозер +{}", semitones), look::palette::teal.alpha(38), look::palette::mint};
  if (semitones == 0) return {"Транспозер 0", look::palette::white.alpha(18), look::palette::text};
  // Widened before negating, because the lowest 32-bit value has no positive counterpart. The sign
  // comes from the text, so −3 is passed on as 3.
  return {fmt::format("Транспозер −{}", -static_cast<std::int64_t>(semitones)), look::palette::accent.alpha(46),
          look::palette::light_accent};
}

std::string audio_hover(std::string_view device, std::uint32_t workers, std::uint32_t notes) {
  // One is added to the workers, so that zero workers still shows one thread; the 64-bit sum
  // cannot wrap at the largest count.
  return fmt::format("{} · потоков обработки {} · нот звучит {}", device, std::uint64_t{workers} + 1, notes);
}

std::string buffer_value(std::optional<std::uint32_t> buffer) {
  return buffer ? fmt::format("{}", *buffer) : std::string("?");
}

std::string rate_text(std::uint32_t sample_rate) {
  return fmt::format("{} кГц", comma_decimal(sample_rate / 1000.0));
}

std::string load_percent_text(std::uint32_t per_mille) { return fmt::format("{:.0f}%", per_mille / 10.0); }

// Expects percent, while App::dsp_peak is per mille and has to be divided by ten first. Both
// limits are inclusive: 70 already warns.
look::Rgba dsp_peak_colour(float percent) {
  if (percent >= 90.0f) return look::palette::error;
  if (percent >= 70.0f) return look::palette::warning;
  return look::palette::text;
}

// Returns an empty string when no slot has a positive time; otherwise the line starts with a line
// break, ready to be appended to other text. `name` is called once, for the chosen slot only.
std::string heaviest_slot_line(const std::array<float, 16>& strip_time,
                               const std::function<std::string(std::size_t)>& name,
                               std::optional<std::uint32_t> buffer, std::uint32_t sample_rate) {
  std::optional<std::size_t> heaviest;
  for (std::size_t i = 0; i < strip_time.size(); ++i) {
    if (!(strip_time[i] > 0.0f)) continue;
    // Total order of floating-point values; ties go to the later slot.
    if (!heaviest || std::strong_order(strip_time[i], strip_time[*heaviest]) >= 0) heaviest = i;
  }
  if (!heaviest) return {};
  const float time = strip_time[*heaviest];
  std::string share;
  if (buffer) {
    // The buffer's length in microseconds, the unit of strip_time. 256 frames at 48000 last about
    // 5333, so a slot taking 800 shows 15%. A buffer of 0 frames leaves the share out.
    const double duration = *buffer * 1'000'000.0 / std::max<std::uint32_t>(sample_rate, 1);
    if (duration > 0.0) share = fmt::format(" ({:.0f}% буфера)", time / duration * 100.0);
  }
  return fmt::format("\nТяжелее всех: слот {} «{}» {:.0f} мкс{}", *heaviest + 1, name(*heaviest), time, share);
}

look::Rgba dropouts_colour(std::uint64_t count) { return count == 0 ? look::palette::mint : look::palette::error; }

look::Rgba overloads_colour(std::uint64_t count) { return count == 0 ? look::palette::text : look::palette::warning; }

// A closed port decides the text first, whereas activity decides the dot first, so lights still
// above zero with no port open give "нет входа" with the active dot.
MidiState midi_state(bool port_open, const std::array<float, 16>& lights) {
  const bool active = std::any_of(lights.begin(), lights.end(), [](float h) { return h > 0.0f; });
  const std::string text = !port_open ? "нет входа" : active ? "вход активен" : "вход открыт";
  const look::Rgba dot = active      ? look::palette::light_accent
                         : port_open ? look::palette::accent.alpha(128)
                                     : look::palette::faint_text;
  return {text, dot};
}

std::vector<std::string> newest(const std::vector<std::string>& messages, std::size_t count) {
  // Subtracts only when there are more messages than asked for, since the unsigned difference
  // would wrap. Five messages and a count of 3 start at index 2, and the result stays in the
  // original order.
  const std::size_t from = messages.size() > count ? messages.size() - count : 0;
  return std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end());
}

std::string_view log_header(bool open) { return open ? "▼ журнал" : "▲ журнал"; }

}  // namespace kelvane::run::gui
