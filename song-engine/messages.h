#pragma once
// What crosses between the GUI thread and the song player on the audio thread: the 32-byte control messages,
// the 24-byte recording messages back, the shared status block and the four rings.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "common/ring.h"
#include "engine/queue.h"
#include "song-engine/song_data.h"

namespace song_engine {

// The port code of the MIDI output; slots 0-15 are the engine's strips (mixer slots 1-16).
inline constexpr u8 MIDI_OUT_PORT = 254;

inline constexpr std::size_t COMMAND_CAPACITY = 256;
inline constexpr std::size_t RETURN_CAPACITY = 256;
inline constexpr std::size_t MIDI_OUT_CAPACITY = 4096;
inline constexpr std::size_t RECORDING_CAPACITY = 16384;

// Recording modes: the tags of the three Record messages.
inline constexpr u8 RECORD_WHOLE = 0, RECORD_PUNCH = 1, RECORD_OFF = 2;

// The A-B loop of playback and takes.
struct Loop {
  bool present = false;
  u64 start = 0;
  u64 end = 0;
  bool operator==(const Loop&) const = default;
  // A loop that ends at or before its start is no loop.
  bool active() const { return present && end > start; }
  u64 length() const { return active() ? end - start : 0; }
};

// Control messages, GUI thread to player. The variant index is the message's tag (0-19).
namespace to_player {
// Tags 0 and 1: starts a recording of the whole song or of [punch_in, punch_out).
template <u8 Mode>
struct Record {
  u64 punch_in = 0;
  u64 punch_out = 0;
  u16 armed = 0;  // bit n = track n
  u8 replace = 0;
  u8 right_track = 0;
  u8 left_track = 0;
  u8 count_in_bars = 0;
};
using RecordWhole = Record<RECORD_WHOLE>;
using RecordPunch = Record<RECORD_PUNCH>;
// Tag 2: ends recording and playback, as Stop.
struct RecordStop {};
struct Load {
  std::unique_ptr<SongData> data;
};
struct Update {
  std::unique_ptr<SongData> data;
};
struct Play {};
struct Stop {};
struct Locate {
  u64 tick = 0;
};
struct SetLoop {
  u64 present = 0;
  u64 start = 0;
  u64 end = 0;
};
struct TempoFactor {
  double factor = 1.0;
};
struct Route {
  u8 routed = 1;
  u8 slot = 0;  // strip 0-15 or MIDI_OUT_PORT
  u8 channel = 0;
  u8 track = 0;
};
struct Mutes {
  u16 mask = 0;
};
struct Send {
  u8 track = 0;
  u8 status = 0;
  u8 data1 = 0;
  u8 data2 = 0;
};
struct Transpose {
  u16 drum_mask = 0x0200;
  i8 semitones = 0;
};
struct StyleWithSong {
  u8 on = 1;
};
// Tag 15: no message uses it.
struct Unassigned {};
struct Metronome {
  u8 enabled = 0;
  u8 track = 0;  // the track whose route plays the clicks
  u8 accent_key = 0;
  u8 key = 0;
  u8 velocity = 0;
  u8 during_recording = 0;
};
struct StepMode {
  u8 on = 0;
};
// A MIDI trigger of a step action.
struct StepTrigger {
  static constexpr u8 CONTROLLER = 0, NOTE = 1, PROGRAM = 2, NONE = 255;
  u8 kind = NONE;
  u8 channel = 0;
  u8 number = 0;
  bool operator==(const StepTrigger&) const = default;
};
// Rest, tie and back, in this order.
struct StepTriggers {
  std::array<StepTrigger, 3> triggers{};
};
struct LearnTrigger {
  u8 slot = 255;  // 0-2; 255 cancels
};
}  // namespace to_player

using ToPlayer =
    std::variant<to_player::RecordWhole, to_player::RecordPunch, to_player::RecordStop, to_player::Load,
                 to_player::Update, to_player::Play, to_player::Stop, to_player::Locate, to_player::SetLoop,
                 to_player::TempoFactor, to_player::Route, to_player::Mutes, to_player::Send, to_player::Transpose,
                 to_player::StyleWithSong, to_player::Unassigned, to_player::Metronome, to_player::StepMode,
                 to_player::StepTriggers, to_player::LearnTrigger>;
static_assert(std::variant_size_v<ToPlayer> == 20);
static_assert(sizeof(ToPlayer) == 32);

// Recording messages, player to GUI thread. The variant index is the message's tag (0-8); a take is made of tags 0-4
// and 8. Ticks are absolute song ticks after any loop wrap; the pass counts the loop wraps of the running take.
namespace rec {
struct TakeStart {
  u64 tick = 0;
  bool operator==(const TakeStart&) const = default;
};
// Who played a recorded message: the player at the keyboard, or the band's style.
inline constexpr u8 PLAYER = 0, BAND = 1;
template <u8 By>
struct Played {
  static constexpr u8 BY = By;
  u8 track = 0;
  u8 status = 0;  // the type only: channel nibble 0
  u8 data1 = 0;
  u8 data2 = 0;
  u32 pass = 0;
  u64 tick = 0;
  bool operator==(const Played&) const = default;
};
// Tag 1: played at the keyboard.
using Midi = Played<PLAYER>;
// Tag 8: played by the style, as the band recorded it on its part's track.
using BandMidi = Played<BAND>;
struct Section {
  u16 index = 0;
  u32 pass = 0;
  u64 tick = 0;
  bool operator==(const Section&) const = default;
};
struct Chord {
  u32 pass = 0;
  u32 chord = 0;  // byte 0 bass, 1 type, 2 root, byte 3 = 1 when a chord is present
  u64 tick = 0;
  bool operator==(const Chord&) const = default;
};
struct TakeEnd {
  u32 pass = 0;
  u64 tick = 0;
  bool operator==(const TakeEnd&) const = default;
};
struct StepKey {
  u8 status = 0;
  u8 data1 = 0;
  u8 data2 = 0;
  bool operator==(const StepKey&) const = default;

  // Every note was released (PANIC, a lost input): All Notes Off, after which no key counts as held.
  static constexpr StepKey release_all() { return {0xB0, 123, 0}; }
  bool releases_all() const { return (status & 0xF0) == 0xB0 && data1 == 123; }
};
struct StepAction {
  static constexpr u8 REST = 0, TIE = 1, BACK = 2;
  u8 action = REST;
  bool operator==(const StepAction&) const = default;
};
struct TriggerLearned {
  u8 slot = 0;
  u8 kind = 0;
  u8 channel = 0;
  u8 number = 0;
  bool operator==(const TriggerLearned&) const = default;
};
}  // namespace rec

using RecMsg = std::variant<rec::TakeStart, rec::Midi, rec::Section, rec::Chord, rec::TakeEnd, rec::StepKey,
                            rec::StepAction, rec::TriggerLearned, rec::BandMidi>;
static_assert(std::variant_size_v<RecMsg> == 9);
static_assert(sizeof(RecMsg) == 24);

// Written by the audio thread after every block, read by the GUI. Relaxed atomics: a reader may see fields of
// two different blocks. Sent and lost are counters; lost also rises on the GUI side when a command is refused.
struct SongStatus {
  static constexpr u32 NOT_LEARNING = 0xFFFFFFFF;

  std::atomic<u64> position{0};  // ticks
  std::atomic<double> tempo{120.0};  // beats per minute, with the tempo factor
  std::atomic<u64> sent{0};
  std::atomic<u64> lost{0};
  std::atomic<u32> count_in_beats{0};
  std::atomic<u32> pass{0};
  std::atomic<u32> learning{NOT_LEARNING};
  std::atomic<u16> activity{0};  // bit n: track n sounds
  std::atomic<bool> playing{false};
  std::atomic<bool> recording{false};
};

using CommandRing = common::Ring<ToPlayer>;
using ReturnRing = common::Ring<std::unique_ptr<SongData>>;
using RecordingRing = common::Ring<RecMsg>;

// Whether a recording message belongs to a take (TakeStart, Midi, Section, Chord, TakeEnd, BandMidi).
constexpr bool is_take_message(const RecMsg& message) { return message.index() <= 4 || message.index() == 8; }

// The four rings and the status block, made together; both halves hold them.
struct SongRings {
  std::shared_ptr<CommandRing> commands = std::make_shared<CommandRing>(COMMAND_CAPACITY);
  std::shared_ptr<ReturnRing> returned = std::make_shared<ReturnRing>(RETURN_CAPACITY);
  std::shared_ptr<engine::queue::MidiRing> midi_out = std::make_shared<engine::queue::MidiRing>(MIDI_OUT_CAPACITY);
  std::shared_ptr<RecordingRing> recording = std::make_shared<RecordingRing>(RECORDING_CAPACITY);
  std::shared_ptr<SongStatus> status = std::make_shared<SongStatus>();
};

}  // namespace song_engine
