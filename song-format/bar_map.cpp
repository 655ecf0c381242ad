/*
 * Converts ticks to bars and beats and back. The constructor turns each signature into a run with
 * its own bar and beat length, and lookups binary-search the runs, so signatures must arrive
 * sorted by tick.
 */
#include "song-format/bar_map.h"

#include <algorithm>
#include <limits>

namespace song_format {

BarMap::BarMap(u16 ppq, std::span<const TimeSignature> signatures) {
  const auto add = [&](const TimeSignature& signature) {
    Run run;
    run.tick = signature.tick;
    // At ppq 480, 6/8 gives 480 * 4 * 6 / 8 = 1440 ticks; the clamps keep later divisors nonzero.
    run.length = std::max<u64>(1, u64(ppq) * 4 * signature.numerator / std::max<u64>(1, signature.denominator));
    run.beat = std::max<u64>(1, run.length / std::max<u64>(1, signature.numerator));
    if (!runs_.empty()) {
      // An incomplete bar before the next signature counts whole.
      const Run& before = runs_.back();
      // With 1920-tick bars, a change 2000 ticks in advances two bars.
      run.first_bar = before.first_bar + (run.tick - before.tick + before.length - 1) / before.length;
    }
    runs_.push_back(run);
  };
  runs_.reserve(signatures.size() + 1);
  // Lookups step back from upper_bound, so some run must start at or before the queried tick.
  if (signatures.empty() || signatures.front().tick != 0) add(TimeSignature{});
  for (const TimeSignature& signature : signatures) add(signature);
}

const BarMap::Run& BarMap::run_at(u64 tick) const {
  return *std::prev(std::upper_bound(runs_.begin(), runs_.end(), tick, [](u64 t, const Run& r) { return t < r.tick; }));
}

BarBeat BarMap::bar_beat(u64 tick) const {
  const Run& in = run_at(tick);
  const u64 into = tick - in.tick;
  const u64 rest = into % in.length;
  return {in.first_bar + into / in.length, rest / in.beat, rest % in.beat};
}

u64 BarMap::beat_length(u64 tick) const { return run_at(tick).beat; }

u64 BarMap::bar_tick(u64 bar) const {
  const auto after =
      std::upper_bound(runs_.begin(), runs_.end(), bar, [](u64 b, const Run& r) { return b < r.first_bar; });
  const Run& in = *std::prev(after);
  const u64 into = bar - in.first_bar;
  // Dividing first detects overflow before multiplying; such bars saturate to the maximum.
  if (into > (std::numeric_limits<u64>::max() - in.tick) / in.length) return std::numeric_limits<u64>::max();
  return in.tick + in.length * into;
}

}  // namespace song_format
