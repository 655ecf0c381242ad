#pragma once
// The style player in two halves. `Player` runs inside the audio callback (held by the band, or by the
// offline accompaniment renderer); `StyleControl` stays on the GUI thread. They meet only in three SPSC
// rings of fixed-size records and one status block, so the audio thread never waits, allocates or frees:
// style data arrives by pointer in a control message and leaves through the reply ring.
//
//   auto [control, player] = style_engine::player();
//   control.send(to_player::SetData{std::make_unique<StyleData>(StyleData::from_style_with(style, routing))});
//   control.send(to_player::Start{});
//   player.render_inner(frames, rate, sink);      // audio thread, once per block
//   control.collect_garbage();                    // GUI thread, once per frame

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "common/controller_presses.h"
#include "common/function_ref.h"
#include "common/midi_event.h"
#include "common/passed_presses.h"
#include "common/ring.h"
#include "engine/queue.h"
#include "style-engine/chord.h"
#include "style-engine/learn.h"
#include "style-engine/style_data.h"

namespace style_engine {

using i8 = std::int8_t;
using i32 = std::int32_t;
using u32 = std::uint32_t;

// The port code of the external MIDI output; ports 0-15 are the engine's strips (mixer slots 1-16).
inline constexpr u8 EXTERNAL_PORT = 254;

// The outputs a part or the keyboard can reach, as places 0-16: strips 0-15, then the external output.
inline constexpr std::size_t OUTPUT_PLACES = 17;
// The place of an output port; none for any other port.
constexpr std::optional<std::size_t> output_place(u8 port) {
  if (port < 16) return port;
  if (port == EXTERNAL_PORT) return OUTPUT_PLACES - 1;
  return std::nullopt;
}

inline constexpr std::size_t CONTROL_CAPACITY = 256;
inline constexpr std::size_t REPLY_CAPACITY = 4096;
inline constexpr std::size_t EXTERNAL_CAPACITY = 4096;

// Control messages, GUI to player. The variant index is the message's tag (0-18). A part is named by its
// part channel 8-15 or its index 0-7, as each message says; MIDI channels are 0-15.
namespace to_player {
struct SetData {
  std::unique_ptr<StyleData> data;
};
struct Start {};
struct Stop {};
struct SelectSection {
  u64 pattern = 0;
};
struct Tempo {
  double bpm = 120.0;
};
struct PartOutput {
  u8 part_channel = 8;
  u8 enabled = 1;  // bit 0
  u8 port = 0;     // strip 0-15 or EXTERNAL_PORT
  u8 channel = 0;
};
struct Act {
  learn::Action action;
};
struct InputSettings {
  u8 acmp = 1;
  u8 chord_memory = 1;
  u8 auto_fill = 1;
  u8 fingering = 0;
  u8 split = 54;
  // The player's own ACMP switches (AcmpSwitch::count) the sender had taken into `acmp`. While the player has made
  // more, `acmp` is older than the player's state and is not taken; the rest is.
  u32 acmp_switches = 0;
};
struct TriggerTable {
  std::array<learn::Trigger, learn::SLOTS> triggers{};  // in TRIGGER_SLOTS order
};
struct Learn {
  learn::Action action;  // kind 255 ends learning
};
struct UpdateData {
  std::unique_ptr<StyleData> data;
};
struct Record {
  static constexpr u8 KEEP = 0, SILENCE = 1, OFF = 2;
  u8 mode = OFF;
  u8 part_channel = 8;
};
struct Metronome {
  u8 on = 0;
  u8 part_channel = 15;
  u8 accent_key = 0;
  u8 key = 0;
  u8 velocity = 0;
};
struct PartMessage {
  u8 part = 0;  // 0-7
  u8 status = 0;  // its channel bits are replaced
  u8 data1 = 0;
  u8 data2 = 0;
};
struct Audition {
  u8 part = 0;  // 0-7
  u8 key = 0;
  u8 velocity = 0;
  PartVoice voice;  // sent first when present
  u32 length = 0;   // samples
};
struct Thru {
  u8 on = 0;
  u8 channel = 0;
};
struct RightHandPart {
  u8 on = 0;
  u8 part_channel = 8;
};
struct PartMutes {
  u8 mask = 0;  // bit p = part p muted
};
struct Transpose {
  i8 semitones = 0;
};
}  // namespace to_player

using ToPlayer = std::variant<to_player::SetData, to_player::Start, to_player::Stop, to_player::SelectSection,
                              to_player::Tempo, to_player::PartOutput, to_player::Act, to_player::InputSettings,
                              to_player::TriggerTable, to_player::Learn, to_player::UpdateData, to_player::Record,
                              to_player::Metronome, to_player::PartMessage, to_player::Audition, to_player::Thru,
                              to_player::RightHandPart, to_player::PartMutes, to_player::Transpose>;
static_assert(sizeof(ToPlayer) <= 64);

// A note played into the recorded part: tick within the current pattern, recording pass, key, velocity
// (0 = release).
struct RecordedNote {
  u64 tick = 0;
  u32 pass = 0;
  u8 key = 0;
  u8 velocity = 0;
  bool operator==(const RecordedNote&) const = default;
};

// An ACMP switch the player made by an action of its own (a learned trigger): the state it switched to, and how
// many such switches it has made.
struct AcmpSwitch {
  bool on = true;
  u32 count = 0;
  bool operator==(const AcmpSwitch&) const = default;
};

// A reply, player to GUI: tag 0 returns style data, 1 reports a learned trigger, 2 a recorded note, 3 an ACMP switch.
struct FromPlayer {
  static constexpr u8 RETURNED_DATA = 0, LEARNED_TRIGGER = 1, RECORDED_NOTE = 2, ACMP_SWITCHED = 3;

  u8 tag = RETURNED_DATA;
  learn::Action action;    // tag 1
  learn::Trigger trigger;  // tag 1
  RecordedNote note;       // tag 2
  AcmpSwitch acmp;         // tag 3
  std::unique_ptr<StyleData> data;  // tag 0

  static FromPlayer returned(std::unique_ptr<StyleData> data);
  static FromPlayer learned(learn::Action action, learn::Trigger trigger);
  static FromPlayer recorded(RecordedNote note);
  static FromPlayer acmp_switched(AcmpSwitch acmp);
};

// Written by the audio thread after every render, read by the GUI. Relaxed atomics: a reader may see
// fields of two different renders.
struct StyleStatus {
  std::atomic<u64> position{0};  // ticks in the current pattern
  std::atomic<u64> emitted{0};   // MIDI messages emitted
  std::atomic<u64> dropped{0};   // messages lost on full rings and queues
  std::atomic<u32> section{0};
  std::atomic<i32> pending{-1};
  std::atomic<u32> chord{0};  // 0 none, else 0x1000000 | root << 16 | type << 8 | bass
  std::atomic<u32> variation{0};
  std::atomic<i32> armed_intro{-1};
  std::atomic<i32> learning_slot{-1};
  std::atomic<u32> pass{0};
  std::atomic<bool> playing{false};
  std::atomic<bool> accompaniment{false};
  std::atomic<bool> sync_start{false};
  std::atomic<bool> recording{false};
};

// The external MIDI output: records for the MIDI output thread, stamped on the engine clock.
using ExternalRing = engine::queue::MidiRing;

// Both ends of the three rings and the status block.
struct PlayerRings {
  std::shared_ptr<common::Ring<ToPlayer>> control = std::make_shared<common::Ring<ToPlayer>>(CONTROL_CAPACITY);
  std::shared_ptr<common::Ring<FromPlayer>> replies = std::make_shared<common::Ring<FromPlayer>>(REPLY_CAPACITY);
  std::shared_ptr<ExternalRing> external = std::make_shared<ExternalRing>(EXTERNAL_CAPACITY);
  std::shared_ptr<StyleStatus> status = std::make_shared<StyleStatus>();
};

// The GUI-side handle.
class StyleControl {
 public:
  explicit StyleControl(const PlayerRings& rings);

  // Queues one message, never blocks. A full ring drops it (style data it carries is released here),
  // counts it in the status block and returns false.
  bool send(ToPlayer message);
  // Drains the replies: frees returned style data, collects learned bindings, recorded notes and the latest ACMP
  // switch. A record of an unknown tag ends this call's draining.
  void collect_garbage();
  // Plays one note on the part (channel 8-15), after the voice when its bit 0 is set: bank MSB in bits
  // 8-15, LSB in 16-23, program in 24-31. The length is in samples of the audio device.
  bool audition(u8 part_channel, u32 voice, u8 key, u8 velocity, u32 length);

  // The consumer end of the external MIDI ring for the MIDI output thread; only the first call gets it.
  std::optional<engine::queue::MidiReceiver> take_external();

  const StyleStatus& status() const { return *status_; }

  std::vector<std::pair<learn::Action, learn::Trigger>> learned;
  std::vector<RecordedNote> recorded;
  // The player's latest ACMP switch of its own, until the caller takes it.
  std::optional<AcmpSwitch> acmp_switched;

 private:
  std::shared_ptr<common::Ring<ToPlayer>> control_;
  std::shared_ptr<common::Ring<FromPlayer>> replies_;
  std::shared_ptr<StyleStatus> status_;
  std::optional<engine::queue::MidiReceiver> external_;
};

// Sees every message the player emits, before it is delivered: the part (0-7) that played it, none for a release
// of the keyboard's that reaches a place of its own, then the port, the event, and the exact time it is due in the
// block, in samples (the event's offset is the sample it sounds on, at or before that time).
using Tap = common::FunctionRef<void(std::optional<u8>, std::size_t, engine::event::BlockEvent, double)>;

// Where a part plays: a strip 0-15 or EXTERNAL_PORT, and a MIDI channel.
struct PartOutputState {
  bool enabled = true;
  u8 port = 0;
  u8 channel = 0;
  bool operator==(const PartOutputState&) const = default;
};

// The audio-thread half. Fixed-size tables only: it never allocates, frees, locks or waits.
class Player {
 public:
  explicit Player(const PlayerRings& rings);
  Player(Player&&) noexcept = default;
  Player& operator=(Player&&) noexcept = default;
  ~Player();

  // One audio block: control messages, queued actions, the band's requests, right-hand input, auditions,
  // chord changes, then the pattern in time. A rate of 0 or less keeps the stored rate and advances nothing.
  // The tap, when given, sees every message before it is delivered, with the part that played it.
  void render_inner(std::size_t frames, double sample_rate, engine::event::EventSink sink,
                    std::optional<Tap> tap = std::nullopt);

  // A live MIDI message: triggers, learning, the chord zone, the right-hand or record part, thru.
  // True when the player consumed it.
  bool midi_in(u8 status, u8 data1, u8 data2);
  // The same for a packed message; one it leaves to the engine's router is left in `message` as the router is to
  // get it: the wheel's exact centre where the router is only a place the keys left.
  bool midi_in(std::uint32_t& message);
  // Whether midi_in would take the message as a trigger (or a learned one).
  bool is_trigger(u8 status, u8 data1, u8 data2) const;
  // A live message taken before it reached midi_in (by step entry's triggers): its controller value is followed
  // all the same, so that a trigger's press is told from the rest of one.
  void follow_taken(u8 status, u8 data1, u8 data2);
  // Every note was released: each held input key is let go along the path its note-on took, as its note-off would
  // be. The chord zone empties (without chord memory the chord clears), and thru and part notes get their note-offs.
  // With `centre_wheels` (a lost input) the wheel's centre then reaches every part output and thru channel the
  // keyboard bent it at; where it went to the router, the router centres it.
  void release_keys(bool centre_wheels = false);

  // Set by the band between renders on the audio thread.
  std::optional<double> tempo_override;  // replaces the tempo while present
  bool band_start = false;               // start at the next render when stopped
  bool band_stop = false;                // stop at the next render when playing
  u32 input_offset = 0;                  // sample offset of the message midi_in is handling

  bool playing() const { return playing_; }
  std::size_t current_pattern() const { return current_; }
  // Where the current pattern began in the last render, in samples from the block's start; none when it began
  // before that block.
  std::optional<double> pattern_began() const { return began_; }
  // The chord the accompaniment follows, when one is known.
  std::optional<chord::Chord> chord() const;
  // A chord change that the next render applies (the offline renderer sets its chords this way).
  void set_chord(chord::Chord chord);
  const std::array<PartOutputState, 8>& part_outputs() const { return outputs_; }
  // Whether the input key is held in the chord zone.
  bool in_chord_zone(u8 key) const { return zone_of_[key & 0x7F] != 0; }
  // Whether a note-on of this input key would go to the chord zone.
  bool takes_for_chord(u8 key) const;
  bool acmp() const { return acmp_; }
  u8 split_key() const { return split_; }
  i8 transpose() const { return transpose_; }
  // The right-hand part's channel 8-15 while it is on.
  std::optional<u8> right_hand_part() const;
  u8 record_mode() const { return record_mode_; }
  u8 record_part() const { return record_part_; }
  const StyleData* data() const { return data_.get(); }

 private:
  struct Dest {
    bool set = false;
    u8 port = 0;
    u8 channel = 0;
    std::optional<u8> part = std::nullopt;  // the part whose output this is; none for a place the keyboard reached
  };
  struct SourceNote {
    bool active = false;
    u8 key = 0;  // sounding key
    u8 part = 0;
    u8 velocity = 0;
  };
  struct PartKey {
    Dest dest;
    u8 count = 0;  // source notes holding the key, saturating at 255
  };
  struct Queued {
    Dest dest;
    u8 status = 0;  // kind; the channel comes from the destination
    u8 data1 = 0;
    u8 data2 = 0;
  };
  struct AuditionSlot {
    Dest dest;
    u8 key = 0;
    u64 remaining = 0;
  };
  enum class ChordChange : u8 { None, Cleared, New };

  static constexpr std::size_t ACTION_QUEUE = 16;
  static constexpr std::size_t RIGHT_HAND_QUEUE = 64;
  static constexpr std::size_t AUDITION_SLOTS = 8;
  static constexpr std::size_t MAX_SEGMENTS = 64;
  static constexpr u8 NOT_LEARNING = 255;

  // The places the keyboard reaches, as outputs of its trails: strips 0-15, the external output, and the engine's
  // router (what midi_in leaves unconsumed), which has no channel of its own: the message keeps its own.
  static constexpr std::size_t EXTERNAL_PLACE = OUTPUT_PLACES - 1, ROUTER_PLACE = OUTPUT_PLACES;
  using InputTrail = engine::event::ControlTrail<ROUTER_PLACE + 1>;
  // The releases kept for one place (a strip's or the external output's channel) while the queue was full: the
  // note-offs, and the pedals' lifts, the centre and the all-off controllers, each at its last value.
  struct Kept {
    std::bitset<128> note_offs;
    engine::event::ChannelRelease rest;
  };

  // Rendering (render.cpp).
  void apply(ToPlayer& message);
  void take_data(std::unique_ptr<StyleData> data);
  void update_data(std::unique_ptr<StyleData> data);
  void playback(std::size_t frames);
  bool next(double at);
  void from_top(std::size_t pattern, double at);
  void click(double tick, double at);
  void end_click(double at);
  void play(double at, const PatternEvent& event, const Pattern& pattern);
  void start_voice(u8 source, u8 pattern_key, u8 velocity, u8 key, u8 part, double at);
  void stop_voice(u8 source, u8 pattern_key, double at);
  void release_all(double at);
  void send_voices(std::size_t pattern, double at);
  void start();
  void stop(double at);
  void act(learn::Action action);
  void rechord();
  void release_muted(u8 newly_muted);
  void release_all_controls(double at);
  void release_controls(u8 part, double at, bool sustain_anyway = false);
  bool admits(const transform::ChannelRule& rule) const;
  std::optional<std::size_t> home_main() const;
  std::optional<std::size_t> first_main() const;
  bool present(std::size_t pattern) const;
  // Times in the block are exact, in samples from its start; an event sounds on the sample at or before its time.
  void emit(Dest dest, double at, u8 kind, u8 data1, u8 data2);
  void reply(FromPlayer message);
  void publish();

  // MIDI input (midi_input.cpp).
  void learn_trigger(u8 trigger_kind, u8 channel, u8 number);
  void fire_trigger(std::size_t slot, u8 kind, u8 data2, bool pressed);
  void queue_action(learn::Action action);
  bool play_control(u8 status, u8 data1, u8 data2, std::uint32_t& message);
  void reach(std::size_t place, u8 channel, u8 kind, u8 data1, u8 data2);
  void queue_right_hand(Dest dest, u8 kind, u8 data1, u8 data2);
  bool keep(Dest dest, u8 kind, u8 data1, u8 data2);
  void emit_kept_releases();
  static Dest dest_of(std::size_t place, u8 channel);
  bool chord_key_on(u8 key);
  bool release_key(u8 key);
  bool thru(u8 kind, u8 data1, u8 data2);
  void push_external(u8 status, u8 data1, u8 data2);
  std::optional<u8> target_part() const;
  Dest part_dest(u8 part) const;
  void push_rec(u8 key, u8 velocity);

  // Rings and status.
  std::shared_ptr<common::Ring<ToPlayer>> control_;
  std::shared_ptr<common::Ring<FromPlayer>> replies_;
  std::shared_ptr<ExternalRing> external_;
  std::shared_ptr<StyleStatus> status_;
  u64 emitted_ = 0;  // not yet added to the status block
  u64 dropped_ = 0;

  // The block being rendered.
  const engine::event::EventSink* sink_ = nullptr;
  const Tap* tap_ = nullptr;
  u64 block_start_us_ = 0;
  engine::queue::OutputStamps stamps_;  // of the external records
  std::size_t frames_ = 0;

  // Style and position.
  std::unique_ptr<StyleData> data_;
  SectionMap sections_;
  std::size_t current_ = 0;
  std::optional<double> began_;  // where current_ began in the block being rendered
  std::optional<std::size_t> pending_;
  double position_ = 0.0;
  std::size_t cursor_ = 0;
  double tempo_ = 120.0;
  double rate_ = 48000.0;
  double ticks_per_sample_ = 0.0;
  u8 variation_ = 0;
  std::optional<u8> armed_intro_;
  bool playing_ = false;
  bool start_request_ = false;
  bool sync_armed_ = false;

  // What sounds.
  std::array<PartOutputState, 8> outputs_{};
  std::array<std::array<SourceNote, 128>, 16> sources_{};
  std::array<std::array<PartKey, 128>, 8> keys_{};
  std::array<engine::event::HeldControls, 8> controls_{};  // per part, the pattern's pedals and bent wheel
  std::array<PartVoice, 8> last_voices_{};
  std::array<AuditionSlot, AUDITION_SLOTS> auditions_{};
  u8 mutes_ = 0;
  bool click_sounding_ = false;
  Dest click_dest_;
  u8 click_key_ = 0;
  to_player::Metronome metronome_;

  // Chord.
  bool chord_known_ = false;
  chord::Chord chord_;
  ChordChange change_ = ChordChange::None;
  chord::Chord changed_to_;
  bool chord_dirty_ = false;

  // Settings.
  bool acmp_ = true;
  u32 acmp_switches_ = 0;  // the ACMP switches of the player's own actions, each reported
  bool chord_memory_ = true;
  bool auto_fill_ = true;
  u8 fingering_ = chord::MULTI_FINGER;
  u8 split_ = 54;
  i8 transpose_ = 0;
  u8 record_mode_ = to_player::Record::OFF;
  u8 record_part_ = 8;
  u32 pass_ = 0;
  bool thru_on_ = false;
  u8 thru_channel_ = 0;
  bool right_hand_on_ = false;
  u8 right_hand_part_ = 8;

  // Actions and triggers.
  std::array<learn::Action, ACTION_QUEUE> actions_{};
  std::size_t action_count_ = 0;
  std::array<learn::Trigger, learn::SLOTS> triggers_{};
  learn::Action learning_{NOT_LEARNING, 0};

  // Live input: the chord zone (a count per zone key), what each input key set, and where it went.
  chord::ChordZone zone_;
  std::size_t zone_count_ = 0;
  std::array<u8, 128> zone_of_{};   // zone key + 1, 0 = none
  std::array<u8, 128> thru_of_{};   // thru channel + 1, 0 = none
  std::array<Dest, 128> key_dest_{};
  std::array<Queued, RIGHT_HAND_QUEUE> right_hand_{};
  std::size_t right_hand_count_ = 0;
  // Releases that did not fit in the right-hand queue, by place: emitted after it.
  std::array<std::array<Kept, 16>, OUTPUT_PLACES> kept_{};
  bool any_kept_ = false;
  // Per input channel, where its pedals and wheel went; the presses that went past the triggers; and whether each
  // controller is down, for telling its presses.
  std::array<InputTrail, 16> trails_{};
  engine::event::PassedPresses passed_;
  engine::event::ControllerPresses presses_;
};

// Makes the pair over fresh rings: 120 BPM, 48000 Hz, part p on strip 0 with MIDI channel 8 + p, ACMP,
// chord memory and auto fill on, split 54, no trigger bound.
std::pair<StyleControl, Player> player();

}  // namespace style_engine
