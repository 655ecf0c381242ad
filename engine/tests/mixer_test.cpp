// Lanes, the master stage and the device sample formats.
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lane.h"
#include "engine/master.h"
#include "engine/sample_format.h"

namespace engine::audio {
namespace {

constexpr double kRate = 48000.0;

// A lane with its control block, mixing into a stereo (or other) device.
struct LaneRig {
  // With `delay_memory` the lane's delay lines lie there, else they are its own.
  explicit LaneRig(std::size_t channels = 2, std::span<float> delay_memory = {})
      : lane(delay_memory.empty() ? Lane() : Lane(delay_memory)), device(channels, std::vector<float>(WORK_SAMPLES)) {
    // These pointers stay good because the device buffers get their full size in the initializer
    // list and are not resized later. A copied rig would still point at the original's buffers.
    for (auto& c : device) pointers.push_back(c.data());
  }
  // Runs one chunk with the given input; returns the master left/right output.
  void chunk(float in_left, float in_right, std::size_t n = 256, bool any_solo = false) {
    for (std::size_t i = 0; i < n; ++i) {
      lane.left()[i] = in_left;
      lane.right()[i] = in_right;
    }
    run(n, any_solo);
  }
  // Runs one chunk of what the lane's work buffers hold.
  void run(std::size_t n, bool any_solo = false) {
    // Every output is cleared first, so that a test reads what this chunk produced and nothing
    // left from an earlier one.
    std::fill(master_left.begin(), master_left.end(), 0.0f);
    std::fill(master_right.begin(), master_right.end(), 0.0f);
    for (auto& c : device) std::fill(c.begin(), c.end(), 0.0f);
    lane.finish(control, MixContext{master_left.data(), master_right.data(), pointers, n, smoothing(0.015, kRate),
                                    &average, any_solo});
  }
  // Settles the smoothed gains at their targets.
  void settle(float in_left = 1.0f, float in_right = 1.0f) {
    // 40 chunks of 256 are 10240 frames, about 213 ms or 14 time constants of 15 ms, which leaves
    // about a millionth of the step to go.
    for (int i = 0; i < 40; ++i) chunk(in_left, in_right);
  }

  Lane lane;
  LevelAverage average{smoothing(0.3, kRate)};
  ControlBlock control;
  std::vector<float> master_left = std::vector<float>(WORK_SAMPLES);
  std::vector<float> master_right = std::vector<float>(WORK_SAMPLES);
  std::vector<std::vector<float>> device;
  std::vector<float*> pointers;
};

TEST(Lane, PanIsABalanceLawAndVolumeIsInDecibels) {
  struct Case {
    float pan, volume_db;
    float left, right;
  };
  // Pan lowers just the side it moves away from: -0.5 keeps left at 1 and halves right, and 3 acts
  // like 1. In the last case -6 dB is a factor of 0.5012, and pan 0.5 halves that on the left to
  // 0.2506.
  const Case cases[] = {
      {0.0f, 0.0f, 1.0f, 1.0f},    {-0.5f, 0.0f, 1.0f, 0.5f},  {1.0f, 0.0f, 0.0f, 1.0f},
      {-1.0f, 0.0f, 1.0f, 0.0f},   {3.0f, 0.0f, 0.0f, 1.0f},   {0.0f, -96.0f, 0.0f, 0.0f},
      {0.0f, -120.0f, 0.0f, 0.0f}, {0.0f, 6.0f, 1.9953f, 1.9953f}, {0.5f, -6.0f, 0.2506f, 0.5012f},
  };
  for (const Case& c : cases) {
    LaneRig rig;
    rig.control.pan = c.pan;
    rig.control.volume = c.volume_db;
    rig.settle();
    EXPECT_NEAR(rig.master_left[255], c.left, 1e-3) << c.pan << " " << c.volume_db;
    EXPECT_NEAR(rig.master_right[255], c.right, 1e-3) << c.pan << " " << c.volume_db;
  }
}

TEST(Lane, GainsFadeInInsteadOfJumping) {
  LaneRig rig;
  // The gain starts at 0 with a target of 1, so a single frame shows exactly one smoothing step.
  rig.chunk(1.0f, 1.0f, 1);
  EXPECT_NEAR(rig.master_left[0], smoothing(0.015, kRate), 1e-6);
  // About 63% of the way after 15 ms.
  LaneRig ramp;
  // 720 frames are 0.015 s at 48 kHz. One frame per chunk also shows that the gain carries over
  // from call to call.
  for (int i = 0; i < 720; ++i) ramp.chunk(1.0f, 1.0f, 1);
  EXPECT_NEAR(ramp.master_left[0], 1.0f - std::exp(-1.0f), 0.01f);
}

TEST(Lane, DelayShiftsTheSignalAndCanShrinkWithoutClearing) {
  LaneRig rig;
  // Silent input lets the gains reach their targets while the delay line takes in nothing but
  // zeros, so the impulse below comes out alone and at full level.
  rig.settle(0.0f, 0.0f);
  rig.control.volume = 0.0f;
  rig.settle(0.0f, 0.0f);
  rig.lane.set_delay(100);
  std::vector<float> out;
  for (int block = 0; block < 2; ++block) {
    // The buffers are filled by hand because chunk writes one constant value to all frames, and an
    // impulse needs a single frame.
    for (std::size_t i = 0; i < 256; ++i) rig.lane.left()[i] = rig.lane.right()[i] = 0.0f;
    std::fill(rig.master_left.begin(), rig.master_left.end(), 0.0f);
    std::fill(rig.master_right.begin(), rig.master_right.end(), 0.0f);
    if (block == 0) rig.lane.left()[10] = 1.0f;
    rig.lane.finish(rig.control, MixContext{rig.master_left.data(), rig.master_right.data(), rig.pointers, 256,
                                            smoothing(0.015, kRate), &rig.average, false});
    // Joined blocks make the index in out a frame count from the start of the first block: an
    // impulse at 10 with a delay of 100 is due at 110.
    out.insert(out.end(), rig.master_left.begin(), rig.master_left.begin() + 256);
  }
  // Compares magnitudes, so a negative peak would be found as well.
  const auto impulse_at = [](const std::vector<float>& s) {
    return std::max_element(s.begin(), s.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
           s.begin();
  };
  EXPECT_EQ(impulse_at(out), 110);
  EXPECT_NEAR(out[110], 1.0f, 1e-4);

  // Shrinking to 50 reads older samples of the same line: an impulse written now comes out 50 later.
  std::fill(rig.master_left.begin(), rig.master_left.end(), 0.0f);
  for (std::size_t i = 0; i < 256; ++i) rig.lane.left()[i] = rig.lane.right()[i] = 0.0f;
  rig.lane.left()[0] = 1.0f;
  rig.lane.set_delay(50);
  rig.lane.finish(rig.control, MixContext{rig.master_left.data(), rig.master_right.data(), rig.pointers, 256,
                                          smoothing(0.015, kRate), &rig.average, false});
  EXPECT_NEAR(rig.master_left[50], 1.0f, 1e-4);
  EXPECT_EQ(rig.lane.delay(), 50u);
  // A request beyond the limit is cut to MAX_DELAY rather than refused.
  rig.lane.set_delay(20000);
  EXPECT_EQ(rig.lane.delay(), MAX_DELAY);
}

TEST(Lane, LanesSideBySideInOneMemoryKeepTheirDelayLinesApart) {
  // Lane a fills both its delay lines with 1, left and right; lane b, on the memory right after a's, must still
  // delay its impulse over silence.
  std::vector<float> memory(2 * LANE_DELAY_MEMORY, 0.0f);
  LaneRig a(2, std::span<float>(memory).first(LANE_DELAY_MEMORY));
  LaneRig b(2, std::span<float>(memory).subspan(LANE_DELAY_MEMORY));
  for (LaneRig* rig : {&a, &b}) {
    rig->control.volume = 0.0f;
    rig->settle(0.0f, 0.0f);
  }
  a.lane.set_delay(100);
  b.lane.set_delay(MAX_DELAY);
  // Lane a runs for twice the length of a delay line, so its writes go all the way round before b
  // is read. A write past its end would put ones into b's memory.
  for (std::size_t done = 0; done < 2 * DELAY_LINE; done += 1024) a.chunk(1.0f, 1.0f, 1024);
  EXPECT_NEAR(a.master_left[1023], 1.0f, 1e-4);
  EXPECT_NEAR(a.master_right[1023], 1.0f, 1e-4);

  std::vector<float> left, right;
  // Enough frames for the impulse at frame 7 to come out at 7 + MAX_DELAY. The two sides carry
  // different heights, so a mix-up of left and right would show.
  for (std::size_t done = 0; done < MAX_DELAY + 1024; done += 1024) {
    for (std::size_t i = 0; i < 1024; ++i) {
      b.lane.left()[i] = done == 0 && i == 7 ? 1.0f : 0.0f;
      b.lane.right()[i] = done == 0 && i == 7 ? 0.5f : 0.0f;
    }
    b.run(1024);
    left.insert(left.end(), b.master_left.begin(), b.master_left.begin() + 1024);
    right.insert(right.end(), b.master_right.begin(), b.master_right.begin() + 1024);
  }
  // Each frame is compared, not just the peak, since a stray 1 from lane a could turn up anywhere.
  for (std::size_t f = 0; f < left.size(); ++f) {
    const bool impulse = f == 7 + MAX_DELAY;
    ASSERT_NEAR(left[f], impulse ? 1.0f : 0.0f, 1e-4) << "frame " << f;
    ASSERT_NEAR(right[f], impulse ? 0.5f : 0.0f, 1e-4) << "frame " << f;
  }
}

TEST(Lane, MuteAndSoloSilenceSmoothly) {
  struct Case {
    bool mute, solo, any_solo;
    bool sounds;
  };
  // Mute wins over solo, as the last case shows. With any_solo set, a lane sounds just when it is
  // soloed itself and not muted.
  const Case cases[] = {{false, false, false, true}, {true, false, false, false}, {false, false, true, false},
                        {false, true, true, true},   {true, true, true, false}};
  for (const Case& c : cases) {
    LaneRig rig;
    rig.control.mute = c.mute;
    rig.control.solo = c.solo;
    for (int i = 0; i < 40; ++i) rig.chunk(1.0f, 1.0f, 256, c.any_solo);
    EXPECT_EQ(rig.master_left[255] > 0.99f, c.sounds);
    // True here for a lane resting at full gain too, not just for one whose gain is still moving.
    EXPECT_EQ(rig.lane.fading(), c.sounds);
  }
}

TEST(Lane, OutputPairsTheDeviceDoesNotHaveGoToTheMaster) {
  LaneRig quad(4);
  // The value is the index of the pair's first device channel: 2 means channels 2 and 3, which a
  // stereo device lacks.
  quad.control.output_pair = 2;
  quad.settle();
  EXPECT_NEAR(quad.device[2][255], 1.0f, 1e-3);
  EXPECT_NEAR(quad.device[3][255], 1.0f, 1e-3);
  EXPECT_EQ(quad.master_left[255], 0.0f);

  LaneRig stereo(2);
  stereo.control.output_pair = 2;
  stereo.settle();
  EXPECT_NEAR(stereo.master_left[255], 1.0f, 1e-3);
  EXPECT_EQ(stereo.device[0][255], 0.0f);
}

TEST(Lane, MetersTakePeaksAndRms) {
  LaneRig rig;
  // 400 chunks of 256 frames last about 2.1 s, seven time constants of the 0.3 s average, so the
  // RMS is within its tolerance. The peaks alone would need far less.
  for (int i = 0; i < 400; ++i) rig.chunk(0.5f, -0.25f);
  EXPECT_NEAR(take(rig.control.peak_left), 0.5f, 1e-4);
  EXPECT_NEAR(take(rig.control.peak_right), 0.25f, 1e-4);
  // take empties the peak as it reads it, so a second read gives 0, while the RMS below is loaded
  // and stays.
  EXPECT_EQ(take(rig.control.peak_left), 0.0f);
  EXPECT_NEAR(rig.control.rms_left.load(), 0.5f, 1e-3);
  EXPECT_NEAR(rig.control.rms_right.load(), 0.25f, 1e-3);
}

TEST(Lane, RmsFollowsTheSampleBySampleAverageAtEveryChunkSize) {
  LaneRig rig;
  for (int i = 0; i < 100; ++i) rig.chunk(0.0f, 0.0f);  // steady gains
  const double a = smoothing(0.3, kRate);
  // The reference runs on mean squares, as the smoothing does, and the meter holds the root, hence
  // the squaring here.
  double mean_square = static_cast<double>(rig.control.rms_left.load()) * rig.control.rms_left.load();
  std::uint32_t seed = 5;
  // Sizes run from a single frame to 1024, with odd ones between, so that the result may not
  // depend on how the signal is cut up.
  const std::size_t sizes[] = {1, 7, 8, 37, 64, 256, 1000, 1024};
  for (int round = 0; round < 30; ++round) {
    for (const std::size_t n : sizes) {
      std::vector<float> in(n);
      for (float& x : in) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give 0 up to just below 1, so the noise lies from -0.5
        // to just below 0.5. The fixed seed repeats it on every run.
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
      }
      std::fill(rig.master_left.begin(), rig.master_left.end(), 0.0f);
      std::fill(rig.master_right.begin(), rig.master_right.end(), 0.0f);
      std::copy(in.begin(), in.end(), rig.lane.left());
      std::copy(in.begin(), in.end(), rig.lane.right());
      rig.lane.finish(rig.control, MixContext{rig.master_left.data(), rig.master_right.data(), rig.pointers, n,
                                              smoothing(0.015, kRate), &rig.average, false});
      float peak = 0.0f;
      for (std::size_t i = 0; i < n; ++i) {
        // The reference is fed the lane's output, not its input, so the gain does not enter the
        // comparison.
        const double y = rig.master_left[i];
        mean_square += (y * y - mean_square) * a;
        peak = std::max(peak, std::fabs(rig.master_left[i]));
      }
      ASSERT_NEAR(rig.control.rms_left.load(), std::sqrt(mean_square), 2e-5 * std::sqrt(mean_square) + 1e-9)
          << "chunk of " << n << " in round " << round;
      // Taken after every chunk, or an earlier, higher peak would still stand. No smoothing is
      // involved, so the match is exact.
      ASSERT_EQ(take(rig.control.peak_left), peak) << "chunk of " << n;
    }
  }
  EXPECT_GT(mean_square, 0.01);  // the signal did reach the meter
}

// The master stage on a stereo or mono device.
struct MasterRig {
  explicit MasterRig(std::size_t channels = 2) : master(1.0f, kRate), device(channels, std::vector<float>(1024)) {
    for (auto& c : device) pointers.push_back(c.data());
  }
  void chunk(float l, float r, std::size_t n, bool limiter_on = true) {
    for (auto& c : device) std::fill(c.begin(), c.end(), 0.0f);
    std::fill_n(master.left.begin(), n, l);
    std::fill_n(master.right.begin(), n, r);
    master.process_chunk(control, n, 1.0f, limiter_on, pointers, 0);
  }
  Master master;
  ControlBlock control;
  std::vector<std::vector<float>> device;
  std::vector<float*> pointers;
};

TEST(Master, LimiterHoldsTheCeilingAndReleasesIn100ms) {
  MasterRig rig;
  rig.master.start_block();
  rig.chunk(2.0f, 0.5f, 1);
  EXPECT_NEAR(rig.device[0][0], LIMITER_CEILING, 1e-6);
  // The louder side sets one gain for both, which keeps the stereo balance: 2.0 needs about 0.483
  // to meet the ceiling, and the 0.5 on the right is scaled by the same factor.
  EXPECT_NEAR(rig.device[1][0], 0.5f * LIMITER_CEILING / 2.0f, 1e-6);
  const float after_hit = rig.master.limiter_gain;
  EXPECT_NEAR(after_hit, 0.483f, 1e-3);
  // 100 ms of quiet signal: the gain recovers 63% of the way back to 1.
  for (int i = 0; i < 4800; ++i) rig.chunk(0.1f, 0.1f, 1);
  EXPECT_NEAR(rig.master.limiter_gain, after_hit + (1.0f - after_hit) * (1.0f - std::exp(-1.0f)), 0.005f);

  EngineStats stats;
  rig.master.publish(stats);
  // The lowest gain is reported, not the current one, which has risen to about 0.81 by now. The
  // peak below is likewise measured after limiting: the ceiling, not 2.0.
  EXPECT_NEAR(stats.limiter_min_gain.load(), after_hit, 1e-6);
  EXPECT_NEAR(take(stats.master_peak_left), LIMITER_CEILING, 1e-6);
}

TEST(Master, LimiterOffKeepsTheMinimumAtOne) {
  MasterRig rig;
  rig.master.start_block();
  rig.chunk(2.0f, 2.0f, 64, false);
  EXPECT_EQ(rig.device[0][63], 2.0f);
  EngineStats stats;
  rig.master.publish(stats);
  EXPECT_EQ(stats.limiter_min_gain.load(), 1.0f);
}

TEST(Master, MonoDeviceGetsTheAverage) {
  MasterRig rig(1);
  // (0.5 + 0.1) / 2 is 0.3, low enough for the limiter, which is on by default here, to leave it
  // alone.
  rig.chunk(0.5f, 0.1f, 8);
  EXPECT_NEAR(rig.device[0][7], 0.3f, 1e-6);
}

TEST(SampleFormat, ConversionTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x;
    bool clipped;
    double f64;
    std::int32_t i32;
    std::int16_t i16;
  };
  // Integers scale by 2^31 or 2^15, so -1 fits exactly while +1 is one too many and is capped: 0.5
  // gives 16384, 1.0 gives 32767. NaN becomes 0 and counts as clipped; exactly 1 or -1 does not.
  const Case cases[] = {
      {0.0f, false, 0.0, 0, 0},
      {1.0f, false, 1.0, 2147483647, 32767},
      {-1.0f, false, -1.0, -2147483647 - 1, -32768},
      {1.5f, true, 1.0, 2147483647, 32767},
      {-3.0f, true, -1.0, -2147483647 - 1, -32768},
      {0.5f, false, 0.5, 1073741824, 16384},
      {-0.5f, false, -0.5, -1073741824, -16384},
      {0.99999994f, false, 0.99999994f, 2147483520, 32767},  // the largest float below 1 stays below the cap
      {0.00002f, false, 0.00002f, 42949, 0},  // truncated toward zero
      {-0.00002f, false, -0.00002f, -42949, 0},
      {nan, true, 0.0, 0, 0},
      {std::numeric_limits<float>::infinity(), true, 1.0, 2147483647, 32767},
  };
  for (const Case& c : cases) {
    float x = c.x;
    // Must come before the conversions: it changes x in place, and they are checked on the clamped
    // value.
    EXPECT_EQ(clamp_sample(x), c.clipped) << c.x;
    EXPECT_EQ(to_device<double>(x), c.f64) << c.x;
    EXPECT_EQ(to_device<float>(x), static_cast<float>(c.f64)) << c.x;
    EXPECT_EQ(to_device<std::int32_t>(x), c.i32) << c.x;
    EXPECT_EQ(to_device<std::int16_t>(x), c.i16) << c.x;
  }
}

}  // namespace
}  // namespace engine::audio
