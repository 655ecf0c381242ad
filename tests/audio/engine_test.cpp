// The engine on the running JACK server: a note source and an instrument play into a test client's ports, and the
// test client's signal comes back through the engine's input.

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/offline.h"
#include "tests/audio/jack_peer.h"
#include "tests/support/environment.h"

namespace kelvane::testing {
namespace {

using namespace engine;

// Plays a sine at the pitch of the last note-on, until its note-off.
class SineInstrument final : public plugin::AudioProcessor {
 public:
  // The buffer gets its full size here so that process() never allocates; a block may hold at most
  // MAX_BLOCK_SIZE frames.
  explicit SineInstrument(double sample_rate) : rate_(sample_rate), left_(plugin::MAX_BLOCK_SIZE) {}
  std::size_t output_buses() override { return 1; }
  void process(std::span<const event::BlockEvent> events, std::size_t frames, std::optional<plugin::Stereo>) override {
    for (std::size_t f = 0, e = 0; f < frames; ++f) {
      // Events must come sorted by offset, since `e` only moves forward. Each one takes effect
      // before the sample at its offset is computed.
      for (; e < events.size() && events[e].offset <= f; ++e) {
        // The mask drops the MIDI channel. A note-on with velocity 0 fails the first test and is
        // handled as a note-off in the second.
        const auto kind = events[e].status & 0xF0;
        if (kind == 0x90 && events[e].data2 > 0) {
          // The phase advance per sample in radians, from equal temperament around key 69 = 440
          // Hz. Key 81 gives 2^(12/12), so 880 Hz.
          step_ = 2 * M_PI * 440.0 * std::pow(2.0, (events[e].data1 - 69) / 12.0) / rate_;
          key_ = events[e].data1;
        } else if ((kind == 0x80 || kind == 0x90) && events[e].data1 == key_) {
          // Only the key that sounds now can stop the tone; a late note-off for an earlier key is
          // ignored.
          step_ = 0;
        }
      }
      // A zero step means silence. The phase is not reset by a new note, so a change of pitch
      // while sounding makes no jump in the wave.
      left_[f] = step_ > 0 ? 0.25f * static_cast<float>(std::sin(phase_)) : 0.0f;
      phase_ = std::fmod(phase_ + step_, 2 * M_PI);
    }
    // output() uses this length, so it describes the block most recently processed.
    frames_ = frames;
  }
  // Both channels view the same buffer, and the next process() call overwrites it.
  plugin::Stereo output(std::size_t) override { return {{left_.data(), frames_}, {left_.data(), frames_}}; }
  std::uint32_t tail_samples() override { return 0; }

 private:
  double rate_;
  std::vector<float> left_;
  std::size_t frames_ = 0;
  double phase_ = 0, step_ = 0;
  // -1 matches no MIDI key, so a note-off before the first note-on does nothing.
  int key_ = -1;
};

// Sends one note-on to strip 1 on its first block.
class OneNote final : public note_source::NoteSource {
 public:
  explicit OneNote(std::uint8_t key) : key_(key) {}
  void render(std::size_t, double, note_source::EventSink sink) override {
    // The note is never released, so the tone lasts as long as the engine runs. It is also never
    // repeated: an instrument that arrives later has missed it.
    if (!sent_) sink(0, {0, 0x90, key_, 100});
    sent_ = true;
  }
  bool midi_in(std::uint8_t, std::uint32_t) override { return false; }
  bool midi_in_at(std::uint8_t, std::uint32_t&, std::uint32_t) override { return false; }

 private:
  std::uint8_t key_;
  bool sent_ = false;
};

common::Result<audio::Engine> start_on(const JackPeer& peer, bool input) {
  auto queues = queue::make_midi_queues();
  return audio::Engine::start({"JACK", peer.name(), std::nullopt, std::nullopt}, {nullptr, 0, 0.0f, input},
                              std::move(queues.receivers), queues.stats);
}

// Waits until the engine has rendered `blocks` device buffers (or gives up after a long while).
void wait_for_blocks(const audio::Engine& engine, std::uint64_t blocks) {
  // Polls for at least ten seconds in steps of 10 ms. Running out of time is not reported here, so
  // a stalled engine shows up in the caller's later checks.
  for (int i = 0; i < 1000 && engine.stats->blocks.load() < blocks; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Waits until the peer has recorded `frames` (or gives up after a long while, leaving the assertions to fail).
void wait_for(const JackPeer& peer, std::size_t frames) {
  // Port 0 speaks for all ports because the peer keeps one frame count for them. `frames` must not
  // exceed the recording length given to JackPeer::open, or the wait runs to its limit.
  for (int i = 0; i < 1000 && peer.recorded(0).size() < frames; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string diagnosis(const audio::Engine& engine) {
  return "blocks " + std::to_string(engine.stats->blocks.load()) + ", load peak " +
         std::to_string(engine.stats->dsp_load_peak.load()) + ", late " + std::to_string(engine.stats->late_callbacks.load()) +
         ", workers " + std::to_string(engine.stats->workers.load()) + ", stream errors " +
         std::to_string(engine.stats->stream_errors.load()) + " (" + engine.last_stream_error() + ")";
}

// The first channel's peak when the offline render plays the same set-up.
float offline_peak(double rate) {
  // Gives the live test its expected level without repeating the engine's gains there. 200 blocks
  // of 256 frames are 51200 frames, a little over a second at 48000 Hz.
  offline::OfflineRender render({.sample_rate = rate, .buffer_frames = 256});
  // Both commands are sent before the first block is rendered, so the single note-on is not spent
  // on a render without its instrument.
  render.send(audio::SetNoteSource{std::make_unique<OneNote>(69)});
  render.send(audio::SetInstrument{0, std::make_unique<SineInstrument>(rate)});
  float highest = 0;
  for (int block = 0; block < 200; ++block) {
    render.render_block();
    for (std::size_t f = 0; f < 256; ++f) highest = std::max(highest, std::fabs(render.sample(f, 0)));
  }
  return highest;
}

TEST(EngineOnJack, NoteSourceAndInstrumentReachTheDevice) {
  KELVANE_REQUIRE(jack_available(), "no JACK server is running");
  // Two seconds of recording leave room for the one second the test waits for.
  auto peer = JackPeer::open("kv-engine", 2, 0, 2.0);
  ASSERT_NE(peer, nullptr);
  auto engine = start_on(*peer, false);
  ASSERT_TRUE(engine.ok()) << engine.error().chain();
  EXPECT_EQ(engine->host, "JACK");
  EXPECT_EQ(engine->device, peer->name());
  EXPECT_EQ(engine->buffer, peer->buffer_size());
  // The block size follows the device buffer within 16 to 1024: a buffer of 256 stays 256, one of
  // 2048 gives 1024.
  EXPECT_EQ(plugin::BLOCK_SIZE.load(), std::clamp(peer->buffer_size(), 16u, 1024u));

  // The instrument goes first. OneNote plays its note in its first block only, so if the source
  // took effect a buffer earlier the note would be lost and the ports stay silent.
  ASSERT_TRUE(engine->commands->push(audio::SetInstrument{0, std::make_unique<SineInstrument>(engine->sample_rate)}));
  ASSERT_TRUE(engine->commands->push(audio::SetNoteSource{std::make_unique<OneNote>(69)}));
  // Recording starts again once a few buffers have passed, which keeps the start-up out of the
  // measurement.
  wait_for_blocks(*engine, 4);
  peer->restart_recording();
  wait_for(*peer, peer->sample_rate());
  engine->stop();
  SCOPED_TRACE(diagnosis(*engine));

  const float expected = offline_peak(engine->sample_rate);
  // Guards the comparison below: a silent offline render would make the expected peak zero and let
  // a broken set-up look consistent.
  ASSERT_GT(expected, 0.05f);
  for (unsigned port = 0; port < 2; ++port) {
    const auto tone = sounding(peer->recorded(port));
    ASSERT_GT(tone.size(), peer->sample_rate() / 4) << port;
    EXPECT_NEAR(crossing_rate(tone, peer->sample_rate()), 440.0, 2.0) << port;
    EXPECT_NEAR(peak(tone), expected, expected * 0.02f) << port;
  }
  EXPECT_EQ(engine->stats->stream_errors.load(), 0u);
}

TEST(EngineOnJack, InputArrivesInTheStripThatUsesIt) {
  KELVANE_REQUIRE(jack_available(), "no JACK server is running");
  auto peer = JackPeer::open("kv-input", 2, 2, 2.0);
  ASSERT_NE(peer, nullptr);
  // The signal makes a round trip: the peer's outputs feed the engine's input, strip index 2
  // passes it on, and the engine's output returns to the peer's inputs. A 1000 Hz tone there can
  // only be this one, as no instrument is loaded.
  peer->play_sine(1000.0f, 0.5f);
  auto engine = start_on(*peer, true);
  ASSERT_TRUE(engine.ok()) << engine.error().chain();
  ASSERT_EQ(engine->input_status.state, audio::InputState::Opened) << engine->input_status.text;
  EXPECT_EQ(engine->input_status.text, peer->name() + " · входов 2");
  EXPECT_EQ(engine->stats->input_channels.load(), 2u);

  // Slot 3 listens to the input; nothing else plays.
  ASSERT_TRUE(engine->commands->push(audio::SetStripInput{2, 0, 1}));
  wait_for_blocks(*engine, 4);
  peer->restart_recording();
  wait_for(*peer, peer->sample_rate());
  engine->stop();
  SCOPED_TRACE(diagnosis(*engine));

  for (unsigned port = 0; port < 2; ++port) {
    const auto tone = sounding(peer->recorded(port));
    ASSERT_GT(tone.size(), peer->sample_rate() / 4) << port;
    EXPECT_NEAR(crossing_rate(tone, peer->sample_rate()), 1000.0, 5.0) << port;
    // Only a lower bound, since the strip and the mix may change the level of the 0.5 sine on its
    // way.
    EXPECT_GT(peak(tone), 0.1f) << port;
  }
  EXPECT_GT(engine->stats->input_samples_received.load(), 0u);
}

TEST(EngineOnJack, MissingServerIsAnError) {
  const char* server = std::getenv("JACK_DEFAULT_SERVER");
  // Copied before setenv for the same reason as in any getenv and setenv pair: the old pointer may
  // not survive the change.
  const std::optional<std::string> saved = server ? std::optional<std::string>(server) : std::nullopt;
  setenv("JACK_DEFAULT_SERVER", "kelvane-no-such-server", 1);
  auto queues = queue::make_midi_queues();
  auto engine = audio::Engine::start({"JACK", "", std::nullopt, std::nullopt}, {}, std::move(queues.receivers),
                                     queues.stats);
  // Restored before the assertions, because a failing ASSERT leaves the test at once and would
  // pass the false server name on to the tests after it.
  if (saved)
    setenv("JACK_DEFAULT_SERVER", saved->c_str(), 1);
  else
    unsetenv("JACK_DEFAULT_SERVER");
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error().chain(), "нет устройства вывода по умолчанию");
}

}  // namespace
}  // namespace kelvane::testing
