/*
 * Checks the answers a VST2 plug-in gets when it calls back into the host. host_callback looks for
 * a HostState first through the effect's resvd2, then through LOADING, which covers calls made
 * while a plug-in is still being loaded; with neither it falls back to fixed defaults such as
 * 44100 Hz. Requests like a new window size are stored in that state for other code to pick up.
 * Time information is computed from the state's transport and sample position into a record that
 * belongs to the calling thread.
 */
#include "vst2host/host.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/plugin.h"
#include "vst2host/tests/test_plugins.h"

namespace vst2host::host {
namespace {

using testing::fresh_transport;

// An AEffect that points at a host state the way an opened plug-in does.
struct Plugged {
  explicit Plugged(double rate = 48000.0) : state(fresh_transport(), "/plugins/here", rate) {
    std::memset(&effect, 0, sizeof effect);
    // resvd2 points at this object's own member, so the effect may be used only while this Plugged
    // is alive.
    effect.resvd2 = reinterpret_cast<std::intptr_t>(&state);
  }
  std::intptr_t call(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr) {
    return host_callback(&effect, opcode, index, value, ptr, 0.0f);
  }
  HostState state;
  abi::AEffect effect;
};

TEST(HostCallback, AnswersFixedOpcodesWithAndWithoutState) {
  Plugged p;
  struct Case {
    std::int32_t opcode;
    std::intptr_t answer;
  };
  // The answers that must not depend on a state: the loop asks once with a plugged effect and once
  // with a null one. The last three rows show opcodes that get a plain 0, among them the
  // out-of-range -1 and 1000.
  const Case cases[] = {{abi::audioMasterAutomate, 1},  {abi::audioMasterVersion, 2400},
                        {abi::audioMasterIdle, 1},      {abi::audioMasterWantMidi, 1},
                        {abi::audioMasterGetAutomationState, 1}, {abi::audioMasterGetVendorVersion, 1},
                        {abi::audioMasterGetLanguage, 1}, {abi::audioMasterUpdateDisplay, 1},
                        {abi::audioMasterBeginEdit, 1}, {abi::audioMasterEndEdit, 1},
                        {abi::audioMasterCurrentId, 0}, {abi::audioMasterProcessEvents, 0},
                        {abi::audioMasterGetCurrentProcessLevel, abi::kVstProcessLevelUser},
                        {abi::audioMasterGetBlockSize, engine::plugin::BLOCK_SIZE.load()},
                        {45, 0}, {-1, 0}, {1000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opcode);
    EXPECT_EQ(p.call(c.opcode), c.answer);
    EXPECT_EQ(host_callback(nullptr, c.opcode, 0, 0, nullptr, 0.0f), c.answer);
  }
  // Without a state the host has a default rate to offer but no time record or folder, so those
  // two answer 0, which a plug-in reads as a null pointer. Change and resize requests are still
  // acknowledged with 1.
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 44100);
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterGetDirectory, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterIOChanged, 0, 0, nullptr, 0.0f), 1);
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterSizeWindow, 300, 200, nullptr, 0.0f), 1);
}

TEST(HostCallback, ReportsStateRateFolderAndRequests) {
  Plugged p(48000.0);
  EXPECT_EQ(p.call(abi::audioMasterGetSampleRate), 48000);
  EXPECT_STREQ(reinterpret_cast<const char*>(p.call(abi::audioMasterGetDirectory)), "/plugins/here");

  EXPECT_EQ(p.call(abi::audioMasterIOChanged), 1);
  EXPECT_TRUE(p.state.io_changed.load());

  p.call(abi::audioMasterSizeWindow, 640, 480);
  // Width sits in the high 32 bits and height in the low 32, so one atomic value carries both and
  // a reader cannot see the width of one request with the height of another.
  EXPECT_EQ(p.state.pending_size.load(), std::uint64_t{640} << 32 | 480);
  p.call(abi::audioMasterSizeWindow, 0, 0);  // a later request replaces the earlier one; 0 becomes 1
  EXPECT_EQ(p.state.pending_size.load(), std::uint64_t{1} << 32 | 1);
  // If the 7 above the low 32 bits were not cut off, it would run into the width: 800 | 7 is 807.
  p.call(abi::audioMasterSizeWindow, 800, (std::intptr_t{7} << 32) | 600);  // only the low 32 bits count
  EXPECT_EQ(p.state.pending_size.load(), std::uint64_t{800} << 32 | 600);
}

TEST(HostCallback, WritesTheHostNameAndAnswersCanDo) {
  char text[64];
  // Filled with x so that a missing terminator shows: the comparison would then read on past the
  // name.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterGetVendorString, 0, 0, text, 0.0f), 1);
  EXPECT_STREQ(text, "Kelvane");
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterGetProductString, 0, 0, text, 0.0f), 1);
  EXPECT_STREQ(text, "Kelvane");
  // A null buffer is accepted: the answer is still 1 and nothing is written.
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterGetProductString, 0, 0, nullptr, 0.0f), 1);

  for (const char* yes : {"sizeWindow", "supplyIdle", "sendVstEvents", "sendVstTimeInfo", "sendVstMidiEvent",
                          "startStopProcess"}) {
    char copy[32];
    // The callback takes a non-const pointer, so the literal is copied into a writable buffer
    // first.
    std::strcpy(copy, yes);
    EXPECT_EQ(host_callback(nullptr, abi::audioMasterCanDo, 0, 0, copy, 0.0f), 1) << yes;
  }
  // Matching is exact: another case, a trailing space or an empty string makes the answer 0.
  for (const char* no : {"receiveVstEvents", "sizewindow", "sizeWindow ", ""}) {
    char copy[32];
    std::strcpy(copy, no);
    EXPECT_EQ(host_callback(nullptr, abi::audioMasterCanDo, 0, 0, copy, 0.0f), 0) << no;
  }
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterCanDo, 0, 0, nullptr, 0.0f), 0);
}

TEST(HostCallback, FindsTheStateBeingLoadedOnThisThreadOnly) {
  HostState loading(fresh_transport(), "", 96000.0);
  // During loading the plug-in may call back before it has an effect that points at its state;
  // this pointer answers for it, on the loading thread alone.
  LOADING = &loading;
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 96000);
  std::intptr_t elsewhere = 0;
  std::thread([&] { elsewhere = host_callback(nullptr, abi::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f); })
      .join();
  EXPECT_EQ(elsewhere, 44100);
  // resvd2 wins over LOADING.
  Plugged p(22050.0);
  EXPECT_EQ(p.call(abi::audioMasterGetSampleRate), 22050);
  // The state is a local of this test. Left set, the pointer would dangle, and later tests that
  // expect the defaults would read through it.
  LOADING = nullptr;
}

TEST(HostCallback, ProcessLevelFollowsInAudio) {
  IN_AUDIO = true;
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f), 2);
  // The flag outlives the test, so it must be put back for the tests that expect the user level.
  IN_AUDIO = false;
  EXPECT_EQ(host_callback(nullptr, abi::audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f), 1);
}

TEST(SampleRateAnswer, TruncatesAndSaturates) {
  EXPECT_EQ(rate_as_integer(44100.9), 44100);
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so these inputs
  // need answers of their own: 0 for NaN, the largest value for the rest.
  EXPECT_EQ(rate_as_integer(std::nan("")), 0);
  EXPECT_EQ(rate_as_integer(1e300), std::numeric_limits<std::intptr_t>::max());
  EXPECT_EQ(rate_as_integer(std::numeric_limits<double>::infinity()), std::numeric_limits<std::intptr_t>::max());
}

TEST(TimeInfo, FollowsTransportAndSamplePosition) {
  // Not passed to anything: while it exists, the time the callback reads stands at 10 s, given in
  // microseconds.
  engine::clock::ManualClock clock(10'000'000);
  Plugged p(48000.0);
  auto& transport = *p.state.transport;
  transport.tempo = 100.0;
  transport.clock_tempo = 150.0;
  p.state.sample_pos = 96000;

  struct Case {
    const char* what;
    std::uint64_t last_tick_us;
    double tempo;
  };
  // A recent tick selects clock_tempo, otherwise tempo applies: 0.4 s still counts, 0.6 s does
  // not. A tick 0.1 s ahead counts as recent too; plain unsigned subtraction would wrap to a huge
  // age and drop it.
  const Case cases[] = {{"no tick", 0, 100.0},
                        {"tick 0.4 s ago", 9'600'000, 150.0},
                        {"tick 0.6 s ago", 9'400'000, 100.0},
                        {"tick in the future", 10'100'000, 150.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    transport.last_tick_us = c.last_tick_us;
    const auto* t = reinterpret_cast<const abi::VstTimeInfo*>(p.call(abi::audioMasterGetTime));
    ASSERT_EQ(t, &TIME_INFO);
    EXPECT_EQ(t->tempo, c.tempo);
    // 96000 samples at 48000 Hz are 2 s, so 150 beats per minute give 2 · 150 / 60 = 5 quarters.
    EXPECT_DOUBLE_EQ(t->ppqPos, 2.0 * c.tempo / 60.0);
  }

  transport.last_tick_us = 0;
  transport.tempo = 120.0;
  const auto* t = reinterpret_cast<const abi::VstTimeInfo*>(p.call(abi::audioMasterGetTime, 0, 0xFFFF));
  EXPECT_EQ(t->samplePos, 96000.0);
  EXPECT_EQ(t->sampleRate, 48000.0);
  EXPECT_EQ(t->nanoSeconds, 10'000'000.0 * 1000.0);
  EXPECT_EQ(t->ppqPos, 4.0);
  // 2 s at 120 beats per minute are exactly 4 quarters, so the second 4/4 bar starts right here.
  EXPECT_EQ(t->barStartPos, 4.0);
  EXPECT_EQ(t->timeSigNumerator, 4);
  EXPECT_EQ(t->timeSigDenominator, 4);
  EXPECT_EQ(t->flags, 0x2F00 | abi::kVstTransportPlaying);
  EXPECT_EQ(t->cycleEndPos, 0.0);

  p.state.sample_pos = 180000;  // 7.5 quarters
  // 7.5 quarters lie in the bar from 4 to 8, so the start is rounded down to 4.
  EXPECT_EQ(fill_time_info(p.state, 10'000'000)->barStartPos, 4.0);
  transport.running = false;
  EXPECT_EQ(fill_time_info(p.state, 10'000'000)->flags, 0x2F00);

  // A rate of 0 must not be divided by: the position is 0 instead of NaN or infinity.
  HostState no_rate(fresh_transport(), "", 0.0);
  EXPECT_EQ(fill_time_info(no_rate, 0)->ppqPos, 0.0);
}

TEST(TimeInfo, EveryThreadHasItsOwnRecord) {
  Plugged p;
  const auto* mine = reinterpret_cast<const abi::VstTimeInfo*>(p.call(abi::audioMasterGetTime));
  const abi::VstTimeInfo* theirs = nullptr;
  std::thread([&] { theirs = reinterpret_cast<const abi::VstTimeInfo*>(p.call(abi::audioMasterGetTime)); }).join();
  // The other thread has ended and its record with it, so only the addresses are compared.
  EXPECT_NE(mine, theirs);
  abi::VstTimeInfo fresh;
  // The copy is taken inside the thread, before any callback there, and so shows the initial
  // values: 4/4 and no tempo.
  std::thread([&] { fresh = TIME_INFO; }).join();
  EXPECT_EQ(fresh.timeSigNumerator, 4);
  EXPECT_EQ(fresh.timeSigDenominator, 4);
  EXPECT_EQ(fresh.tempo, 0.0);
}

}  // namespace
}  // namespace vst2host::host
