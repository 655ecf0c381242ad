#include "song-engine/take_passes.h"

#include <span>

namespace song_engine::take {

namespace {

// What a control was at a moment of the take: its last message before it, and with `cuts` the let-go of a cut at that
// very moment; let go without one. The items are in time order, a cut before a message at the same time.
song_format::ChannelMessage control_at(std::span<const ControlItem> items, std::size_t control, u64 time, bool cuts) {
  song_format::ChannelMessage now = let_go(control, 0);
  for (const ControlItem& item : items) {
    if (item.time > time || (item.time == time && !(cuts && item.close))) break;
    if (item.control == control) now = item.message;
  }
  return now;
}

}  // namespace

StretchStarts stretch_starts(std::vector<ControlItem> items, const LatestPass& latest,
                             const std::optional<Punch>& punch) {
  std::stable_sort(items.begin(), items.end(), [](const ControlItem& a, const ControlItem& b) {
    return std::pair(a.time, !a.close) < std::pair(b.time, !b.close);
  });
  StretchStarts out;
  // What the song has just before the first stretch: the take's own before the loop.
  u64 before = latest.time({0, latest.loop.start});
  for (const auto& [from, to] : latest.stretches()) {
    if (from.tick >= to) continue;
    const u64 begins = latest.time(from);
    const bool inside = !punch || (from.tick >= punch->in && from.tick < punch->out);
    for (std::size_t c = 0; c < CONTROLS && inside; ++c) {
      const auto moves = [&](const ControlItem& item) { return item.control == c; };
      const auto says = [&](const ControlItem& item) { return item.control == c && !item.close && item.at == from; };
      if (std::none_of(items.begin(), items.end(), moves) || std::any_of(items.begin(), items.end(), says)) continue;
      const auto was = control_at(items, c, before, false), now = control_at(items, c, begins, true);
      if (same_value(was, now)) continue;
      if (depth(now) == 0) out.closes.push_back(let_go(c, from.tick));
      else out.events.push_back({from.tick, u8(now.status & 0xF0), now.data1, now.data2});
    }
    before = latest.time({from.pass, to});
  }
  return out;
}

}  // namespace song_engine::take
