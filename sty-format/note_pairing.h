#pragma once
// Pairs note-ons with note-offs, first in first out per (channel, key).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sty-format/edit.h"
#include "sty-format/smf.h"

namespace sty_format {

class NotePairing {
 public:
  // Notes are appended to out; their ticks count from start (0 for events before it). With
  // keep_release a note takes its release velocity from the note-off that closes it.
  NotePairing(std::vector<edit::Note>& out, std::uint64_t start, bool keep_release = false)
      : out_(out), start_(start), keep_release_(keep_release) {
    head_.fill(-1);
    tail_.fill(-1);
  }

  void add(const smf::TrackEvent& event);
  // Notes still open last up to end (counted from start), at least 1 tick.
  void close_all(std::uint64_t end);

 private:
  std::vector<edit::Note>& out_;
  std::uint64_t start_;
  bool keep_release_;
  std::array<std::int64_t, 16 * 128> head_;
  std::array<std::int64_t, 16 * 128> tail_;
  std::vector<std::int64_t> next_;  // per note in out_, from the first note of this pairing
  std::size_t first_ = out_.size();
};

}  // namespace sty_format
