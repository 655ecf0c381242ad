// The edit page's file bar and recording bar: the open style's identity, playing the selected section in a loop and
// recording the selected part over it, and the recording's settings (auto-quantize, metronome).

#include "style-editor/edit_bars.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/text.h"
#include "style-editor/player_messages.h"
#include "style-editor/style_editor.h"

namespace style_editor {

namespace st = style_engine::to_player;

std::string history_hover(std::string_view shortcut, std::optional<std::string_view> label) {
  return label ? fmt::format("{}: {}", shortcut, *label) : std::string(shortcut);
}

std::string sff_kind(const sty_format::Style& style) {
  for (const auto& section : style.sections) {
    if (section.name == "SFF1" || section.name == "SFF2") return section.name;
  }
  return {};
}

std::optional<FileBarInfo> StyleEditor::file_bar_info() const {
  if (!doc) return std::nullopt;
  const auto [numerator, denominator] = doc->style.time_signature();
  FileBarInfo info;
  info.file = doc->path ? common::text::from_utf8_lossy(doc->path->filename().string()) : std::string("новый стиль");
  info.details = fmt::format("{} · «{}» · {}/{} · {:.0f} BPM", sff_kind(doc->style), shown_name(doc->style),
                             numerator, denominator, doc->style.tempo_bpm());
  info.modified = doc->modified();
  return info;
}

// A refused save takes precedence: problems the file was opened with are shown only while the list
// of the refused save is empty.
std::optional<ProblemLine> StyleEditor::problem_line() const {
  if (!problems.empty())
    return ProblemLine{fmt::format("Стиль не сохранён, проверка структуры: {}", fmt::join(problems, "; ")), true};
  // A save that passed: what its file still has, from when it was opened.
  if (doc && !doc->saved_problems.empty()) {
    return ProblemLine{fmt::format("В файле стиля есть нарушения структуры (были при открытии): {}",
                                   fmt::join(doc->saved_problems, "; ")),
                       false};
  }
  return std::nullopt;
}

// Only stores the path as a pending question. The answer comes through overwrite_replace or
// overwrite_cancel, and installing another document drops it.
void StyleEditor::ask_overwrite() {
  if (doc && doc->path) overwrite_path = *doc->path;
}

// Section indexes of the style and pattern indexes of the player data are separate numberings, so
// the name links them. None when there is no document, no player data, no such section or no
// pattern of that name.
std::optional<std::size_t> StyleEditor::record_target() const {
  if (!doc || section >= doc->style.sections.size() || !style_data) return std::nullopt;
  return editor::pattern_named(*style_data, doc->style.sections[section].name);
}

// A relaxed load is enough because only the flag itself is used; no other data is read on the
// strength of it.
bool StyleEditor::style_playing() const {
  return style_control && style_control->status().playing.load(std::memory_order_relaxed);
}

// The target is required for stopping too, so without a matching pattern the button does nothing.
// A running recording is ended before the player is told to stop.
void StyleEditor::section_play_button() {
  const auto target = record_target();
  if (!style_control || !target) return;
  if (style_playing()) {
    if (pattern_rec) stop_recording();
    style_control->send(st::Stop{});
  } else {
    // Selected before the start, so that playback begins with this section's pattern.
    style_control->send(st::SelectSection{*target});
    style_control->send(st::Start{});
  }
}

void StyleEditor::record_button() {
  if (!style_control || !record_target()) return;
  if (pattern_rec)
    stop_recording();
  else
    start_recording();
}

// Sets up the player first and the editor's own record of the take last. From then on a set
// pattern_rec is what marks a recording as running, for both buttons and for set_doc.
void StyleEditor::start_recording() {
  // A style step-entry session ends; the song player keeps step mode only for a song session.
  if (style_step) {
    style_step.reset();
    if (song.control) song.control->send(song_engine::to_player::StepMode{std::uint8_t(song.step.has_value())});
  }
  if (!doc || section >= doc->style.sections.size() || !style_data || style_data->patterns.empty()) return;
  const auto target = record_target();
  if (!target) return;

  const sty_format::Style& style = doc->style;
  const std::uint64_t start = style.sections[section].start;
  const std::uint64_t end = style.section_end(section);
  // Parts count from 0 and their channels from 8, so part 2 records on channel 10.
  const auto part_channel = std::uint8_t(part + 8);
  const auto sources = style.sources_for(style.sections[section].name, part_channel);
  if (style_control) {
    style_control->send(st::SelectSection{*target});
    // The message carries the part's channel: Replace asks for SILENCE on it, other modes for
    // KEEP.
    style_control->send(st::Record{rec_mode == doc::RecMode::Replace ? st::Record::SILENCE : st::Record::KEEP, part_channel});
    if (settings.metronome.on) style_control->send(convert::style_metronome(settings.metronome));
    // Start comes last, after the section, the record mode and the metronome are sent. A style
    // already playing is not started again.
    if (!style_playing()) style_control->send(st::Start{});
  }
  // Notes left from an earlier take must not end up in this one.
  rec_notes.clear();
  // The length is 0 if the end lies before the start, as the unsigned difference would wrap to a
  // huge value. Notes belong to the first source channel that feeds the part, or to the part's own
  // channel when there is none.
  pattern_rec = doc::PatternRec{section, end >= start ? end - start : 0, part_channel,
                                sources.empty() ? part_channel : sources.front(), rec_mode};
}

// An unchanged value returns early and so causes no settings write.
void StyleEditor::set_auto_quant(const AutoQuantConfig& auto_quant) {
  if (settings.auto_quant == auto_quant) return;
  settings.auto_quant = auto_quant;
  save_settings();
}

// The player is told of both switching on and switching off, unlike start_recording, which sends
// the metronome only when it is on.
void StyleEditor::set_metronome_on(bool on) {
  if (settings.metronome.on == on) return;
  settings.metronome.on = on;
  if (style_control) {
    st::Metronome message = convert::style_metronome(settings.metronome);
    message.on = std::uint8_t(on);
    style_control->send(message);
  }
  save_settings();
}

// While the metronome is off the new channel is only stored; the next message built from the
// settings takes it from there.
void StyleEditor::set_metronome_channel(std::uint8_t channel) {
  if (settings.metronome.channel == channel) return;
  settings.metronome.channel = channel;
  if (style_control && settings.metronome.on) style_control->send(convert::style_metronome(settings.metronome));
  save_settings();
}

}  // namespace style_editor
