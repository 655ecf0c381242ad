#pragma once
// The band: the engine's one note source. It plays the song first, lets the style follow the song's tempo and
// transport when the style is to play with the song, then plays the style; while the song records, the style's
// output becomes recorded accompaniment on song tracks 9-16 and its section and chord changes become recording
// messages. Every incoming MIDI message is offered to it first: step triggers, step keys, recording, then the
// style player's own input. Audio thread only; nothing here allocates, frees, locks or waits.
//
//   auto [style_control, style_player] = style_engine::player();
//   auto [song_control, band] = song_engine::band(std::move(style_player));
//   engine.send(SetNoteSource{std::move(band)});

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "engine/note_source.h"
#include "song-engine/player.h"
#include "style-engine/player.h"

namespace song_engine {

class Band : public engine::note_source::NoteSource {
 public:
  Band(style_engine::Player style, Player song);

  void render(std::size_t frames, double sample_rate, engine::event::EventSink sink) override;
  bool midi_in(std::uint8_t port, std::uint32_t message) override;
  bool midi_in_at(std::uint8_t port, std::uint32_t& message, std::uint32_t offset) override;
  // The style player lets go of its keys, then the song player ends the take's open notes and tells step entry;
  // with `centre_wheels` both also centre the wheel the keyboard bent.
  void release_keys(bool centre_wheels) override;

  style_engine::Player& style() { return style_; }
  Player& song() { return song_; }

  // The style's tempo while it plays with the song: the song's tempo with its factor, kept to 20-400 BPM;
  // none when it is not finite.
  static std::optional<double> style_tempo(double song_bpm);

 private:
  bool offer(std::uint32_t& message, std::uint32_t offset);
  u8 hand_of(u8 status, u8 data1, u8 data2) const;
  void record_style(std::optional<u8> part, std::size_t port, engine::event::BlockEvent event, double at);
  void record_marks();
  bool marks_recorded() const;

  style_engine::Player style_;
  Player song_;
  u16 last_section_ = 0xFFFF;
  u32 last_chord_ = 0;
  engine::queue::OutputStamps song_stamps_;  // of the song's MIDI-output events
  // The style's part outputs as the block began, for telling whose track a release of the keyboard's belongs to.
  std::array<style_engine::PartOutputState, 8> outputs_{};
  RecordedKeys style_keys_;  // of the style's notes recorded on tracks 9-16
  // The track each style note was recorded on, by where it sounds (strip 0-15 or the MIDI output, MIDI channel,
  // key), as track + 1: a note-off that comes without its part is recorded there.
  std::array<std::array<std::array<u8, 128>, 16>, style_engine::OUTPUT_PLACES> style_notes_{};
};

// Makes the song player over fresh rings and the band around it and the given style player; the control is the
// song player's GUI-side handle.
std::pair<SongControl, std::unique_ptr<Band>> band(style_engine::Player style);

}  // namespace song_engine
