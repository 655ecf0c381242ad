/*
 * Tests the control side of a loaded VST2 plug-in: editor, latency, resize requests and, above
 * all, saved state. A state blob is a 4-byte magic, a kind byte, the program as four little-endian
 * bytes, then either the plug-in's own chunk or its parameters as floats. The helpers build such
 * blobs by hand, so the format is checked byte for byte and not only by a round trip. The tests
 * load a plug-in, act through the instance and compare the result with the next saved state, the
 * rendered sound or the journal in which the test plug-in records the calls it received.
 */
#include "vst2host/instance.h"

#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "vst2host/load.h"
#include "vst2host/tests/render.h"
#include "vst2host/tests/test_plugins.h"

namespace vst2host::plugin {
namespace {

using engine::plugin::PluginState;
using engine::plugin::Size;
using testing::fresh_transport;
using testing::JournalOf;
using testing::test_plugin;
using Bytes = std::vector<std::uint8_t>;

using testing::must_load;

// An instance over an opened plug-in, with the Effect kept to call its test hooks.
struct Opened {
  // Opens the plug-in without must_load() so that the test keeps the Effect. It shares it with the
  // instance and can make the plug-in act on its own through effVendorSpecific.
  explicit Opened(const std::string& name) {
    auto e = open(test_plugin(name), 48000.0, fresh_transport());
    EXPECT_TRUE(e.ok()) << e.error().chain();
    effect = *e;
    instance = std::make_unique<Vst2Instance>("n", "v", effect, true);
  }
  std::shared_ptr<Effect> effect;
  std::unique_ptr<Vst2Instance> instance;
};

Bytes blob(std::uint8_t kind, std::int32_t program, const Bytes& body) {
  Bytes b = {'K', 'L', 'V', '2', kind};
  // Lowest byte first: program 2 becomes 02 00 00 00. The cast to unsigned keeps the shifts well
  // defined for negative programs, so -1 becomes four FF bytes.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(program) >> (8 * i)));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes floats(std::initializer_list<float> values) {
  Bytes b;
  for (float v : values) {
    std::uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    b.insert(b.end(), raw, raw + 4);  // little-endian machine
  }
  return b;
}

// A 4-byte tag and three floats make 16 bytes, the chunk size the journal is expected to report.
Bytes synth_chunk(float level, float tune, float color) {
  Bytes b = {'T', 'S', 'Y', 'N'};
  const auto values = floats({level, tune, color});
  b.insert(b.end(), values.begin(), values.end());
  return b;
}

TEST(Vst2Instance, EditorGetsTheParentAndReportsItsSize) {
  JournalOf journal("test-synth");
  auto synth = must_load("test-synth");
  auto& i = *synth.instance;
  EXPECT_TRUE(i.has_editor());
  EXPECT_FALSE(i.editor_in_own_window());
  EXPECT_EQ(i.editor_size(), (Size{200, 120}));
  i.idle();
  EXPECT_EQ(journal->editor_idles, 0);  // not open yet
  // A made-up handle: the test only checks that the same value reaches the plug-in as its parent
  // pointer.
  ASSERT_TRUE(i.open_editor(0x5A0001).ok());
  EXPECT_EQ(journal->editor_parent, reinterpret_cast<void*>(0x5A0001));
  i.idle();
  i.idle();
  EXPECT_EQ(journal->editor_idles, 2);
  i.close_editor();
  // Closing twice is allowed, but the plug-in must hear of it once, which the count of
  // effEditClose below confirms.
  i.close_editor();
  int closes = 0;
  for (int op : journal.opcodes()) closes += op == abi::effEditClose;
  EXPECT_EQ(closes, 1);
}

TEST(Vst2Instance, PluginWithoutEditorRefusesToOpenOne) {
  auto mono = must_load("test-mono");
  EXPECT_FALSE(mono.instance->has_editor());
  EXPECT_EQ(mono.instance->editor_size(), std::nullopt);
  EXPECT_EQ(mono.instance->open_editor(1).error().chain(), "у плагина нет редактора");
}

TEST(Vst2Instance, AnswersTheFixedQuestions) {
  auto mono = must_load("test-mono");
  auto& i = *mono.instance;
  EXPECT_TRUE(i.accepts_controller(0, 7));
  // 130 is above 127, the highest controller number a MIDI message can carry, and is accepted all
  // the same.
  EXPECT_TRUE(i.accepts_controller(15, 130));
  EXPECT_EQ(i.status(), std::nullopt);
  EXPECT_TRUE(i.take_notices().empty());
  EXPECT_EQ(i.latency(), 0u);
  auto gain = must_load("test-gain");
  EXPECT_EQ(gain.instance->latency(), 64u);
}

TEST(Vst2Instance, TakesResizeRequestsAndLatencyChangesOnce) {
  Opened o("test-synth");
  EXPECT_EQ(o.instance->take_resize_request(), std::nullopt);
  // Hook 1 makes the plug-in ask the host for a new size, with the width above bit 16 and the
  // height below: 300 << 16 | 200. The request waits in the host until it is taken, and taking it
  // clears it.
  o.effect->dispatch(abi::effVendorSpecific, 1, 300 << 16 | 200);
  EXPECT_EQ(o.instance->take_resize_request(), (Size{300, 200}));
  EXPECT_EQ(o.instance->take_resize_request(), std::nullopt);

  EXPECT_FALSE(o.instance->take_latency_changed());
  // Hook 2 makes the plug-in change its latency and tell the host. latency() shows the new value
  // at once; the change flag is separate and is cleared by reading it.
  o.effect->dispatch(abi::effVendorSpecific, 2, 128);
  EXPECT_EQ(o.instance->latency(), 128u);
  EXPECT_TRUE(o.instance->take_latency_changed());
  EXPECT_FALSE(o.instance->take_latency_changed());
  o.effect->dispatch(abi::effVendorSpecific, 2, -5);
  // A negative delay counts as 0; converted straight to unsigned, -5 would become a huge latency.
  EXPECT_EQ(o.instance->latency(), 0u);
}

TEST(Vst2State, ChunkRoundTripsAndChangesTheSound) {
  JournalOf journal("test-synth");
  auto synth = must_load("test-synth");
  // The note gets no note off, so it is still held when the state is loaded and sounds on in the
  // second render, which sends no events.
  const auto loud = testing::render_blocks(*synth.processor, {{0, 0x90, 69, 127}}, 4, 256).peak();

  const Bytes saved = blob(kStateChunk, 2, synth_chunk(0.25f, 0.5f, 0.75f));
  ASSERT_TRUE(synth.instance->load_state({saved, {}}).ok());
  EXPECT_EQ(journal->program, 2);
  // The blob has 25 bytes, but the plug-in gets 16: the 9-byte header is the host's and is
  // stripped before the chunk is handed over.
  EXPECT_EQ(journal->set_chunk_size, 16);
  const auto state = synth.instance->save_state();
  ASSERT_TRUE(state.ok()) << state.error().chain();
  EXPECT_EQ(state->component, saved);
  EXPECT_TRUE(state->controller.empty());

  const auto quiet = testing::render_blocks(*synth.processor, {}, 4, 256).peak();
  // The stored level of 0.25 must halve the first peak, which shows that the chunk reached the
  // sound and not only the saved bytes.
  EXPECT_NEAR(quiet, loud / 2, 0.01f);

  // A second instance plays the same after taking the first one's state.
  auto other = must_load("test-synth");
  ASSERT_TRUE(other.instance->load_state(*state).ok());
  EXPECT_EQ(other.instance->save_state()->component, saved);
}

// A chunk made without the plug-in is the state the plug-in saves once it holds that chunk at program 0.
TEST(Vst2State, AChunkMadeElsewhereIsTheStateThePluginSaves) {
  JournalOf journal("test-synth");
  auto synth = must_load("test-synth");
  const Bytes chunk = synth_chunk(0.25f, 0.5f, 0.75f);
  const PluginState made = chunk_state(chunk);
  EXPECT_EQ(made.component, blob(kStateChunk, 0, chunk));
  EXPECT_TRUE(made.controller.empty());
  ASSERT_TRUE(synth.instance->load_state(made).ok());
  EXPECT_EQ(journal->set_chunk_size, 16);
  EXPECT_EQ(synth.instance->save_state()->component, made.component);
}

TEST(Vst2State, ParametersRoundTripAndIgnoreWhatDoesNotFit) {
  JournalOf journal("test-gain");
  auto gain = must_load("test-gain");
  const Bytes saved = blob(kStateParameters, 1, floats({0.25f, 1.0f}));
  ASSERT_TRUE(gain.instance->load_state({saved, {1, 2, 3}}).ok());  // the controller blob is ignored
  EXPECT_EQ(journal->program, 1);
  EXPECT_EQ(gain.instance->save_state()->component, saved);

  const auto input = testing::sine_input(128);
  const auto out = testing::render_block(*gain.processor, {}, 128, &input);
  // The parameter 0.25 is a gain of 0.5 and 1.0 in the second one inverts the polarity, hence the
  // factor -0.5.
  for (std::size_t i = 0; i < 128; ++i) ASSERT_FLOAT_EQ(out.left[i], -0.5f * input.left[i]);

  Bytes longer = blob(kStateParameters, 0, floats({0.5f, 0.0f, 0.9f}));
  // The blob now holds a float for a third parameter the plug-in lacks, and a stray byte that
  // makes no whole float. Both are ignored and loading still succeeds.
  longer.push_back(7);
  ASSERT_TRUE(gain.instance->load_state({longer, {}}).ok());
  EXPECT_EQ(gain.instance->save_state()->component, blob(kStateParameters, 0, floats({0.5f, 0.0f})));

  Bytes shorter = blob(kStateParameters, 0, floats({0.75f}));
  shorter.push_back(1);
  ASSERT_TRUE(gain.instance->load_state({shorter, {}}).ok());
  // Only the first parameter was in the blob, so the second keeps the 0.0 from the load before; it
  // is not reset to a default.
  EXPECT_EQ(gain.instance->save_state()->component, blob(kStateParameters, 0, floats({0.75f, 0.0f})));
}

// A damaged blob may name a program the plug-in lacks or hold values that are no numbers: neither reaches it.
TEST(Vst2State, DamagedProgramsAndValuesStayAway) {
  JournalOf journal("test-gain");
  auto gain = must_load("test-gain");
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Bytes component;
    std::int32_t program;  // the plug-in's program afterwards
    Bytes values;          // its parameters afterwards
  };
  const Case cases[] = {
      {"last program", blob(kStateParameters, 1, floats({0.5f, 0.0f})), 1, floats({0.5f, 0.0f})},
      {"program past the last", blob(kStateParameters, 2, floats({0.5f, 0.0f})), 0, floats({0.5f, 0.0f})},
      {"negative program", blob(kStateParameters, -1, floats({0.5f, 0.0f})), 0, floats({0.5f, 0.0f})},
      {"largest program", blob(kStateChunk, 0x7FFFFFFF, {1, 2, 3}), 0, floats({0.25f, 1.0f})},
      {"not-a-number", blob(kStateParameters, 1, floats({nan, 0.0f})), 1, floats({0.25f, 0.0f})},
      {"infinities", blob(kStateParameters, 1, floats({inf, -inf})), 1, floats({0.25f, 1.0f})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores a known baseline before each case: program 0, values 0.25 and 1.0. Where a case
    // expects one of these afterwards, the damaged part was left out; the sound parts still apply.
    // For example, NaN keeps 0.25 while the 0.0 beside it is taken.
    ASSERT_TRUE(gain.instance->load_state({blob(kStateParameters, 0, floats({0.25f, 1.0f})), {}}).ok());
    ASSERT_TRUE(gain.instance->load_state({c.component, {}}).ok());
    EXPECT_EQ(journal->program, c.program);
    EXPECT_EQ(gain.instance->save_state()->component, blob(kStateParameters, c.program, c.values));
  }
}

TEST(Vst2State, PluginWithNoParametersSavesTheHeaderAlone) {
  auto none = must_load("test-no-params");
  const auto state = none.instance->save_state();
  ASSERT_TRUE(state.ok());
  // With no parameters the blob is just the 9 header bytes, and loading it back must count as
  // valid, not as too short.
  EXPECT_EQ(state->component, blob(kStateParameters, 0, {}));
  EXPECT_TRUE(none.instance->load_state(*state).ok());
}

TEST(Vst2State, RefusesWhatItCannotSaveOrApply) {
  auto synth = must_load("test-synth");
  auto mono = must_load("test-mono");
  auto empty_chunk = must_load("test-empty-chunk");
  JournalOf journal("test-synth");

  struct Case {
    const char* what;
    Bytes component;
    std::string error;
  };
  // The second case is one byte short of the 9-byte header, so the right magic alone is not
  // enough. The unknown kind must stay last: it is the one that sets program 3, checked after the
  // loop.
  const Case cases[] = {
      {"empty", {}, "это не сохранённое состояние VST2"},
      {"8 bytes with the magic", {'K', 'L', 'V', '2', 1, 0, 0, 0}, "это не сохранённое состояние VST2"},
      {"other magic", {'K', 'L', 'V', '3', 1, 0, 0, 0, 0}, "это не сохранённое состояние VST2"},
      {"unknown kind", blob(7, 3, {}), "неизвестный вид состояния VST2 (7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(synth.instance->load_state({c.component, {}}).error().chain(), c.error);
  }
  EXPECT_EQ(journal->program, 3);  // the program was set before the kind was refused

  // A plug-in may leave the parameter functions null; saving and loading then end in an error and
  // not in a call through a null pointer.
  EXPECT_EQ(mono.instance->save_state().error().chain(), "у плагина нет getParameter");
  EXPECT_EQ(mono.instance->load_state({blob(kStateParameters, 0, floats({1.0f})), {}}).error().chain(),
            "у плагина нет setParameter");
  // A plug-in that hands over no chunk makes saving fail, so no blob with an empty body is stored
  // as if it were a state.
  EXPECT_EQ(empty_chunk.instance->save_state().error().chain(), "плагин не отдал состояние (effGetChunk)");
}

}  // namespace
}  // namespace vst2host::plugin
