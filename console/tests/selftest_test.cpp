/*
 * Runs the self-test's timed script with computed clock values, so seconds of script take no real
 * waiting. SelfTest owns the sender of the keyboard queue, plays chords and controllers into it,
 * swaps instruments through the host, and on each step takes the strip peaks to judge what
 * sounded. The tests write those peaks before a step, from a fixed time curve or from a model that
 * hears the sent messages, until step returns a verdict. Script time 0 lies three seconds after
 * creation.
 */
#include "console/selftest.h"

#include <gtest/gtest.h>

#include <functional>

#include "console/tests/fake_line_host.h"
#include "engine/tests/fakes.h"
#include "host/tests/said.h"

namespace kelvane::run {
namespace {

using namespace std::chrono_literals;
using testing::FakeLineHost;

// Answers for format and controller support are fixed at construction and are the same for every
// channel and controller.
class FakeInstrument : public engine::testing::QuietInstance {
 public:
  FakeInstrument(std::string format, bool accepts) : format_(std::move(format)), accepts_(accepts) {}
  std::string name() override { return "Fake"; }
  std::string format() override { return format_; }
  bool accepts_controller(std::uint8_t, std::uint16_t) override { return accepts_; }

 private:
  std::string format_;
  bool accepts_;
};

// Peaks of one strip at a time t (seconds after the start).
using Audio = std::function<std::pair<float, float>(float t)>;

// A strip that sounds as a well-behaved instrument would: the chords, quiet after CC7=0, left after CC10=0.
std::pair<float, float> obedient(float t) {
  if (t >= 0.0f && t < 1.3f) return {0.5f, 0.5f};
  if (t >= 4.3f && t < 6.15f) return {0.5f, 0.5f};
  // About -60 dB, the level after CC7=0 and far below the chord's -6 dB.
  if (t >= 6.15f && t < 6.7f) return {0.001f, 0.001f};
  // The right side is 50 times weaker than the left, about 34 dB, which reads as moved to the
  // left.
  if (t >= 6.7f && t < 7.5f) return {0.5f, 0.01f};
  return {0.0f, 0.0f};
}

class SelfTestRun : public ::testing::Test {
 protected:
  // Fills the three places that describe a slot: the host's path, the project entry and the
  // instance. The slot counts from 0 and the channels from 1. The instrument is not owned and must
  // live through the run.
  void add_slot(std::size_t slot, std::vector<std::uint8_t> channels, FakeInstrument* instrument) {
    host.slots[slot].instrument = "/p/slot" + std::to_string(slot + 1) + ".so";
    // Grows the list but does not shrink it, so slots may be added in any order.
    if (host.config.slots.size() <= slot) host.config.slots.resize(slot + 1);
    host.config.slots[slot].instrument = *host.slots[slot].instrument;  // the project names what the slot holds
    host.config.slots[slot].midi_channels = std::move(channels);
    host.instruments[slot] = instrument;
  }

  // Passes every 10 ms from the creation until the verdict (or 12 s).
  common::Status run(const Audio& audio, std::size_t strip = 0) {
    auto t0 = TickClock::now();
    // The sender moves into the self-test, so a second run needs newly made queues.
    SelfTest test(std::move(queues.senders[engine::queue::KEYBOARD_PORT]), host, t0);
    // The passes add up from one clock reading, so the 12 s cost no waiting; they reach script
    // time 9, after the last step.
    for (auto now = t0; now < t0 + 12s; now += 10ms) {
      float t = std::chrono::duration<float>(now - (t0 + 3s)).count();
      auto [l, r] = audio(t);
      // Written before every step, because the step takes the peaks and leaves 0 behind.
      host.stats_block.strips[strip].peak_left = l;
      host.stats_block.strips[strip].peak_right = r;
      if (auto verdict = test.step(host, now)) return *verdict;
    }
    return common::Error("no verdict");
  }

  // Empties the queue: a second call returns just what was sent since. It works after run has
  // ended, as the receiver stays in the fixture.
  std::vector<engine::event::MidiMessage> sent() {
    std::vector<engine::event::MidiMessage> out;
    while (auto m = queues.receivers[engine::queue::KEYBOARD_PORT].pop()) out.push_back(m->message);
    return out;
  }

  FakeLineHost host;
  engine::queue::MidiQueues queues = engine::queue::make_midi_queues();
};

TEST_F(SelfTestRun, AnObedientVst3InstrumentPasses) {
  FakeInstrument synth("VST3", true);
  add_slot(0, {3}, &synth);
  // Matches the one instrument swapped in this run; with 0 the verdict would say that the replaced
  // plug-in had not come back.
  host.released_count = 1;
  auto verdict = run(obedient);
  EXPECT_TRUE(verdict.ok()) << verdict.error().chain();
  EXPECT_EQ(messages().back(), "Самопроверка пройдена.");
  // The swap loads the same path again with restore on.
  EXPECT_EQ(host.calls, std::vector<std::string>{"set_instrument 0 [/p/slot1.so] true"});
  EXPECT_TRUE(host.stats_block.release_all.load());
  auto m = sent();
  ASSERT_GE(m.size(), 6u);
  // Channel 3 is stored as 2 in the low half of the status byte: 0x90 + 2 is a Note On, 0x82 the
  // matching Note Off.
  EXPECT_EQ(m[0], (engine::event::MidiMessage{14, 0x92, 60, 100}));
  EXPECT_EQ(m[2], (engine::event::MidiMessage{14, 0x92, 67, 100}));
  EXPECT_EQ(m[3], (engine::event::MidiMessage{14, 0x82, 60, 0}));
  // CC7=0 goes to the first free channel (1) before the own channel.
  EXPECT_NE(std::find(m.begin(), m.end(), engine::event::MidiMessage{14, 0xB0, 7, 0}), m.end());
}

TEST_F(SelfTestRun, ControllerFailuresAreNamed) {
  FakeInstrument synth("VST3", true);
  add_slot(0, {}, &synth);
  host.released_count = 1;
  // Sounds in all the right windows but stays at 0.5 on both sides throughout, so the chords pass
  // and the two controller checks fail.
  auto deaf = [](float t) -> std::pair<float, float> {
    if ((t >= 0.0f && t < 1.3f) || (t >= 4.3f && t < 7.5f)) return {0.5f, 0.5f};
    return {0.0f, 0.0f};
  };
  auto verdict = run(deaf);
  ASSERT_FALSE(verdict.ok());
  EXPECT_EQ(verdict.error().chain(),
            "самопроверка не пройдена: слот 1: CC7=0 не убрал громкость; слот 1: CC10=0 не увёл звук влево");
}

TEST_F(SelfTestRun, ASilentVst2SlotFailsOnlyForSilence) {
  FakeInstrument synth("VST2", true);
  add_slot(0, {1}, &synth);
  host.released_count = 1;
  // Silence could also make the controller checks fail, but for VST2 they are reported for
  // information and stay out of the verdict.
  auto verdict = run([](float) { return std::pair{0.0f, 0.0f}; });
  ASSERT_FALSE(verdict.ok());
  EXPECT_EQ(verdict.error().chain(), "самопроверка не пройдена: слот 1 молчит");
  auto log = messages();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "  слот  1: VST2 получает CC как есть, реакция — на усмотрение плагина — только для сведения"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "  слот  1 (канал  1) slot1                  аккорд     −∞ дБ, после замены инструмента     −∞ дБ"),
            log.end());
}

TEST_F(SelfTestRun, NoInstrumentNoReleaseAndHangingNotesFail) {
  auto verdict = run(obedient);
  ASSERT_FALSE(verdict.ok());
  EXPECT_EQ(verdict.error().chain(), "самопроверка не пройдена: в конфиге нет ни одного инструмента");
  EXPECT_TRUE(sent().empty());

  // No audio runs that could lower this count, so it is still 2 after the Note Offs and again
  // after Panic, which gives two failures. released_count stays 0 and adds the third.
  host.stats_block.held_notes = 2;
  FakeInstrument synth("VST3", false);
  add_slot(0, {1}, &synth);
  // The first run took the keyboard sender with it.
  queues = engine::queue::make_midi_queues();
  verdict = run(obedient);
  ASSERT_FALSE(verdict.ok());
  EXPECT_EQ(verdict.error().chain(),
            "самопроверка не пройдена: после Note Off остались ноты; после Panic остались ноты; заменённый плагин "
            "не вернулся из аудиопотока");
}

TEST_F(SelfTestRun, AFailedSwapEndsAtOnceWithItsError) {
  FakeInstrument synth("VST3", true);
  add_slot(0, {1}, &synth);
  // The first recorded call is the swap, so it takes this failure. The error arrives as the host
  // gave it, without the self-test's own opening words.
  host.fail = "не загрузился";
  auto verdict = run(obedient);
  ASSERT_FALSE(verdict.ok());
  EXPECT_EQ(verdict.error().chain(), "не загрузился");
}

TEST_F(SelfTestRun, SharedOwnChannelsGetOneMessageEach) {
  FakeInstrument a("VST3", true), b("VST3", true);
  add_slot(0, {}, &a);
  add_slot(4, {1, 2}, &b);
  SelfTest test(std::move(queues.senders[engine::queue::KEYBOARD_PORT]), host, TickClock::now());
  ASSERT_EQ(test.slots().size(), 2u);
  EXPECT_EQ(test.free_channel(), std::nullopt) << "slot 1 listens on every channel";
  test.chord(true);
  // Both slots have channel 1 as their own, the empty list standing for it, so each of the three
  // notes goes out once and not twice.
  EXPECT_EQ(sent().size(), 3u);
}

// What a slot's strip plays as an obedient instrument that listens on some channels: the held keys at CC7's
// volume, CC10=0 moving it left; messages on other channels pass it by.
class ListeningStrip {
 public:
  explicit ListeningStrip(std::uint16_t channels) : channels_(channels) {}

  void hear(const engine::event::MidiMessage& m) {
    // The low half of the status byte is the channel from 0, used as the bit number in the mask.
    if ((channels_ >> (m.status & 0x0F) & 1u) == 0) return;
    const auto kind = m.status & 0xF0;
    if (kind == 0x90 && m.data2 > 0) ++held_;
    // A Note On with velocity 0 also counts as a release, as MIDI defines it, and extra releases
    // cannot take the count below 0.
    if ((kind == 0x80 || (kind == 0x90 && m.data2 == 0)) && held_ > 0) --held_;
    // A controller value of 100 is full volume here, 0 is silence.
    if (kind == 0xB0 && m.data1 == 7) volume_ = m.data2 / 100.0f;
    if (kind == 0xB0 && m.data1 == 10) left_only_ = m.data2 == 0;
  }
  // Drops the held keys but keeps volume and pan, which change through their controllers alone.
  void panic() { held_ = 0; }
  std::pair<float, float> peaks() const {
    const float level = held_ > 0 ? 0.5f * volume_ : 0.0f;
    // After CC10=0 the right side keeps one hundredth: 0.5 on the left, 0.005 on the right.
    return {level, left_only_ ? level * 0.01f : level};
  }

 private:
  std::uint16_t channels_;
  int held_ = 0;
  float volume_ = 1.0f;
  bool left_only_ = false;
};

// The channels a slot with that list listens on: every channel for an empty one.
std::uint16_t listened(const std::vector<std::uint8_t>& channels) {
  if (channels.empty()) return 0xFFFF;
  std::uint16_t mask = 0;
  // Needs channels from 1 to 16, as the shift is by c - 1: {1, 2} gives mask 3.
  for (auto c : channels) mask |= static_cast<std::uint16_t>(1u << (c - 1));
  return mask;
}

// The controller checks of a VST3 instrument in slot 1 with each MIDI channel list, the Slots tab's empty one (every
// channel) among them: CC7=0 goes only to a channel the slot does not listen on, and without one that check is left
// out; the strip plays what the instrument hears.
TEST(SelfTestChannels, TheForeignChannelIsOneTheSlotDoesNotListenOn) {
  struct Case {
    std::vector<std::uint8_t> channels;
    std::string foreign;  // the report's words for the foreign channel
  };
  const Case cases[] = {
      {{}, "чужом канале (нет свободного)"},
      {{1}, "свободном канале 2"},
      {{1, 2}, "свободном канале 3"},
      {{2, 1}, "свободном канале 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.channels));
    FakeLineHost host;
    FakeInstrument synth("VST3", true);
    host.slots[0].instrument = "/p/synth3.vst3";
    host.config.slots.resize(1);
    host.config.slots[0].instrument = "/p/synth3.vst3";
    host.config.slots[0].midi_channels = c.channels;
    host.instruments[0] = &synth;
    host.released_count = 1;
    auto queues = engine::queue::make_midi_queues();
    ListeningStrip strip(listened(c.channels));
    say("-- self-test --");
    const auto t0 = TickClock::now();
    SelfTest test(std::move(queues.senders[engine::queue::KEYBOARD_PORT]), host, t0);
    std::optional<common::Status> verdict;
    // Each pass hears what the previous step sent, applies a panic, sets the peaks and then steps,
    // so the strip answers 10 ms after a message.
    for (auto now = t0; now < t0 + 12s && !verdict; now += 10ms) {
      while (auto m = queues.receivers[engine::queue::KEYBOARD_PORT].pop()) strip.hear(m->message);
      // Reads and clears the flag in one go, so one request releases the keys once and a later one
      // is noticed again.
      if (host.stats_block.release_all.exchange(false)) strip.panic();
      const auto [l, r] = strip.peaks();
      host.stats_block.strips[0].peak_left = l;
      host.stats_block.strips[0].peak_right = r;
      verdict = test.step(host, now);
    }
    ASSERT_TRUE(verdict.has_value());
    EXPECT_TRUE(verdict->ok()) << verdict->error().chain();
    const auto log = run::testing::said_after("-- self-test --");
    // The own channel is the first in the list, or 1 for an empty list: {2, 1} reports channel 2
    // and takes 3 as the free one.
    const std::string line = fmt::format("  слот  1 (канал {:>2}): CC7=0 на {} → ",
                                         c.channels.empty() ? 1 : c.channels[0], c.foreign);
    EXPECT_NE(std::find_if(log.begin(), log.end(), [&](const std::string& said) { return said.starts_with(line); }),
              log.end())
        << line;
  }
}

// Layers, when the project has them, tell which channels a slot listens on: enabled ones of the slots under test.
TEST(SelfTestChannels, LayersTellWhichChannelsAreFree) {
  struct Case {
    std::vector<config::LayerConfig> layers;
    // Counted from 0, unlike the layers: with channels 1 and 2 taken the first free one is channel
    // 3, expected as 2.
    std::optional<std::uint8_t> free;
  };
  // Slot and channel count from 1; no channel means the layer listens on all of them.
  auto layer = [](std::uint8_t slot, std::optional<std::uint8_t> channel, bool enabled = true) {
    config::LayerConfig l;
    l.slot = slot;
    l.channel = channel;
    l.enabled = enabled;
    return l;
  };
  const Case cases[] = {
      {{layer(1, 1), layer(1, 2)}, 2},
      {{layer(1, 1), layer(1, 2, false)}, 1},
      {{layer(1, 1), layer(3, 2)}, 1},  // slot 3 holds no instrument
      {{layer(1, 1), layer(2, 2)}, 2},
      {{layer(1, 1), layer(2, std::nullopt)}, std::nullopt},
      {{layer(1, 1), layer(2, 17)}, std::nullopt},  // a channel outside 1-16 takes every channel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "free " << (c.free ? int(*c.free) : -1));
    FakeLineHost host;
    FakeInstrument a("VST3", true), b("VST3", true);
    for (std::size_t slot : {0u, 1u}) {
      host.slots[slot].instrument = "/p/synth.so";
      host.instruments[slot] = slot == 0 ? &a : &b;
    }
    host.config.slots.resize(2);
    host.config.slots[0].instrument = host.config.slots[1].instrument = "/p/synth.so";
    // Both lists name channel 1 alone. If they counted beside layers, the first case would give 1,
    // not 2, so that case shows that the layers decide.
    host.config.slots[0].midi_channels = {1};
    host.config.slots[1].midi_channels = {1};
    host.config.layers = c.layers;
    auto queues = engine::queue::make_midi_queues();
    SelfTest test(std::move(queues.senders[engine::queue::KEYBOARD_PORT]), host, TickClock::now());
    EXPECT_EQ(test.free_channel(), c.free);
  }
}

TEST_F(SelfTestRun, OverdueStepsRunAfterThatPassMeasures) {
  FakeInstrument synth("VST3", true);
  add_slot(0, {1}, &synth);
  auto t0 = TickClock::now();
  SelfTest test(std::move(queues.senders[engine::queue::KEYBOARD_PORT]), host, t0);
  // One pass at a chosen script time with a chosen left peak; big jumps between calls imitate a
  // program that was held up.
  auto at = [&](float seconds, float peak) {
    host.stats_block.strips[0].peak_left = peak;
    return test.step(host, t0 + 3s + std::chrono::duration_cast<TickClock::duration>(
                                          std::chrono::duration<float>(seconds)));
  };
  EXPECT_FALSE(at(-1.0f, 0.9f));  // before the start: only taken
  EXPECT_EQ(host.stats_block.strips[0].peak_left.load(), 0.0f);
  EXPECT_FALSE(at(0.5f, 0.25f));
  EXPECT_FALSE(at(4.8f, 0.5f));  // steps 1-3 overdue; this pass already measures the after-swap window
  // The overdue swap has run in that single late pass, and just once.
  EXPECT_EQ(host.calls.size(), 1u);
  EXPECT_FALSE(at(7.0f, 0.5f));
  // Set before the pass that reaches the verdict; until then the count was 0 without ending the
  // run.
  host.released_count = 1;
  auto verdict = at(8.0f, 0.0f);
  ASSERT_TRUE(verdict.has_value());
  // The report shows which pass fed which window: 0.25 from 0.5 s is the chord at -12.0 dB, and
  // 0.5 from 4.8 s is the level after the swap at -6.0 dB.
  auto log = messages();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "  слот  1 (канал  1) slot1                  аккорд  -12.0 дБ, после замены инструмента   -6.0 дБ"),
            log.end());
}

}  // namespace
}  // namespace kelvane::run
