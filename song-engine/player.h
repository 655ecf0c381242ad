#pragma once
// The song player on the audio thread: plays a song's channel events in time with its tempo map, loops,
// counts in, records what is played into recording messages, clicks a metronome, takes the step-recording
// input and publishes its state after every block. It lives in the band, which calls render_block once per
// audio block. Fixed-size tables only: it never allocates, frees, locks or waits; song data arrives and leaves
// by pointer.
//
//   auto [control, player] = song_engine::player();
//   control.send(to_player::Load{std::make_unique<SongData>(SongData::from_song(song))});
//   control.send(to_player::Play{});
//   player.render_block(frames, rate, sink);   // audio thread, once per block (the band does it)
//   control.drain();                           // GUI thread, once per frame

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "common/controller_presses.h"
#include "common/held_controls.h"
#include "common/midi_event.h"
#include "common/passed_presses.h"
#include "song-engine/control.h"
#include "song-engine/messages.h"

namespace song_engine {

// The transpose each held note's note-on was recorded with, per track and played key, so that its note-off and
// pressure are recorded on the key its note-on was, wherever the transpose has moved since. A key struck again before
// its note-off takes the transpose of the new note-on.
class RecordedKeys {
 public:
  RecordedKeys() {
    for (auto& track : transposes_) track.fill(NONE);
  }

  // The key a note message played on `key` is recorded on, with `transpose` taken off it now; none outside 0-127.
  std::optional<u8> recorded(u8 track, u8 status, u8 key, u8 velocity, i8 transpose) {
    i8& held = transposes_[track & 0x0F][key & 0x7F];
    const u8 kind = status & 0xF0;
    if (kind == 0x90 && velocity > 0) held = transpose;
    const i8 taken = held != NONE ? held : transpose;
    if (kind == 0x80 || (kind == 0x90 && velocity == 0)) held = NONE;
    const int moved = (key & 0x7F) - taken;
    if (moved < 0 || moved > 127) return std::nullopt;
    return u8(moved);
  }

 private:
  static constexpr i8 NONE = -128;  // no note-on held; a transpose of -128 moves every key out of reach anyway
  std::array<std::array<i8, 128>, 16> transposes_;
};

class Player {
 public:
  // Hands: which recording track a played message goes to.
  static constexpr u8 RIGHT_HAND = 0, LEFT_HAND = 1;

  struct RecordSettings {
    u8 mode = RECORD_OFF;
    u64 punch_in = 0;
    u64 punch_out = 0;
    u16 armed = 0;
    bool replace = false;
    u8 right_track = 0;
    u8 left_track = 0;
    u8 count_in_bars = 0;
  };
  // The block as it began, for the band's recording hook.
  struct BlockSnapshot {
    double position = 0.0;
    double ticks_per_sample = 0.0;
    u32 pass = 0;
    bool rendered = false;  // the block was played, not counted in or stopped
  };
  // Where a moment falls in the take: its pass and whole tick.
  struct TakePlace {
    u32 pass = 0;
    u64 tick = 0;
  };

  explicit Player(const SongRings& rings);
  Player(Player&&) noexcept = default;
  Player& operator=(Player&&) noexcept = default;
  ~Player();

  // One audio block: the commands, then the count-in or playback, then the status block.
  void render_block(std::size_t frames, double sample_rate, engine::event::EventSink sink);

  // Played input: a message at an offset of the coming block, from the right or left hand. Every played message
  // comes here, also while nothing records: the keyboard's pedals are followed always.
  void record_input(std::uint32_t message, std::uint32_t offset, u8 hand);
  void begin_take();
  // One recorded message of a track, played by `by` (rec::PLAYER or rec::BAND), subject to the armed tracks, the take
  // and the punch range; false when the take does not take it.
  bool push_rec(u32 pass, u64 tick, u8 track, std::uint32_t message, u8 by);
  // Sends a recording message; a full ring drops it and counts it lost.
  void send_rec(const RecMsg& message);

  // Step recording: the step triggers (true = consumed) and the step keys.
  bool step_control(std::uint32_t message);
  void step_key(std::uint32_t message);
  // Every note was released: the take's open notes and pedals end at the position, and with `centre_wheels` (a lost
  // input) a bent wheel is centred there too, so that the take plays back as it was heard; in step mode the step
  // keys say so (StepKey::release_all), after the keys sent before.
  void release_keys(bool centre_wheels = false);

  // What the band reads and keeps current.
  double sample_rate = 48000.0;
  const BlockSnapshot& block() const { return block_; }
  bool playing() const { return playing_; }
  bool recording() const { return record_.mode != RECORD_OFF; }
  bool take_started() const { return take_started_; }
  bool style_with_song() const { return style_with_song_; }
  bool step_mode() const { return step_mode_; }
  const RecordSettings& record_settings() const { return record_; }
  const Loop& loop() const { return loop_; }
  bool in_punch(u64 tick) const { return tick >= record_.punch_in && tick < record_.punch_out; }
  // Where a moment `samples` into the block the band's hook is handling falls in the take.
  TakePlace place_in_block(double samples) const {
    return place(block_.position, block_.ticks_per_sample, block_.pass, samples);
  }
  i8 transpose() const { return transpose_; }
  bool is_drum(u8 track) const { return (drum_mask_ >> (track & 0x0F) & 1) != 0; }
  // The song's tempo at the position times the tempo factor; 120 times the factor without song data.
  double tempo_bpm() const;
  const SongData* data() const { return data_.get(); }
  double position() const { return position_; }
  // The producer end of the MIDI output ring (the band's sink pushes into it) and the lost counter.
  engine::queue::MidiRing& midi_out() { return *midi_out_; }
  void count_lost(u64 count);

 private:
  struct Route {
    bool routed = true;
    u8 slot = 0;
    u8 channel = 0;
  };
  struct Held {
    u16 output = NO_OUTPUT;  // channel | slot << 8
    u8 count = 0;
    u8 key = 0;  // the key the note-on went out with
  };
  struct Click {
    bool sounding = false;
    u16 output = NO_OUTPUT;
    u8 key = 0;
  };

  static constexpr u16 NO_OUTPUT = 0xFFFF;
  static constexpr std::size_t MAX_SEGMENTS = 256;
  static constexpr u8 NOT_LEARNING = 255;

  // Commands and playback (player.cpp).
  void apply(ToPlayer& message);
  void take_data(std::unique_ptr<SongData> data);
  void release_replaced_notes();
  bool count_in(std::size_t frames);
  void playback(std::size_t frames);
  void start_playing();
  void play(u32 offset, const SongEv& event);
  void locate(u64 tick, u32 offset);
  void stop(u32 offset);
  void chase(u32 offset);
  void clicks(const BarGrid& grid, double from, double to, double done, double ticks_per_sample);
  void end_click(u32 offset);
  void release_note(u8 track, u8 key, u32 offset);
  void release_entry(u8 track, u8 key);
  void release_track(u8 track, u32 offset);
  void release_held(u32 offset);
  void release_controls(u8 track, u32 offset, bool sustain_anyway = false);
  void send_control(u8 track, u32 offset, u8 kind, u8 data1, u8 data2);
  void set_route(u8 track, const Route& route);
  bool replaces(u8 track, u64 tick) const;
  u16 output_of(u8 track) const;
  void set_mutes(u16 mask);
  void set_metronome(const to_player::Metronome& settings);
  void emit(u16 output, u32 offset, u8 kind, u8 data1, u8 data2);
  double ticks_per_sample_at(double position) const;
  u32 offset_at(double samples) const;
  void publish();

  // Recording and step input (recording.cpp).
  void start_recording(u8 mode, const to_player::RecordWhole& settings);
  void end_take();
  bool take_input(std::uint32_t message, std::uint32_t offset, u8 hand);
  TakePlace place(double position, double ticks_per_sample, u32 pass, double samples) const;
  void send_played(u8 by, u8 track, u8 kind, u8 data1, u8 data2, u32 pass, u64 tick);
  void keep_for_take(u8 track, std::uint32_t message);
  void pedals_down_unseen();

  // Rings and status.
  std::shared_ptr<CommandRing> commands_;
  std::shared_ptr<ReturnRing> returned_;
  std::shared_ptr<engine::queue::MidiRing> midi_out_;
  std::shared_ptr<RecordingRing> recording_;
  std::shared_ptr<SongStatus> status_;
  u64 sent_ = 0;  // not yet added to the status block
  u64 lost_ = 0;

  // The block being rendered.
  const engine::event::EventSink* sink_ = nullptr;
  std::size_t frames_ = 0;
  double rate_ = 0.0;
  BlockSnapshot block_;

  Loop loop_;
  RecordSettings record_;
  std::array<Route, 16> routes_{};
  std::unique_ptr<SongData> data_;
  double position_ = 0.0;
  SongData::Cursors next_{};  // per track, its next event to play
  double tempo_factor_ = 1.0;
  std::array<std::array<Held, 128>, 16> held_{};
  std::array<u8, 16> held_keys_{};  // entries of a track with a count, for the activity bits
  // By who played them (rec::PLAYER, rec::BAND) and track: the recorded notes held, per key, and the recorded pedals
  // not fully up and wheel not back at the centre.
  std::array<std::array<std::array<u8, 128>, 16>, 2> recorded_{};
  RecordedKeys recorded_keys_;
  std::array<std::array<engine::event::HeldControls, 16>, 2> recorded_controls_{};
  // Controls played in the count-in's last beat before the take began: the last value of every controller, pressure
  // and bend of the two hands' tracks has room, and EARLY_PEDAL_VALUES further values of the pedals, whose every value
  // counts (an instrument hears a half pedal).
  struct EarlyControl {
    u8 track = 0;
    std::uint32_t message = 0;
  };
  static constexpr std::size_t EARLY_PEDAL_VALUES = 256;
  std::array<EarlyControl, 2 * 130 + EARLY_PEDAL_VALUES> early_{};
  std::size_t early_count_ = 0;
  std::size_t early_pedal_values_ = 0;  // the further values of pedals among them
  // The keyboard's pedals, per hand, followed whether or not a take runs: the last value, and the press the take did
  // not see go down (down before the take or the range began, pressed outside the range, or let go by the take at a
  // release of every note), whose values are not recorded until it is fully up or pressed again.
  struct KeyboardPedal {
    u8 value = 0;
    engine::event::PedalPress unseen;
  };
  std::array<std::array<KeyboardPedal, engine::event::PEDALS.size()>, 2> keyboard_pedals_{};
  double count_in_left_ = 0.0;
  double count_in_total_ = 0.0;
  double ticks_per_sample_ = 0.0;
  // Where playback last set the position exactly, the samples played since at one rate, and the position that
  // gave; a position set anywhere else starts a new anchor.
  struct Anchor {
    double tick = 0.0;
    double samples = 0.0;
    double ticks_per_sample = 0.0;
    double reached = -1.0;
  } anchor_;
  u32 pass_ = 0;
  Click click_;
  u16 mutes_ = 0;
  u16 drum_mask_ = 0x0200;
  // Per track, the pedals playback put down and the wheel it bent, at the track's route.
  std::array<engine::event::HeldControls, 16> controls_{};
  bool playing_ = false;
  bool style_with_song_ = true;
  bool take_started_ = false;
  to_player::Metronome metronome_;
  bool step_mode_ = false;
  std::array<to_player::StepTrigger, 3> step_triggers_{};
  engine::event::PassedPresses passed_;       // the keys and controllers step entry let go on
  engine::event::ControllerPresses presses_;  // each controller's values, for telling its presses
  u8 learning_ = NOT_LEARNING;
  i8 transpose_ = 0;
};

// Makes the player and its control over fresh rings, with the player's initial state: every track routed to
// strip 0 on its own channel, not playing, not recording, tempo factor 1.
std::pair<SongControl, Player> player();

}  // namespace song_engine
