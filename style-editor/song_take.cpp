// Finishing a song take: the recorded messages become notes, events and marks of the song as one undo step. Ending
// what records before its work is asked about or its players go.

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "editing/quantize.h"
#include "song-engine/take.h"
#include "style-editor/player_messages.h"
#include "style-editor/style_editor.h"

namespace style_editor {

void StyleEditor::end_recordings() {
  stop_recording();
  if (!song.take) return;
  // As ■ does: the player stops, and its take's end follows its last messages on the recording ring.
  if (song.control && song.control->send(song_engine::to_player::RecordStop{})) {
    // Real time, whatever clock the pump's deadlines read: this waits on the audio thread.
    const auto until = std::chrono::steady_clock::now() + kTakeEndWait;
    for (;;) {
      std::vector<song_engine::RecMsg> steps;
      const bool ended = receive_song_messages(steps);
      for (const auto& message : steps) step_message(message);
      if (ended || std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  finish_song_take();
}

void StyleEditor::finish_song_take() {
  if (!song.take) return;
  const song::PendingTake pending = std::move(*std::exchange(song.take, std::nullopt));
  if (pending.style_metronome && style_control) style_control->send(convert::style_metronome(settings.metronome));

  std::optional<song_engine::take::Punch> punch;
  if (pending.punch) punch = song_engine::take::Punch{pending.punch->first, pending.punch->second};
  song_engine::take::Take take = song_engine::take::Take::from_msgs(pending.messages, pending.loop, punch);
  if (!song.song) return;

  const AutoQuantConfig quant = settings.song.auto_quant;
  const std::uint16_t ppq = song.song->ppq;
  take.quantize(*song.song, {std::uint8_t(quant.grid), quant.starts, quant.ends, [&](std::vector<sty_format::edit::Note>& notes) {
                               quantize::auto_quantize(notes, quant.grid, ppq, -1, quant.starts, quant.ends);
                             }});
  if (std::all_of(take.tracks.begin(), take.tracks.end(), [](const auto& track) { return track.empty(); })) {
    messages.push_back("Запись: ничего не сыграно, песня не изменилась");
    return;
  }
  if (!song.history) song.history.emplace();
  song_engine::take::Report report;
  song.history->edit(*song.song, "запись",
                     [&](song_format::Song& s) { report = take.apply(s, pending.replace, pending.section_names); });
  song.changed = true;
  song.recount();
  messages.push_back(report.message);
  if (report.accompaniment && settings.song.link_style) {
    settings.song.link_style = false;
    if (song.control) song.control->send(song_engine::to_player::StyleWithSong{0});
    save_settings();
    messages.push_back("«Стиль вместе с песней» выключен: аккомпанемент теперь записан на дорожках 9–16");
  }
}

}  // namespace style_editor
