#pragma once
// The passes of a loop take: what the band played is kept, at each place of the loop, from the latest pass that played
// there, with that pass's marks and, where its stretch begins, its pedals and wheel; what the player played is kept
// from every pass.

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "song-engine/take.h"
#include "song-engine/take_controls.h"

namespace song_engine::take {

// Where something recorded lies in the take and who played it: a note by its note-on, anything else by itself.
struct Origin {
  u32 pass = 0;
  u64 tick = 0;
  u8 by = rec::PLAYER;
  bool operator==(const Origin&) const = default;
};

// A section or chord mark where the band sent it.
template <typename T>
struct Mark {
  Origin at;
  T value;
};

// Which pass of a looped take the band's part keeps at each place of the loop: the latest that played there, the last
// pass up to where the take ended and the pass before it from there on. A cut at the loop end ends the pass that
// reached it; a place outside the loop was played by one pass only. What the player played is kept from every pass.
struct LatestPass {
  Loop loop;
  u32 end_pass = 1;
  u64 end_tick = 0;

  bool keeps(Origin at) const {
    if (at.by != rec::BAND) return true;
    if (at.tick == loop.end) return at.pass + 1 == end_pass;
    if (at.tick < loop.start || at.tick > loop.end) return true;
    return at.pass == (at.tick < end_tick ? end_pass : end_pass - 1);
  }
  u64 time(Origin at) const { return add(at.tick, mul(at.pass, loop.length())); }
  // The two stretches of the loop the passes keep: where each begins and the tick it ends at.
  std::array<std::pair<Origin, u64>, 2> stretches() const {
    const u64 split = std::clamp(end_tick, loop.start, loop.end);
    return {{{{end_pass, loop.start, rec::BAND}, split}, {{end_pass - 1, split, rec::BAND}, loop.end}}};
  }
};

// Keeps the items whose origin the test keeps.
template <typename T, typename Keep>
void keep_if(std::vector<T>& items, const std::vector<Origin>& origins, Keep keep) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (keep(origins[i])) items[kept++] = std::move(items[i]);
  items.resize(kept);
}

// The marks of the places a looped take keeps, by tick. The band sends a mark when the style's section or chord
// changes, not again at the loop's jump back: so each kept stretch begins with the mark in effect in its pass there,
// unless the mark before it already says so.
template <typename T>
std::vector<std::pair<u64, T>> latest_marks(const std::vector<Mark<T>>& marks, const LatestPass& latest) {
  struct Kept {
    u64 tick;
    T value;
    bool in_effect;
  };
  std::vector<Kept> kept;
  for (const auto& [from, to] : latest.stretches()) {
    if (from.tick >= to) continue;
    const Mark<T>* in_effect = nullptr;
    for (const Mark<T>& mark : marks)
      if (latest.time(mark.at) <= latest.time(from)) in_effect = &mark;
    if (in_effect != nullptr && in_effect->at != from) kept.push_back({from.tick, in_effect->value, true});
  }
  for (const Mark<T>& mark : marks)
    if (latest.keeps(mark.at)) kept.push_back({mark.at.tick, mark.value, false});
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.tick < b.tick; });
  std::vector<std::pair<u64, T>> out;
  for (const Kept& mark : kept)
    if (!mark.in_effect || out.empty() || !(out.back().second == mark.value)) out.emplace_back(mark.tick, mark.value);
  return out;
}

// The marks as the band sent them, of a take that did not go round a loop.
template <typename T>
std::vector<std::pair<u64, T>> all_marks(const std::vector<Mark<T>>& marks) {
  std::vector<std::pair<u64, T>> out;
  for (const Mark<T>& mark : marks) out.emplace_back(mark.at.tick, mark.value);
  return out;
}

// A pedal's or the wheel's message of the band as the take heard it, at its time on the passes' time line; a close is
// the let-go at a cut.
struct ControlItem {
  u64 time = 0;
  std::size_t control = 0;
  song_format::ChannelMessage message;
  bool close = false;
  Origin at;
};

struct StretchStarts {
  std::vector<song_format::ChannelMessage> events, closes;
};

// Where a stretch of the loop that an earlier pass keeps begins, the band's pedals and wheel are what that pass had
// there: each one the song would otherwise have at another value there (what the stretch before left) gets that
// pass's value, a lift or the centre as a close. A message of the stretch's own at its first tick says it already.
// Nothing is written outside the punch range.
StretchStarts stretch_starts(std::vector<ControlItem> items, const LatestPass& latest, const std::optional<Punch>& punch);

}  // namespace song_engine::take
