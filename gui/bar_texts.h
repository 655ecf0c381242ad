#pragma once
// What the title bar, tool bar, status strip and log panel show, computed from the values they read: texts,
// colours and choices, apart from the drawing so that tests check them without a window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "look/theme.h"
#include "platform/file_dialog.h"
#include "project/config.h"

namespace kelvane::run::gui {

// --- Title bar ---

// The tab labels of the tab strip, tab 0 to 7.
inline constexpr std::array<std::string_view, 8> kTabLabels{"Каналы", "Слоты", "Микшер", "Слои", "Сцены",
                                                            "Аудио и MIDI", "Стили", "Песня"};

// The latency of a buffer in milliseconds with one decimal and a decimal comma: "5,3" for 256 frames at 48000 Hz.
// A rate of 0 counts as 1.
std::string latency_text(std::uint32_t buffer, std::uint32_t sample_rate);
// "JACK · 256 smp · 5,3 мс"; the host name alone without a fixed buffer size.
std::string audio_tag_text(std::string_view host, std::optional<std::uint32_t> buffer, std::uint32_t sample_rate);
// "{device} · {rate} Гц".
std::string audio_tag_hover(std::string_view device, std::uint32_t sample_rate);
// "MIDI IN · a, b", or "MIDI IN · нет" with no port open.
std::string midi_tag_text(const std::vector<std::string>& ports);

// --- Tool bar ---

// A channel cell's fill for its light h: from the control fill at 0 to teal at 1.
look::Rgba channel_cell_fill(float light);
// Its number: dark on a mostly teal cell (above 0.5), else faint.
look::Rgba channel_number_colour(float light);
// Whether a scene button reads as empty: no project, no such scene, or a scene with neither layers nor mixer.
bool scene_is_empty(const config::Config* project, std::size_t index);
// The project's open and save dialogs ("Открыть проект", "Сохранить проект как"): the filter "Проект Kelvane" over
// "json", and for a save the name "project.json".
platform::FileDialog project_dialog(platform::FileDialog::Kind kind);

// --- Status strip ---

// "♩ 120 BPM".
std::string tempo_text(double bpm);

struct TagLook {
  std::string text;
  look::Rgba fill;
  look::Rgba colour;
};
// "Транспозер +3" (teal), "Транспозер 0" (white), "Транспозер −2" (purple, with the minus sign U+2212).
TagLook transposer_tag(std::int32_t semitones);

// "{device} · потоков обработки {workers + 1} · нот звучит {notes}".
std::string audio_hover(std::string_view device, std::uint32_t workers, std::uint32_t notes);
// The buffer size, or "?" when the driver chooses it.
std::string buffer_value(std::optional<std::uint32_t> buffer);
// "48,0 кГц".
std::string rate_text(std::uint32_t sample_rate);
// "{:.0}%" of a load in per mille.
std::string load_percent_text(std::uint32_t per_mille);
// The peak label's colour for a peak in per cent: main text below 70, orange from 70, red from 90.
look::Rgba dsp_peak_colour(float percent);
// The heaviest slot for the peak label's hover text: "\nТяжелее всех: слот {} «{}» {:.0} мкс{}", empty when no
// strip took time. Of equal times the later slot wins. `name` gives a slot's name by index.
std::string heaviest_slot_line(const std::array<float, 16>& strip_time,
                               const std::function<std::string(std::size_t)>& name,
                               std::optional<std::uint32_t> buffer, std::uint32_t sample_rate);
// Dropouts: mint at 0, else red. Overloads: main text at 0, else orange.
look::Rgba dropouts_colour(std::uint64_t count);
look::Rgba overloads_colour(std::uint64_t count);

struct MidiState {
  std::string text;
  look::Rgba dot;
};
// "нет входа" (faint dot), "вход открыт" (half-transparent purple dot), "вход активен" (light purple dot).
MidiState midi_state(bool port_open, const std::array<float, 16>& lights);

// --- Log panel ---

inline constexpr std::size_t kLogLines = 50;
// The newest `count` messages, oldest first.
std::vector<std::string> newest(const std::vector<std::string>& messages, std::size_t count = kLogLines);
// "▼ журнал" when open, "▲ журнал" when closed.
std::string_view log_header(bool open);

}  // namespace kelvane::run::gui
