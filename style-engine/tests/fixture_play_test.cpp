// The five factory styles through the engine: every section played with a chord per bar, played by the left
// hand through the MIDI queues; what each strip got is compared with an expectation built from the style file:
// the notes of each source channel whose CASM masks admit the chord, at their frames, moved by the channel's
// rule, and the notes that sound across a chord change moved as their rule's RTR says.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "style-engine/tests/fixtures.h"
#include "style-engine/tests/harness.h"
#include "tests/support/shared_files.h"

namespace style_engine {
namespace {

using namespace testing;
using chord::Chord;

// Each playable section runs through a fresh Harness while chords are pressed on block starts, and
// the note-ons heard per part are matched with a list worked out from the style file.
// source_events() routes the section's notes, expect() replays them against the same chord changes
// using the pattern's rules, and compare() pairs the two lists. Releases are not predicted but
// covered by the hanging-note check. The controllers and voice sent at frame 0 are compared with
// the style's setup. Frames, patterns and chords share one order, so the pattern index and the
// chord index must advance in step with the sections and bars.
constexpr double RATE = 48000.0;

// Keys to press and the chord they should be recognised as. The chord is written by hand, so the
// expectation does not depend on the recogniser. Its fields are root, type and bass: C/E is {0, 0,
// 4}.
struct LeftHand {
  const char* name;
  std::vector<u8> keys;
  std::optional<Chord> chord;  // as recognised in Fingered On Bass
};

// One per bar, in turn. The first is the source chord of most channels.
const std::vector<LeftHand> CHORDS = {
    {"CMaj7", {36, 40, 43, 47}, Chord{0, 2, 0}},   {"F", {41, 45, 48}, Chord{5, 0, 5}},
    {"G7", {43, 47, 50, 53}, Chord{7, 19, 7}},     {"Am7", {33, 36, 40, 43}, Chord{9, 10, 9}},
    {"C/E", {40, 43, 48}, Chord{0, 0, 4}},         {"Dm", {38, 41, 45}, Chord{2, 8, 2}},
    {"cancel", {36, 37, 38}, Chord{0, chord::CANCEL, 0}}, {"none", {}, std::nullopt},
};

// One expected note-on. The part is 0 to 7, and the frame keeps its fraction until compare()
// rounds it down.
struct Note {
  u8 part;
  double frame;
  u8 key;
  u8 velocity;
};

// A routed note event. The tick is exact and serves for sorting and for the end of the pattern;
// the frame is the same moment in audio time. The destination is still a channel, 8 to 15.
struct SourceEvent {
  double frame;
  u64 tick;
  u8 kind;
  u8 dest;
  u8 source;
  u8 key;
  u8 velocity;
};

// A note-on with velocity 0 means note-off in MIDI, so a sounding note is kept at 1 or more.
u8 velocity_of(u8 v) { return std::max<u8>(v & 0x7F, 1); }

// Tests the root and the type against the rule's masks, where an empty mask lets everything
// through. With types 8 to 18 set, Dm (type 8) passes and CMaj7 (type 2) does not.
bool admits(const transform::ChannelRule& rule, const Chord& c) {
  const bool root = (rule.note_mask & 0xFFF) == 0 || (rule.note_mask >> c.root & 1) != 0;
  // Only bits of existing chord types count, so a mask with nothing but higher bits set is taken
  // as empty.
  const u64 types = (u64{1} << chord::TYPE_COUNT) - 1;
  const bool type = (rule.chord_mask & types) == 0 || (rule.chord_mask >> c.type & 1) != 0;
  return root && type;
}

// The key a pattern key sounds as over the chord, or nothing when its channel is silent then.
std::optional<u8> sounding(const std::optional<transform::ChannelRule>& rule, u8 dest, u8 key,
                           const std::optional<Chord>& held) {
  // Without a rule the key passes unchanged, whatever chord is held.
  if (!rule) return key;
  // Cancel has to be handled before the masks, since it is not a type they can admit. It silences
  // all but destinations 8 and 9.
  if (held && held->type == chord::CANCEL) return dest < 10 ? std::optional<u8>(rule->transform(key, *held)) : std::nullopt;
  if (held) return admits(*rule, *held) ? std::optional<u8>(rule->transform(key, *held)) : std::nullopt;
  // With no chord held there is nothing to transpose to, so the key stays as written. Destinations
  // 8 and 9 play, and the others only if their rule allows it.
  return dest < 10 || rule->plays_unchorded ? std::optional<u8>(key) : std::nullopt;
}

// The section's channel events on parts, by the style's own CASM destinations, in tick order.
std::vector<SourceEvent> source_events(const sty_format::Style& style, std::size_t section, double frames_per_tick) {
  const auto& s = style.sections[section];
  std::array<std::optional<u8>, 16> dest;
  const auto* block = style.casm();
  // Without a CASM block each channel goes to itself. With a block but no group for this section,
  // all destinations stay empty and no event gets through.
  if (block == nullptr) {
    for (u8 c = 0; c < 16; ++c) dest[c] = c;
  } else if (const auto* group = block->group_of(s.name)) {
    dest = group->destinations();
  }
  std::vector<SourceEvent> out;
  for (const auto& e : s.events) {
    const auto* m = e.channel();
    if (m == nullptr) continue;
    const u8 kind = m->status & 0xF0;
    // Only notes are compared here. A 0x90 with velocity 0 stays in the list and expect() takes it
    // as a release.
    if (kind != 0x80 && kind != 0x90) continue;
    const auto to = dest[m->status & 0x0F];
    if (!to || *to < 8 || *to > 15) continue;
    const u64 tick = e.tick - s.start;
    // The source channel goes along with the destination, because the pattern's rules are looked
    // up by source.
    out.push_back({double(tick) * frames_per_tick, tick, kind, *to, u8(m->status & 0x0F), u8(m->data1 & 0x7F),
                   u8(m->data2 & 0x7F)});
  }
  // Stable, so that a release and a new strike on the same tick keep their file order.
  std::stable_sort(out.begin(), out.end(), [](const SourceEvent& a, const SourceEvent& b) { return a.tick < b.tick; });
  return out;
}

struct Expectation {
  std::vector<Note> notes;
};

// Plays the section's first pass on paper: chord changes (frame, chord) at block starts.
Expectation expect(const std::vector<SourceEvent>& events, const Pattern& pattern,
                   const std::vector<std::pair<double, std::optional<Chord>>>& changes) {
  struct Active {
    bool on = false;
    u8 key = 0;
    u8 dest = 0;
    u8 velocity = 0;
  };
  // Indexed by source channel and pattern key, not by the key that sounds. A note-off carries the
  // pattern key, and two pattern keys may sound as the same key after transposing.
  std::array<std::array<Active, 128>, 16> active{};
  std::optional<Chord> held;
  Expectation out;
  std::size_t next_change = 0;
  // Applies the chord in held to each ringing note: it ends, goes on untouched or is struck again.
  // The caller must set held first.
  const auto rechord = [&](double frame) {
    for (u8 s = 0; s < 16; ++s)
      for (u8 k = 0; k < 128; ++k) {
        Active& a = active[s][k];
        if (!a.on) continue;
        const auto& rule = pattern.rules[s];
        // Worked out from the pattern key and not from the key now sounding, so shifts do not pile
        // up over several chords.
        auto key = sounding(rule, a.dest, k, held);
        // A chord the channel does not play for ends the note for good; a later chord that fits
        // does not bring it back.
        if (!key) {
          a.on = false;
          continue;
        }
        // A note whose key does not change rings on without a new note-on.
        if (*key == a.key) continue;
        const u8 rtr = rule ? rule->range_of(k).rtr : 1;
        // RTR 0 stops the note at the chord change.
        if (rtr == 0) {
          a.on = false;
          continue;
        }
        if ((rtr == 2 || rtr == 4) && held) {
          // Goes down to the nearest source root at or below the key: key 43 with source root 0
          // gives 43 - 7 = 36. Near the bottom this can fall below 0, as for key 3 with root 5,
          // where -7 is raised an octave to 5.
          int root = k - chord::mod12(k - rule->source_root);
          if (root < 0) root += 12;
          Chord on_root = *held;
          // The bass is replaced by the root so that a slash chord leads to its root: C/E is used
          // here as {0, 0, 0}.
          on_root.bass = on_root.root;
          key = rule->transform(u8(root), on_root);
        }
        a.key = *key;
        // For any RTR but 0 a new note-on is expected at the change, with the velocity of the
        // original strike. This holds even if the root turns out to be the key already sounding.
        out.notes.push_back({u8(a.dest - 8), frame, *key, velocity_of(a.velocity)});
      }
  };
  for (const SourceEvent& e : events) {
    // The events are sorted, so the first one at or past the end finishes the pass.
    if (e.tick >= pattern.length) break;
    // A change on the same frame as an event comes first, so the note is already struck under the
    // new chord.
    while (next_change < changes.size() && changes[next_change].first <= e.frame) {
      held = changes[next_change].second;
      rechord(changes[next_change++].first);
    }
    Active& a = active[e.source][e.key];
    if (e.kind == 0x90 && e.velocity > 0) {
      const auto key = sounding(pattern.rules[e.source], e.dest, e.key, held);
      // A strike that the chord mutes also clears an earlier note on the same source and key.
      a.on = key.has_value();
      if (!key) continue;
      a = {true, *key, e.dest, e.velocity};
      out.notes.push_back({u8(e.dest - 8), e.frame, *key, velocity_of(e.velocity)});
    } else {
      a.on = false;
    }
  }
  // Chords after the last event still move notes that are left ringing.
  for (; next_change < changes.size(); ++next_change) {
    held = changes[next_change].second;
    rechord(changes[next_change].first);
  }
  return out;
}

// The voice the part selects at the section start, read from the style: its first source channel's setup at the
// start, else the setup section's.
std::optional<sty_format::edit::Voice> voice_of(const sty_format::Style& style, std::size_t section, u8 part) {
  const auto& s = style.sections[section];
  // Without CASM the part reads its own channel; with it, the first source feeding the part, and a
  // part without sources has no voice.
  u8 channel = u8(8 + part);
  if (style.casm() != nullptr) {
    const auto sources = style.sources_for(s.name, u8(8 + part));
    if (sources.empty()) return std::nullopt;
    channel = sources.front();
  }
  // Only events exactly at the section's start count, so a program change later in the section
  // cannot become its voice.
  std::vector<sty_format::smf::TrackEvent> at_start;
  for (const auto& e : s.events)
    if (e.tick == s.start && e.channel() != nullptr) at_start.push_back(e);
  if (auto v = sty_format::Style::setup_of(at_start, channel, s.start).voice) return v;
  // The first "SInt" section gives the answer even when it sets no voice for the channel.
  for (const auto& setup : style.sections)
    if (setup.name == "SInt") return sty_format::Style::setup_of(setup.events, channel, std::nullopt).voice;
  return std::nullopt;
}

// The setup controllers of the "SInt" section for one part channel, in file order.
std::vector<std::array<u8, 2>> setup_controllers(const sty_format::Style& style, u8 part_channel) {
  // The controllers expected to be sent at the start. Bank selects are not among them, because
  // they go out with the voice.
  constexpr std::array<u8, 10> listed = {7, 10, 11, 71, 72, 73, 74, 91, 93, 94};
  std::vector<std::array<u8, 2>> out;
  for (const auto& setup : style.sections) {
    if (setup.name != "SInt") continue;
    for (const auto& e : setup.events) {
      const auto* m = e.channel();
      // Matches the part's own channel number directly. Unlike voices, these controllers are not
      // traced back through the CASM sources.
      if (m == nullptr || m->status != (0xB0 | part_channel)) continue;
      if (std::find(listed.begin(), listed.end(), m->data1) != listed.end()) out.push_back({m->data1, u8(m->data2 & 0x7F)});
    }
  }
  return out;
}

// Matches expected note-ons to heard ones of the same key and velocity within one frame; returns what is left over.
std::string compare(std::vector<Note> expected, const std::vector<Heard>& heard, u8 part, double until) {
  std::vector<Heard> got;
  for (const Heard& h : heard)
    if (h.note_on() && double(h.frame) < until) got.push_back(h);
  // The same time limit is applied to both lists; otherwise a note past the end would count as
  // missing or extra.
  std::erase_if(expected, [&](const Note& n) { return n.part != part || n.frame >= until; });
  // Each heard note can satisfy one expected note only, so a doubled note has to be heard twice.
  std::vector<bool> used(got.size(), false);
  std::string missing;
  int misses = 0;
  for (const Note& n : expected) {
    bool found = false;
    for (std::size_t i = 0; i < got.size() && !found; ++i) {
      if (used[i] || got[i].event.data1 != n.key || got[i].event.data2 != n.velocity) continue;
      // The small addition keeps a frame such as 143999.9999999 from being rounded down to 143999.
      // An expected frame of 1234.6 then matches anything from 1233 to 1235.
      if (std::fabs(double(got[i].frame) - std::floor(n.frame + 0.000001)) <= 1.0) used[i] = found = true;
    }
    // All misses are counted, but only the first five are spelled out.
    if (!found && ++misses <= 5)
      missing += " missing key " + std::to_string(n.key) + " at " + std::to_string(n.frame) + ";";
  }
  int extra = 0;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (!used[i] && ++extra <= 5)
      missing += " extra key " + std::to_string(got[i].event.data1) + " at " + std::to_string(got[i].frame) + ";";
  // An empty text means a full match, which is what the test compares with.
  if (misses + extra == 0) return {};
  return std::to_string(misses) + " missing, " + std::to_string(extra) + " extra of " + std::to_string(expected.size()) +
         ":" + missing;
}

// The first block start at or after `from` with no pattern event within two frames of it.
double clean_block_start(double from, std::size_t buffer, const std::vector<SourceEvent>& events) {
  // With 256-frame blocks a bar line at 144000 moves up to 563 x 256 = 144128. The gap of two
  // frames leaves no doubt whether a note comes before or after the chord. The search ends at the
  // latest beyond the last event.
  for (double b = std::ceil(from / double(buffer)) * double(buffer);; b += double(buffer)) {
    const bool clear = std::none_of(events.begin(), events.end(), [&](const SourceEvent& e) { return std::fabs(e.frame - b) < 2.0; });
    if (clear) return b;
  }
}

TEST(FixturePlay, EverySectionFollowsTheChordOfEachBar) {
  KELVANE_REQUIRE_FIXTURES("styles");
  // Block sizes are rotated over the sections of all files; 1000 is included as one that is not a
  // power of two.
  const std::size_t buffers[] = {64, 256, 1000};
  std::size_t played = 0;
  for (const char* file : kFixtureStyles) {
    const auto style = load_fixture(file);
    ASSERT_TRUE(style) << file;
    const auto data = prepared(*style);
    const double tempo = std::clamp(data->tempo_bpm, 20.0, 400.0);
    // At 80 BPM and PPQ 1920 a tick lasts 2880000 / 153600 = 18.75 frames, so a 7680-tick bar
    // lasts 144000.
    const double frames_per_tick = 60.0 * RATE / (double(data->ppq) * tempo);

    std::size_t pattern = 0;
    for (std::size_t section = 0; section < style->sections.size(); ++section) {
      const auto& s = style->sections[section];
      // Sections without music have no pattern. They are skipped without advancing the pattern
      // index, which keeps both lists aligned.
      if (s.name == "SFF1" || s.name == "SFF2" || s.name == "SInt" || style->section_end(section) <= s.start) continue;
      ASSERT_LT(pattern, data->patterns.size());
      ASSERT_EQ(data->patterns[pattern].name, s.name);
      const Pattern& p = data->patterns[pattern];
      const std::size_t buffer = buffers[played++ % 3];
      SCOPED_TRACE(std::string(file) + " " + s.name + ", buffer " + std::to_string(buffer));

      const auto events = source_events(*style, section, frames_per_tick);
      const double length = double(p.length) * frames_per_tick;
      const double bar = double(data->bar_ticks) * frames_per_tick;
      std::vector<std::pair<double, std::optional<Chord>>> changes = {{0.0, CHORDS[0].chord}};
      // One change per further bar that begins within the section; a one-bar section keeps the
      // first chord throughout.
      for (std::size_t b = 1; double(b) * bar < length; ++b)
        changes.push_back({clean_block_start(double(b) * bar, buffer, events), CHORDS[b % CHORDS.size()].chord});

      Harness h(buffer, std::size_t{1} << 15);
      h.part_per_strip();
      // The recognition mode has to be the one the chords in CHORDS were written for, or C/E would
      // not be expected with E as its bass.
      h.control.send(to_player::InputSettings{1, 0, 1, chord::FINGERED_ON_BASS, 54});
      // The player gets a prepared copy of its own while the test goes on reading data. The
      // section index sent next refers to these patterns, so the data goes first.
      h.control.send(to_player::SetData{prepared(*style)});
      h.control.send(to_player::SelectSection{pattern});
      h.control.send(to_player::Start{});
      const std::vector<u8>* held = nullptr;
      for (std::size_t c = 0; c < changes.size(); ++c) {
        h.frames(std::size_t(changes[c].first) - h.frame());
        // Changes lie on block starts, so the harness has to land exactly on them; otherwise the
        // chord would arrive at another frame than expect() assumes.
        ASSERT_EQ(double(h.frame()), changes[c].first);
        // The old keys are released before the new ones are pressed, or the recogniser would see
        // both chords together. For "none" this release is all that happens.
        if (held)
          for (u8 key : *held) h.midi(0x80, key, 0);
        // Uses the same index as the list of changes, so the keys pressed and the chord expected
        // belong together.
        held = &CHORDS[c % CHORDS.size()].keys;
        for (u8 key : *held) h.midi(0x90, key, 100);
      }
      // Runs a few blocks past the end so that the last notes are surely rendered. What sounds
      // after the end is cut off in the comparison.
      h.frames(std::size_t(length) + 4 * buffer - h.frame());
      h.control.send(to_player::Stop{});
      // The stop needs one more block to take effect and release what still sounds, which the
      // check for hanging notes depends on.
      h.blocks(1);

      const Expectation expected = expect(events, p, changes);
      for (u8 part = 0; part < 8; ++part) {
        const auto heard = h.heard(part);
        // The limit lies two frames before the end, so that notes at the seam are not judged
        // within the one-frame tolerance.
        EXPECT_EQ(compare(expected.notes, heard, part, length - 2.0), "") << "part " << int(part);
        EXPECT_FALSE(hanging(heard)) << "part " << int(part);
        // At the start: the setup controllers, then the voice.
        std::vector<Heard> first;
        // Keeps the non-note messages of frame 0 in the order they arrived, since that order is
        // checked too.
        for (const Heard& x : heard)
          if (x.frame == 0 && x.kind() != 0x90 && x.kind() != 0x80) first.push_back(x);
        const auto setup = setup_controllers(*style, u8(8 + part));
        std::size_t at = 0;
        for (const auto& [controller, value] : setup) {
          ASSERT_LT(at, first.size());
          EXPECT_EQ(first[at].event.status, 0xB8 + part);
          EXPECT_EQ(first[at].event.data1, controller);
          EXPECT_EQ(first[at++].event.data2, value);
        }
        if (const auto voice = voice_of(*style, section, part)) {
          // The voice takes three messages after the controllers: bank MSB, bank LSB, then the
          // program. The bank must come first because a program change selects from the bank set
          // before it.
          ASSERT_LE(at + 3, first.size());
          EXPECT_EQ(first[at].event, (engine::event::BlockEvent{0, u8(0xB8 + part), 0, voice->msb}));
          EXPECT_EQ(first[at + 1].event, (engine::event::BlockEvent{0, u8(0xB8 + part), 32, voice->lsb}));
          EXPECT_EQ(first[at + 2].event, (engine::event::BlockEvent{0, u8(0xC8 + part), voice->program, 0}));
        }
      }
      ++pattern;
    }
  }
  // Guards against a run that passes because nearly all sections were skipped.
  EXPECT_GT(played, 40u);
}

}  // namespace
}  // namespace style_engine
