// The two halves of the style player: messages, replies, the status block, auditions, and messages out of range.

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "style-engine/player.h"
#include "style-engine/tests/generated.h"
#include "style-engine/tests/harness.h"

namespace style_engine {
namespace {

using namespace testing;

constexpr std::size_t SMALL = 4096;  // events kept per strip

// One Main A of 100 bars: playing never loops within a test.
std::unique_ptr<StyleData> long_main(std::optional<std::uint32_t> micros = std::nullopt) {
  GenStyle g;
  g.sections = {beats("Main A", 100)};
  g.micros_per_quarter = micros;
  return prepared(generate(g));
}

// Nothing renders while the ring is being filled, so no message is taken out and the 257th finds
// it full. The refusal shows twice: send returns false and the dropped counter goes up.
TEST(StyleControl, FullControlRingRefusesAndCounts) {
  auto [control, player] = style_engine::player();
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(control.send(to_player::Tempo{100.0})) << i;
  EXPECT_FALSE(control.send(to_player::SetData{long_main()}));
  EXPECT_EQ(control.status().dropped.load(), 1u);
  // The refused data went with the message: the player never sees it and nothing comes back.
  auto sink = [](std::size_t, engine::event::BlockEvent) {};
  // One block drains the 256 tempo messages, which is why the Start below is accepted again.
  player.render_inner(256, 48000.0, sink);
  EXPECT_EQ(player.data(), nullptr);
  EXPECT_TRUE(control.send(to_player::Start{}));
  control.collect_garbage();
  EXPECT_TRUE(control.learned.empty());
  EXPECT_TRUE(control.recorded.empty());
}

TEST(StyleControl, TempoIsClampedAndNotANumberIgnored) {
  // With blocks of 1000 frames, 48000 frames are exactly 48 blocks, so each measurement covers one
  // whole second.
  Harness h(1000, SMALL);
  h.control.send(to_player::SetData{long_main()});
  // Sends a tempo and returns the ticks played in the next second. The position must not jump back
  // in between, since the subtraction is unsigned; the 100-bar pattern keeps it rising.
  const auto ticks_in_a_second = [&](double bpm) {
    h.control.send(to_player::Tempo{bpm});
    const u64 before = h.control.status().position.load();
    h.frames(48000);
    return double(h.control.status().position.load() - before);
  };
  h.control.send(to_player::Start{});
  // The lower limit is 20 BPM, which at 480 ticks per quarter is 20 * 480 / 60 = 160 ticks a
  // second. The upper limit of 400 gives 3200.
  EXPECT_NEAR(ticks_in_a_second(10.0), 20.0 * 480 / 60, 1.0);
  EXPECT_NEAR(ticks_in_a_second(500.0), 400.0 * 480 / 60, 1.0);
  // The order of these calls matters: the 400 BPM expected here is what the 500 BPM request left
  // behind.
  EXPECT_NEAR(ticks_in_a_second(std::numeric_limits<double>::quiet_NaN()), 400.0 * 480 / 60, 1.0);
  EXPECT_NEAR(ticks_in_a_second(std::numeric_limits<double>::infinity()), 400.0 * 480 / 60, 1.0);
  // A tempo within the limits is taken unchanged, 780 ticks a second, so the values before it have
  // not left the player stuck.
  EXPECT_NEAR(ticks_in_a_second(97.5), 97.5 * 480 / 60, 1.0);
}

// One microsecond per quarter is 60,000,000 BPM. The limit applies to playing only, while the data
// keeps the style's own value.
TEST(StyleControl, AStyleTempoOfOneMicrosecondPerQuarterPlaysAt400) {
  Harness h(256, SMALL);
  h.control.send(to_player::SetData{long_main(1)});
  h.control.send(to_player::Start{});
  h.frames(48000);
  // The expected position uses the frames really rendered, because 48000 is not a multiple of the
  // 256-frame block.
  EXPECT_NEAR(double(h.control.status().position.load()), double(h.frame()) * 400.0 * 480 / 60 / 48000, 1.0);
  ASSERT_NE(h.player().data(), nullptr);
  EXPECT_DOUBLE_EQ(h.player().data()->tempo_bpm, 60000000.0);  // kept for display
}

TEST(StyleControl, AuditionPlaysTheNoteAndEndsItAfterItsLength) {
  // The sizes place the note ends differently: 100 frames after the start is in the second block
  // of 64 but in the first of 256, and 700 falls inside a single block of 1000.
  for (const std::size_t buffer : {64u, 256u, 1000u}) {
    SCOPED_TRACE(buffer);
    Harness h(buffer, SMALL);
    h.frames(3 * buffer);  // an audition needs no style data
    const std::size_t start = h.frame();
    // A voice word of 0 selects no voice, so this audition sends its note without bank or program
    // messages.
    EXPECT_TRUE(h.control.audition(10, 0, 60, 100, 700));
    // MSB 1, LSB 2, program 3 (bits of 0xFF are masked to 7 bits).
    EXPECT_TRUE(h.control.audition(11, 1 | 0x81u << 8 | 2u << 16 | 3u << 24, 62, 1, 100));
    h.frames(2000);
    const auto heard = h.heard_from(0, start);
    // Seven messages: one note-on for the first audition, two bank selects, a program change and a
    // note-on for the second, then both note-offs, the shorter note's first.
    ASSERT_EQ(heard.size(), 7u);
    EXPECT_EQ(heard[0].frame, start);
    EXPECT_EQ(heard[0].event.status, 0x9A);
    EXPECT_EQ(heard[0].event.data1, 60);
    // The second voice word has bit 0 set, so its voice goes out before its note, with the banks
    // ahead of the program change that puts them into effect. The 0x81 in bits 8 to 15 arrives as
    // 1.
    EXPECT_EQ(heard[1].event.status, 0xBB);
    EXPECT_EQ(heard[1].event.data1, 0);
    EXPECT_EQ(heard[1].event.data2, 1);
    EXPECT_EQ(heard[2].event.status, 0xBB);
    EXPECT_EQ(heard[2].event.data1, 32);
    EXPECT_EQ(heard[2].event.data2, 2);
    EXPECT_EQ(heard[3].event.status, 0xCB);
    EXPECT_EQ(heard[3].event.data1, 3);
    EXPECT_EQ(heard[4].event.status, 0x9B);
    EXPECT_EQ(heard[4].event.data2, 1);  // velocity 1 stays 1
    EXPECT_EQ(heard[5].frame, start + 100);
    EXPECT_EQ(heard[5].event.status, 0x8B);
    EXPECT_EQ(heard[6].frame, start + 700);
    EXPECT_EQ(heard[6].event.status, 0x8A);
    EXPECT_EQ(heard[6].event.data1, 60);
  }
}

TEST(StyleControl, ANinthAuditionEndsAtOnce) {
  Harness h(256, SMALL);
  // Nine keys, 60 to 68, each long enough to outlast the first block, so eight are still sounding
  // when the ninth arrives.
  for (u8 key = 60; key < 69; ++key) h.control.audition(8, 0, key, 90, 10000);
  h.blocks(1);
  const auto heard = h.heard(0);
  ASSERT_EQ(heard.size(), 10u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(heard[i].note_on()) << i;
  EXPECT_TRUE(heard[8].note_on());
  EXPECT_EQ(heard[8].event.data1, 68);
  // With eight auditions running, the ninth cannot be held. Its note-off follows its note-on on
  // the same frame, so it does not hang.
  EXPECT_TRUE(heard[9].note_off());
  EXPECT_EQ(heard[9].event.data1, 68);
  EXPECT_EQ(heard[9].frame, 0u);
  // Runs past the eight remaining lengths, after which every note must have been released.
  h.frames(10000);
  EXPECT_FALSE(hanging(h.heard(0)));
}

TEST(StyleControl, AnUnknownReplyTagStopsOneCollectOnly) {
  // The rings are made by hand and no player is attached, so the test can push a reply that has an
  // unknown tag.
  PlayerRings rings;
  StyleControl control(rings);
  FromPlayer unknown;
  unknown.tag = 7;
  rings.replies->push(FromPlayer::learned(learn::Action::Fill(), {learn::Trigger::NOTE, 0, 36}));
  rings.replies->push(std::move(unknown));
  rings.replies->push(FromPlayer::recorded({10, 1, 60, 100}));
  control.collect_garbage();
  EXPECT_EQ(control.learned.size(), 1u);
  // The first collect delivers the learned trigger, meets the unknown reply and stops there,
  // leaving the recorded note in the ring.
  EXPECT_TRUE(control.recorded.empty());
  // The unknown reply was taken out, not left at the front; otherwise this second collect would
  // stop at it again and never reach the note.
  control.collect_garbage();
  ASSERT_EQ(control.recorded.size(), 1u);
  EXPECT_EQ(control.recorded[0], (RecordedNote{10, 1, 60, 100}));
}

// Every message goes to the tap first, with the part that played it; port 254 leaves through the external ring,
// stamped with the block's start on the engine clock plus its offset.
TEST(StyleControl, TheTapSeesEveryMessageBeforeItIsDelivered) {
  // The clock is not passed to the player, yet the player's stamps follow it: time stands at
  // 5,000,000 microseconds for the whole block.
  engine::clock::ManualClock clock(5'000'000);
  GenStyle g;
  // At 120 BPM and 480 ticks per quarter a tick is 50 frames, so the last event, tick 720, falls
  // on frame 36000. One block of 48000 frames holds all four events and ends before the pattern
  // repeats.
  g.sections = {{"Main A", 1920, {{0, 0x98, 36, 100}, {240, 0x99, 60, 90}, {480, 0x88, 36, 0}, {720, 0x89, 60, 0}}}};
  auto [control, player] = style_engine::player();
  auto external = control.take_external();
  control.send(to_player::PartOutput{8, 1, 3, 9});
  // Part 1 goes to the external port on MIDI channel 2, so its note-on leaves as 0x92.
  control.send(to_player::PartOutput{9, 1, EXTERNAL_PORT, 2});
  control.send(to_player::SetData{prepared(generate(g))});
  control.send(to_player::Start{});
  struct Entry {
    bool tap;
    std::size_t port;
    engine::event::BlockEvent event;
    std::optional<u8> part;
  };
  // Sink and tap write to one log, so the order of the two calls for a message can be checked.
  std::vector<Entry> log;
  auto sink = [&](std::size_t port, engine::event::BlockEvent e) { log.push_back({false, port, e, {}}); };
  auto tap = [&](std::optional<u8> part, std::size_t port, engine::event::BlockEvent e, double) {
    log.push_back({true, port, e, part});
  };
  player.render_inner(48000, 48000.0, sink, tap);

  std::vector<engine::event::BlockEvent> tapped_external;
  std::size_t delivered = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (!log[i].tap) {
      ++delivered;
      ASSERT_GT(i, 0u);
      // A delivery must directly follow its own tap entry, with the same port and event; the
      // assertion above keeps the index from going below zero.
      EXPECT_TRUE(log[i - 1].tap);
      EXPECT_EQ(log[i - 1].port, log[i].port);
      EXPECT_EQ(log[i - 1].event, log[i].event);
    } else if (log[i].port == EXTERNAL_PORT) {
      // An external message appears in the log only as a tap entry, because it goes to the
      // external ring instead of the sink.
      EXPECT_EQ(log[i].part, std::optional<u8>(1));
      tapped_external.push_back(log[i].event);
    } else {
      EXPECT_EQ(log[i].part, std::optional<u8>(0));
      // Keeps the lookup of the next entry inside the log: a message for an internal port must be
      // followed by its delivery.
      ASSERT_LT(i + 1, log.size());
      EXPECT_FALSE(log[i + 1].tap);
    }
  }
  EXPECT_EQ(delivered, 2u);  // part 0's note and its release on strip 3
  ASSERT_EQ(tapped_external.size(), 2u);
  std::vector<engine::event::TimedMidi> sent;
  while (auto r = external->pop()) sent.push_back(*r);
  ASSERT_EQ(sent.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sent[i].message, (engine::event::MidiMessage{0, tapped_external[i].status, tapped_external[i].data1,
                                                           tapped_external[i].data2}));
    // The offset in frames is converted to microseconds and cut to a whole number. Frame 12000
    // gives 250,000.
    EXPECT_EQ(sent[i].time, 5'000'000 + std::uint64_t(double(tapped_external[i].offset) * 1e6 / 48000.0));
  }
  EXPECT_EQ(sent[0].message.status, 0x92);
  EXPECT_EQ(sent[0].time, 5'000'000u + 250'000u);  // tick 240 at 120 BPM and 480 per quarter
  // Each message counts once, external ones included. The log has four tap entries and two
  // deliveries, so emitted must be 6 - 2 = 4.
  EXPECT_EQ(control.status().emitted.load(), log.size() - delivered);
}

// The tap hears when each message is due, exactly: at a tempo whose ticks fall between samples, over blocks that cut
// the pattern anywhere and across its jump back to the top, each note's time is its tick's, and it sounds on the
// sample at or before that time.
TEST(StyleControl, TheTapSeesWhenEachMessageIsDueExactly) {
  GenStyle g;
  g.micros_per_quarter = 600001;
  g.sections = {{"Main A", 1920, {{0, 0x98, 36, 100}, {1, 0x88, 36, 0}, {333, 0x98, 38, 100}, {334, 0x88, 38, 0},
                                  {1919, 0x98, 40, 100}, {1920, 0x88, 40, 0}}}};
  // This comes to 60.0001 samples per tick. Rounding it to 60 would put tick 5759 off by about
  // 0.58 samples, far beyond the tolerance below.
  const double samples_per_tick = 600001e-6 * 48000.0 / 480.0;
  for (const std::size_t frames : {256, 1000, 1024}) {
    SCOPED_TRACE(frames);
    auto [control, player] = style_engine::player();
    control.send(to_player::SetData{prepared(generate(g))});
    control.send(to_player::Start{});
    std::vector<double> due;  // the note-ons' times from the first block's start
    std::size_t block = 0;
    auto sink = [](std::size_t, engine::event::BlockEvent) {};
    auto tap = [&](std::optional<u8>, std::size_t, engine::event::BlockEvent e, double at) {
      if ((e.status & 0xF0) != 0x90) return;
      // The sample offset is the due time rounded down. The small addition covers a time that
      // floating-point error leaves just under a whole sample.
      EXPECT_EQ(e.offset, std::uint32_t(at + 0.000001)) << at;
      // The last block can run into a fourth pass, so notes due after three passes are left out.
      // Times are given from the block's start and made absolute here.
      if (double(block * frames) + at < 3 * 1920 * samples_per_tick - 1) due.push_back(double(block * frames) + at);
    };
    for (; double(block * frames) < 3 * 1920 * samples_per_tick; ++block)
      player.render_inner(frames, 48000.0, sink, tap);
    // Note-ons at 0, 333 and 1919 repeat in each pass, moved by 1920 ticks: 333 becomes 2253 and
    // then 4173.
    const std::vector<double> ticks = {0, 333, 1919, 1920, 2253, 3839, 3840, 4173, 5759};
    ASSERT_EQ(due.size(), ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(due[i], ticks[i] * samples_per_tick, 1e-6) << i;
  }
}

// A callback that comes early after a late one: the stop's note-off may not be stamped before its note-on.
TEST(StyleControl, ExternalStampsNeverGoBackwards) {
  engine::clock::ManualClock clock(1'000'000);
  GenStyle g;
  g.sections = {{"Main A", 1920, {{9, 0x98, 36, 100}, {960, 0x88, 36, 0}}}};
  auto [control, player] = style_engine::player();
  auto external = control.take_external();
  control.send(to_player::PartOutput{8, 1, EXTERNAL_PORT, 0});
  control.send(to_player::SetData{prepared(generate(g))});
  control.send(to_player::Start{});
  auto sink = [](std::size_t, engine::event::BlockEvent) {};
  player.render_inner(512, 48000.0, sink);  // the note-on at frame 450: 1009375
  // The first block lasts about 10,667 microseconds, but the clock has moved only 2,000. The stop
  // falls at the start of this block, so its plain stamp would be 1,002,000, earlier than the
  // note-on at 1,009,375.
  clock.set(1'002'000);
  control.send(to_player::Stop{});
  player.render_inner(512, 48000.0, sink);
  std::vector<engine::event::TimedMidi> sent;
  while (auto r = external->pop()) sent.push_back(*r);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].message.status, 0x90);
  EXPECT_EQ(sent[0].time, 1'009'375u);
  EXPECT_EQ(sent[1].message.status, 0x80);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].time, sent[i - 1].time) << i;
}

// The ring's reading end is moved out to the first caller; a second caller gets an empty optional,
// so there is one reader.
TEST(StyleControl, TheExternalRingIsTakenOnce) {
  auto [control, player] = style_engine::player();
  EXPECT_TRUE(control.take_external().has_value());
  EXPECT_FALSE(control.take_external().has_value());
}

// The status block is filled in by rendering, so its flags show the player's real state only after
// the first block.
TEST(StyleControl, InitialState) {
  Harness h(256, SMALL);
  EXPECT_FALSE(h.control.status().accompaniment.load());  // until the first render
  h.blocks(1);
  const StyleStatus& s = h.control.status();
  EXPECT_TRUE(s.accompaniment.load());
  EXPECT_FALSE(s.playing.load());
  EXPECT_EQ(s.pending.load(), -1);
  EXPECT_EQ(s.armed_intro.load(), -1);
  EXPECT_EQ(s.learning_slot.load(), -1);
  EXPECT_EQ(s.chord.load(), 0u);
  EXPECT_FALSE(s.recording.load());
  // By default each part is on, plays to strip 0 and keeps its own channel: part 0 on channel 8 up
  // to part 7 on channel 15.
  for (u8 p = 0; p < 8; ++p) EXPECT_EQ(h.player().part_outputs()[p], (PartOutputState{true, 0, u8(8 + p)}));
  EXPECT_EQ(h.player().split_key(), 54);
  EXPECT_FALSE(h.player().right_hand_part());
  EXPECT_EQ(h.player().record_mode(), to_player::Record::OFF);
}

// Messages whose fields are out of range change nothing: each case is sent to a fresh player, which is then
// asked to show what a valid message would have changed.
TEST(StyleControl, OutOfRangeMessagesChangeNothing) {
  struct Case {
    const char* name;
    ToPlayer message;
  };
  // The array is not const because each message is moved out when it is sent; a message can own
  // style data, which cannot be copied. The cases sit just outside the valid ranges: part channels
  // 8 to 15, parts 0 to 7, MIDI channels and action kinds.
  Case cases[] = {
      {"part output on channel 7", to_player::PartOutput{7, 1, 3, 0}},
      {"part output on channel 16", to_player::PartOutput{16, 1, 3, 0}},
      {"part output to MIDI channel 16", to_player::PartOutput{8, 1, 3, 16}},
      {"action kind 8", to_player::Act{{8, 0}}},
      {"learn action kind 8", to_player::Learn{{8, 0}}},
      {"record on part channel 7", to_player::Record{0, 7}},
      {"record on part channel 16", to_player::Record{1, 16}},
      {"part message to part 8", to_player::PartMessage{8, 0x90, 60, 100}},
      {"part message of kind 0xF0", to_player::PartMessage{0, 0xF0, 1, 2}},
      {"part message without a status", to_player::PartMessage{0, 0x40, 1, 2}},
      {"audition on part 8", to_player::Audition{8, 60, 100, {}, 100}},
      {"thru on MIDI channel 16", to_player::Thru{1, 16}},
      {"right-hand part on channel 7", to_player::RightHandPart{1, 7}},
      {"right-hand part on channel 16", to_player::RightHandPart{1, 16}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(256, SMALL);
    // Style data is loaded first so that an action taken by mistake would have something to start.
    h.control.send(to_player::SetData{long_main()});
    h.blocks(1);
    const auto outputs = h.player().part_outputs();
    h.control.send(std::move(c.message));
    h.blocks(2);
    // Covers the part messages and the audition: had one been accepted, some strip would have
    // received an event.
    EXPECT_EQ(h.count_all(), 0u);
    EXPECT_EQ(h.player().part_outputs(), outputs);
    EXPECT_FALSE(h.control.status().playing.load());
    EXPECT_EQ(h.control.status().learning_slot.load(), -1);
    EXPECT_FALSE(h.control.status().recording.load());
    EXPECT_FALSE(h.player().right_hand_part());
    // Thru stays off: a key above the split is not taken.
    EXPECT_FALSE(h.player().midi_in(0x90, 80, 100));
  }
}

TEST(StyleControl, SwitchingOffAppliesWhateverTheChannel) {
  Harness h(256, SMALL);
  h.control.send(to_player::Thru{1, 3});
  h.control.send(to_player::RightHandPart{1, 12});
  h.blocks(1);
  EXPECT_EQ(h.player().right_hand_part(), 12);
  // Channel 255 is invalid, but switching off does not use the channel. Refusing the message would
  // leave the part on.
  h.control.send(to_player::RightHandPart{0, 255});
  h.blocks(1);
  EXPECT_FALSE(h.player().right_hand_part());
  EXPECT_TRUE(h.player().midi_in(0x90, 80, 100));  // thru
  h.control.send(to_player::Thru{0, 255});
  h.blocks(1);
  // The note-off must be taken even though thru is now off, or the note started above would hang.
  // Only new keys, such as 81 below, are refused.
  EXPECT_TRUE(h.player().midi_in(0x80, 80, 0));  // the key that went thru still finds its way
  EXPECT_FALSE(h.player().midi_in(0x90, 81, 100));
}

TEST(StyleControl, EmittedDataBytesAreMasked) {
  Harness h(256, SMALL);
  // The part decides the channel: the low nibble of 0xB5 is dropped and part 1 sends 0xB9. The
  // data bytes 200 and 255 go out as 72 and 127.
  h.control.send(to_player::PartMessage{1, 0xB5, 200, 255});
  h.control.send(to_player::Metronome{1, 8, 200, 201, 255});
  h.control.send(to_player::SetData{long_main()});
  h.control.send(to_player::Start{});
  h.blocks(1);
  const auto heard = h.heard(0);
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[0].event, (engine::event::BlockEvent{0, 0xB9, 200 & 0x7F, 127}));
  bool click = false;
  // The block covers only the pattern's first beat, so the click carries the first of the two
  // metronome keys, 200 masked to 72.
  for (const Heard& x : heard)
    if (x.channel() == 8 && x.note_on() && x.event.data1 == (200 & 0x7F)) click = x.event.data2 == 127;
  EXPECT_TRUE(click);
  EXPECT_FALSE(h.player().midi_in(0x90, 60, 128));
  EXPECT_FALSE(h.player().midi_in(0x90, 128, 1));
  EXPECT_FALSE(h.player().midi_in(0xF8, 0, 0));
}

TEST(StyleControl, DataWithoutPatternsCannotStart) {
  GenStyle empty;
  // Neither marker is a playable section, so the style has setup controllers but no patterns.
  empty.sections = {{"SFF2", 0, {}}, {"SInt", 1920, {{0, 0xB8, 7, 100}}}};
  Harness h(256, SMALL);
  h.control.send(to_player::SetData{prepared(generate(empty))});
  h.control.send(to_player::Start{});
  h.control.send(to_player::Act{learn::Action::StartStop()});
  h.blocks(4);
  ASSERT_NE(h.player().data(), nullptr);
  EXPECT_TRUE(h.player().data()->patterns.empty());
  EXPECT_FALSE(h.control.status().playing.load());
  // Both ways of starting were refused, and so the setup controller was not sent either.
  EXPECT_EQ(h.count_all(), 0u);

  // Playing data replaced by data without patterns: the player stops, reading no pattern.
  h.control.send(to_player::SetData{long_main()});
  h.control.send(to_player::Start{});
  h.frames(20000);
  ASSERT_TRUE(h.control.status().playing.load());
  // Here the data is swapped while playing. The position in the old pattern means nothing in data
  // without patterns, so the player has to stop and release what sounds.
  h.control.send(to_player::UpdateData{prepared(generate(empty))});
  h.blocks(2);
  EXPECT_FALSE(h.control.status().playing.load());
  for (std::size_t strip = 0; strip < 16; ++strip) EXPECT_FALSE(hanging(h.heard(strip))) << strip;
}

TEST(StyleControl, AFullReplyRingDelaysNewDataUntilThereIsRoom) {
  Harness h(256, SMALL);
  h.control.send(to_player::SetData{long_main()});
  h.blocks(1);
  const StyleData* first = h.player().data();
  ASSERT_NE(first, nullptr);
  // Fills the reply ring. Replaced data travels back to the control side through this ring, so the
  // player cannot let go of the old data while it is full.
  for (std::size_t i = 0; i < REPLY_CAPACITY; ++i) ASSERT_TRUE(h.rings().replies->push(FromPlayer::recorded({})));
  auto second = long_main();
  // The address is kept before the pointer is moved into the message, to recognize the data later.
  const StyleData* second_ptr = second.get();
  h.control.send(to_player::SetData{std::move(second)});
  h.control.send(to_player::Tempo{200.0});  // waits behind it
  h.blocks(3);
  EXPECT_EQ(h.player().data(), first);
  h.control.collect_garbage();
  // Collecting empties the ring, which lets the waiting data in with the next block.
  EXPECT_EQ(h.control.recorded.size(), REPLY_CAPACITY);
  h.blocks(1);
  EXPECT_EQ(h.player().data(), second_ptr);
  // The first data came back.
  ASSERT_EQ(h.rings().replies->size(), 1u);
  EXPECT_EQ(h.rings().replies->peek()->tag, FromPlayer::RETURNED_DATA);
  // The reply still owns the first data, so its address can be compared. After the collect below,
  // the pointer must not be used.
  EXPECT_EQ(h.rings().replies->peek()->data.get(), first);
  h.control.collect_garbage();
  // Waiting is not a loss: the dropped counter stays at zero.
  EXPECT_EQ(h.control.status().dropped.load(), 0u);
}

TEST(StyleControl, GuardsPpqZeroAndEmptyBlocks) {
  // PPQ 0 reads as 1 tick per quarter; a section that starts where the next one does gives no pattern.
  GenStyle g;
  g.ppq = 0;
  g.sections = {{"Main B", 0, {}}, {"Main A", 8, {{0, 0x98, 36, 100}, {2, 0x88, 36, 0}}}};
  Harness h(256, SMALL);
  h.control.send(to_player::SetData{prepared(generate(g))});
  h.control.send(to_player::Start{});
  h.blocks(1);
  const u64 emitted = h.control.status().emitted.load();
  const u64 position = h.control.status().position.load();
  auto sink = [](std::size_t, engine::event::BlockEvent) {};
  // No frames, a rate of zero and a negative rate must each leave the player as it was; the
  // counters taken above show that nothing was played or moved.
  h.player().render_inner(0, 48000.0, sink);
  h.player().render_inner(512, 0.0, sink);
  h.player().render_inner(512, -48000.0, sink);
  EXPECT_EQ(h.control.status().emitted.load(), emitted);
  EXPECT_EQ(h.control.status().position.load(), position);
  h.seconds(5.0);  // 2 ticks a second at 120 BPM: the 8-tick pattern starts again after 4 s
  EXPECT_TRUE(h.control.status().playing.load());
  std::size_t notes = 0;
  for (const Heard& x : h.heard(0)) notes += x.note_on();
  // Five seconds are 10 ticks, so the note at tick 0 sounds at the start and again after 4
  // seconds; the next would come at 8.
  EXPECT_EQ(notes, 2u);
}

}  // namespace
}  // namespace style_engine
