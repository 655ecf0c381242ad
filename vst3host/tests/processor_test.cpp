// The processor against the test instrument's journal: MIDI into events and mapped parameter changes, edits,
// the process context, buffers and values back to the controller.

#include "vst3host/processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/clock.h"
#include "vst3host/create.h"
#include "vst3host/tests/test_bundles.h"

namespace vst3host::instance {
namespace {

using engine::event::BlockEvent;
using testing::bundle;
using testing::fresh_transport;
using testing::load;
using testing::PluginJournal;

// The ids under which the journal records the test synth's parameters. The tests drive the first
// four from MIDI or the editor, while kVoices is a value the plug-in itself reports.
enum SynthParam : abi::ParamID { kVolume = 1, kPan = 2, kBend = 3, kProgram = 4, kVoices = 10 };

// Copies only the first point_count entries, the filled part of the journal's array, so the result
// stays as it is when a later block overwrites the journal.
std::vector<kelvane::test_plugins3::ParamPoint> points(const testing::Journal& j) {
  return {j.points, j.points + j.point_count};
}

// Order counts, and ids and offsets must match exactly. Values get a tolerance of 1e-12 because
// they come out of divisions such as 5.0 / 7.0.
bool same(const std::vector<kelvane::test_plugins3::ParamPoint>& a,
          const std::vector<kelvane::test_plugins3::ParamPoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].offset != b[i].offset || std::abs(a[i].value - b[i].value) > 1e-12) return false;
  return true;
}

TEST(Vst3Processor, MidiBecomesEventsAndMappedParameterChanges) {
  struct Case {
    const char* what;
    std::vector<BlockEvent> events;
    std::vector<kelvane::test_plugins3::ParamPoint> points;  // the block's parameter changes
    // The highest program index the plug-in reports, so 7 means 8 programs. A program change is
    // sent as program / steps and limited to 1.0: program 5 gives 5/7 with 7 steps, but 1.0 with 1
    // step.
    std::int64_t program_steps = 7;
  };
  // Pitch bend joins two 7-bit bytes, low one first: 0x7F, 0x7F is 16383 and gives 1.0. The centre
  // 0x00, 0x40 is 64 * 128 = 8192, so its value lies slightly above one half.
  const Case cases[] = {
      {"control change 127 on a mapped controller gives 1.0", {{3, 0xB0, 7, 127}}, {{kVolume, 3, 1.0}}},
      {"pan on channel 10", {{0, 0xB9, 10, 0}}, {{kPan, 0, 0.0}}},
      {"pitch bend 7F/7F gives 1.0", {{5, 0xE0, 0x7F, 0x7F}}, {{kBend, 5, 1.0}}},
      {"pitch bend at the centre", {{0, 0xE3, 0x00, 0x40}}, {{kBend, 0, 8192.0 / 16383.0}}},
      {"program change 5 of 8 programs", {{0, 0xC0, 5, 0}}, {{kProgram, 0, 5.0 / 7.0}}},
      {"program change 5 with 127 steps", {{0, 0xC0, 5, 0}}, {{kProgram, 0, 5.0 / 127.0}}, 127},
      {"program change 5 with 0 steps is clamped", {{0, 0xC0, 5, 0}}, {{kProgram, 0, 1.0}}, 0},
      {"program change 5 with 1 step is clamped", {{0, 0xC0, 5, 0}}, {{kProgram, 0, 1.0}}, 1},
      {"program 0", {{0, 0xC0, 0, 0}}, {{kProgram, 0, 0.0}}},
      {"two changes of one parameter keep one point: the later offset, the second value",
       {{10, 0xB0, 7, 20}, {5, 0xB0, 7, 40}},
       {{kVolume, 10, 40.0 / 127.0}}},
      {"an unmapped controller sends nothing", {{0, 0xB0, 1, 64}, {0, 0xD0, 30, 0}}, {}},
      {"system messages and data bytes are ignored", {{0, 0xF8, 0, 0}, {0, 0xF0, 7, 1}, {0, 0x40, 7, 1}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The order matters: the journal is cleared, then the knob is set, then the plug-in is loaded
    // with it. Destruction runs backwards, so the synth goes while the journal still holds the
    // library.
    PluginJournal journal("test-synth3");
    journal.set("program_steps", c.program_steps);
    auto synth = load("test-synth3");
    synth.processor->process(c.events, 256, std::nullopt);
    EXPECT_TRUE(same(points(journal.get()), c.points)) << journal->point_count;
    // None of the cases is a note, so nothing may arrive as an event, not even from the ignored
    // messages.
    EXPECT_EQ(journal->event_count, 0);
  }
}

TEST(Vst3Processor, NotesBecomeLiveNoteEvents) {
  PluginJournal journal("test-synth3");
  auto synth = load("test-synth3");
  // The high half of the status byte is the kind and the low half the channel, counted from 0:
  // 0x91 is a note-on for channel 1, 0x82 a note-off for channel 2, 0xA3 a poly pressure for
  // channel 3.
  const std::vector<BlockEvent> events = {
      {0, 0x91, 60, 100}, {7, 0x91, 64, 0}, {9, 0x82, 67, 64}, {11, 0xA3, 60, 127}};
  synth.processor->process(events, 128, std::nullopt);
  ASSERT_EQ(journal->event_count, 4);
  const auto* e = journal->events;
  EXPECT_EQ(e[0].type, abi::kNoteOnEvent);
  EXPECT_EQ(e[0].bus_index, 0);
  EXPECT_EQ(e[0].flags, abi::kIsLive);
  EXPECT_EQ(e[0].ppq_position, 0.0);
  EXPECT_EQ(e[0].note_on.channel, 1);
  EXPECT_EQ(e[0].note_on.pitch, 60);
  EXPECT_FLOAT_EQ(e[0].note_on.velocity, 100.0f / 127.0f);
  EXPECT_EQ(e[0].note_on.note_id, -1);
  EXPECT_EQ(e[0].note_on.length, 0);
  EXPECT_EQ(e[0].note_on.tuning, 0.0f);
  // A note-on with velocity 0 is a note-off with velocity 0.
  EXPECT_EQ(e[1].type, abi::kNoteOffEvent);
  EXPECT_EQ(e[1].sample_offset, 7);
  EXPECT_EQ(e[1].note_off.velocity, 0.0f);
  EXPECT_EQ(e[2].type, abi::kNoteOffEvent);
  EXPECT_EQ(e[2].note_off.channel, 2);
  EXPECT_FLOAT_EQ(e[2].note_off.velocity, 64.0f / 127.0f);
  EXPECT_EQ(e[3].type, abi::kPolyPressureEvent);
  EXPECT_EQ(e[3].poly_pressure.channel, 3);
  EXPECT_FLOAT_EQ(e[3].poly_pressure.pressure, 1.0f);
  // It plays them.
  synth.processor->process({}, 128, std::nullopt);
  // Pitch 60 on channel 1 is still held, since the note-offs were for pitch 64 and for channel 2.
  // The block without events must therefore still sound.
  float peak = 0.0f;
  for (float s : synth.processor->output(0).left) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.05f);
}

TEST(Vst3Processor, ALongBlockIsCutTo1024Frames) {
  PluginJournal journal("test-synth3");
  auto synth = load("test-synth3");
  // Before the first block the output is empty. Afterwards its size tells the caller how many
  // frames were made: 1024 of the 2000 asked for, with the other 976 not rendered.
  EXPECT_EQ(synth.processor->output(0).left.size(), 0u);
  synth.processor->process({}, 2000, std::nullopt);
  EXPECT_EQ(journal->last_samples, 1024);
  EXPECT_EQ(synth.processor->output(0).left.size(), 1024u);
  EXPECT_EQ(synth.processor->output(1).right.size(), 1024u);
}

TEST(Vst3Processor, EditsOfTheEditorReachTheNextBlockAndValuesGoBack) {
  PluginJournal journal("test-synth3");
  auto synth = load("test-synth3");
  // Both edits come before the block, so they merge into one point at offset 0 that carries the
  // last value, 0.5.
  ASSERT_EQ(journal.edit(kVolume, 0.25), abi::kResultOk);
  ASSERT_EQ(journal.edit(kVolume, 0.5), abi::kResultOk);
  synth.processor->process({}, 64, std::nullopt);
  EXPECT_TRUE(same(points(journal.get()), {{kVolume, 0, 0.5}}));
  synth.instance->service();  // the plug-in's first report of its voices
  // The count runs on from the journal's start, so it is noted here and only entries from this
  // index on belong to the steps below. The service call above must come first, or its report
  // would be counted too.
  const int set_by_editor = journal->set_params;

  // A mapped controller's value and the plug-in's own output parameter go back to the controller.
  synth.processor->process(std::vector<BlockEvent>{{0, 0x90, 60, 90}, {0, 0xB0, 10, 127}}, 64, std::nullopt);
  synth.processor->process({}, 64, std::nullopt);
  synth.instance->service();
  std::vector<std::pair<abi::ParamID, double>> back;
  // Both blocks are gathered by a single service call. Controller 10 at 127 gives pan 1.0, and one
  // held note out of 16 voices gives 1/16; the comparison also fixes their order.
  for (int i = set_by_editor; i < journal->set_params; ++i)
    back.push_back({journal->set_param[i].id, journal->set_param[i].value});
  EXPECT_EQ(back, (std::vector<std::pair<abi::ParamID, double>>{{kPan, 1.0}, {kVoices, 1.0 / 16.0}}));
  // Without a new block in between there is nothing left to hand over, so the count stays at two
  // more.
  synth.instance->service();
  EXPECT_EQ(journal->set_params, set_by_editor + 2);
}

TEST(Vst3Processor, OutputsOfEveryBusShape) {
  PluginJournal journal("test-shapes3");
  auto shapes = load("test-shapes3");
  shapes.processor->process({}, 100, std::nullopt);
  // Reads the last of the 100 frames, which shows that the buffers are filled to their end.
  const auto at = [&](std::size_t bus) {
    const auto out = shapes.processor->output(bus);
    EXPECT_EQ(out.left.size(), 100u);
    EXPECT_EQ(out.right.size(), 100u);
    return std::pair{out.left[99], out.right[99]};
  };
  EXPECT_FLOAT_EQ(at(0).first, 0.1f);
  EXPECT_FLOAT_EQ(at(0).second, 0.2f);
  EXPECT_FLOAT_EQ(at(1).second, 0.4f);
  EXPECT_FLOAT_EQ(at(2).first, 0.5f);  // mono: the one channel twice
  EXPECT_FLOAT_EQ(at(2).second, 0.5f);
  // Equal addresses prove that a mono bus hands out one buffer as both sides, not a copy.
  EXPECT_EQ(shapes.processor->output(2).left.data(), shapes.processor->output(2).right.data());
  EXPECT_FLOAT_EQ(at(3).first, 0.6f);
  EXPECT_EQ(at(4), std::pair(0.0f, 0.0f));  // a bus without channels is silent
  EXPECT_EQ(at(5), std::pair(0.0f, 0.0f));  // and so is one that does not exist

  PluginJournal synth_journal("test-synth3");
  // Has to be set before load, because the buses are laid out when the plug-in is created. Even
  // with none, output(0) still spans the block's 32 frames.
  synth_journal.set("outputs", 0);
  auto silent = load("test-synth3");
  EXPECT_EQ(silent.processor->output_buses(), 0u);
  silent.processor->process(std::vector<BlockEvent>{{0, 0x90, 60, 100}}, 32, std::nullopt);
  EXPECT_EQ(synth_journal->last_outputs, 0);
  EXPECT_EQ(silent.processor->output(0).left.size(), 32u);
}

TEST(Vst3Processor, TheSoundCardInputGoesToTheFirstInputBus) {
  PluginJournal journal("test-gain3");
  auto gain = load("test-gain3");
  // The sides differ in size and sign, so swapped or mixed channels would show.
  const std::vector<float> left(64, 0.25f), right(64, -0.5f);
  gain.processor->process({}, 64, engine::plugin::Stereo{left, right});
  EXPECT_EQ(journal->last_inputs, 2);
  EXPECT_EQ(journal->last_input_channels, 2);
  EXPECT_EQ(journal->last_input_left, 0.25f);
  EXPECT_EQ(journal->last_input_right, -0.5f);
  EXPECT_FLOAT_EQ(gain.processor->output(0).right[63], -0.5f);  // gain 1
  gain.processor->process({}, 64, std::nullopt);
  EXPECT_EQ(journal->last_input_left, 0.0f);  // cleared every block
}

TEST(Vst3Processor, TheProcessContextFollowsTheTransport) {
  PluginJournal journal("test-synth3");
  auto transport = fresh_transport(100.0);
  auto synth = load("test-synth3", transport);
  engine::clock::ManualClock clock(10'000'000);
  synth.processor->process({}, 1024, std::nullopt);
  // A reference into the journal, not a copy: every check below sees the context of the latest
  // block.
  const auto& c = journal->context;
  EXPECT_EQ(c.state, 142848u | abi::kPlaying);
  EXPECT_EQ(c.tempo, 100.0);
  EXPECT_EQ(c.sample_rate, 48000.0);
  EXPECT_EQ(c.time_sig_numerator, 4);
  EXPECT_EQ(c.time_sig_denominator, 4);
  EXPECT_EQ(c.project_time_samples, 0);

  // A MIDI clock ticking now wins; half a second later the set tempo is back.
  transport->clock_tempo = 140.0;
  // Clock times are in microseconds. This tick lies 0.1 s before the clock's 10,000,000, so 140
  // wins; at 10,400,000 it is 0.5 s old and the tempo falls back to 100.
  transport->last_tick_us = 9'900'000;
  synth.processor->process({}, 1024, std::nullopt);
  EXPECT_EQ(c.tempo, 140.0);
  EXPECT_EQ(c.project_time_samples, 1024);
  clock.set(10'400'000);
  synth.processor->process({}, 1024, std::nullopt);
  EXPECT_EQ(c.tempo, 100.0);
  EXPECT_EQ(c.continous_time_samples, 2048);

  // Four quarters and a bit: the bar starts at 4.
  for (int i = 0; i < 120; ++i) synth.processor->process({}, 1024, std::nullopt);
  // At tempo 100 a block of 1024 frames lasts about 0.0356 quarters. The latest block starts after
  // 122 others, at roughly 4.3 quarters, inside the second bar of 4/4.
  EXPECT_GT(c.project_time_music, 4.0);
  EXPECT_LT(c.project_time_music, 8.0);
  EXPECT_EQ(c.bar_position_music, 4.0);

  // Stopped: the project time stands, the continuous time goes on.
  transport->running = false;
  synth.processor->process({}, 1024, std::nullopt);
  // Taken after the first stopped block and compared after the second, so a position that still
  // moved would be noticed.
  const auto standing = c.project_time_samples;
  synth.processor->process({}, 1024, std::nullopt);
  EXPECT_EQ(c.state, 142848u);
  EXPECT_EQ(c.project_time_samples, standing);

  // A restart sets the project time back, not the continuous time.
  transport->running = true;
  // The test raises the start counter along with the running flag, as a new start of the
  // transport.
  transport->starts.fetch_add(1);
  synth.processor->process({}, 1024, std::nullopt);
  EXPECT_EQ(c.project_time_samples, 0);
  EXPECT_EQ(c.project_time_music, 0.0);
  // The blocks before this one: 3 for the tempo, 120 in the loop and 2 while stopped make 125.
  EXPECT_EQ(c.continous_time_samples, 125 * 1024);  // as it stood before this block
}

}  // namespace
}  // namespace vst3host::instance
