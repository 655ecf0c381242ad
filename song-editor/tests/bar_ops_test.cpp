// The bar operations on a small made song: what each does to the notes, events and song-wide events of the chosen
// bars and tracks, its message and its one undo step.

#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "song-editor/bar_ops.h"
#include "song-editor/document.h"
#include "song-editor/tests/bars.h"

namespace style_editor::song {
namespace {

using sty_format::edit::Note;
using song_format::ChannelMessage;
using NoteAt = std::tuple<std::uint64_t, std::uint8_t, std::uint8_t>;  // tick, key, velocity


// 4/4 at 480: track 1 with a program at 0, a note in bars 1, 2, 3 (100 ticks in), 4 and 5 and a modulation in bar 3;
// track 2 with a note at the start of bar 3; the marker "Main B" at bar 5.
SongState made_song() {
  // Bars are counted from 1 in the comments and messages but from 0 in ticks, so bar 3 starts at 2
  // * kBar. The note values are tick, length, key and velocity. The program change at tick 0
  // serves as setup, and the modulation 160 ticks into bar 3 as a performance event; the tests
  // expect the two to be treated differently.
  SongState state;
  state.song = empty_song(120, 4, 4);
  auto& song = *state.song;
  song.add_channel_events(0, std::vector<ChannelMessage>{{0, 0xC0, 5, 0}, {2 * kBar + 160, 0xB0, 1, 10}});
  song.set_notes(0, {{0, 480, 60, 100}, {kBar, 480, 62, 100}, {2 * kBar + 100, 480, 64, 100}, {3 * kBar, 480, 65, 100},
                     {4 * kBar, 480, 67, 100}});
  song.set_notes(1, {{2 * kBar, 960, 48, 80}});
  song.add_marker(4 * kBar, "Main B");
  // The song was filled directly rather than through an edit, so the state's derived counts are
  // brought up to date by hand.
  state.recount();
  return state;
}

// Leaves out length and channel, so the tables below check only where a note starts, its key and
// its velocity.
std::vector<NoteAt> notes_of(const SongState& state, std::uint8_t track) {
  std::vector<NoteAt> out;
  for (const Note& n : state.song->tracks[track].notes(state.song->end_tick())) out.emplace_back(n.tick, n.key, n.vel);
  return out;
}

// A range is a pair of 1-based bars with both ends included, and one whose end lies before its
// start means its first bar alone. Tracks are a bit mask with bit 0 for track 1, so bits 0, 2 and
// 15 read as "1, 3, 16".
TEST(BarOps, RangeAndTrackTexts) {
  EXPECT_EQ(range_text({5, 5}), "такт 5");
  EXPECT_EQ(range_text({5, 8}), "такты 5–8");
  EXPECT_EQ(range_text({8, 5}), "такт 8");
  EXPECT_EQ(tracks_text(0b1000'0000'0000'0101), "1, 3, 16");
  EXPECT_EQ(tracks_text(0), "");

  const SongState state = made_song();
  // Each row gives a range, then the expected start tick, end tick and bar count. The end is
  // exclusive: bars 3-4 run from 2 * kBar up to 4 * kBar. The range {0, 0} yields an empty span at
  // tick 0 that still counts as one bar.
  for (const auto& [bars, start, end, count] : std::vector<std::tuple<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t, std::uint64_t, std::uint64_t>>{
           {{3, 4}, 2 * kBar, 4 * kBar, 2}, {{1, 1}, 0, kBar, 1}, {{4, 2}, 3 * kBar, 4 * kBar, 1}, {{0, 0}, 0, 0, 1}}) {
    const BarSpan span = bar_span(song_format::BarMap(*state.song), bars);
    EXPECT_EQ(std::tie(span.start, span.end, span.count), std::tie(start, end, count)) << bars.first << "-" << bars.second;
  }
  // The made song has 5 bars, and the field allows 64 beyond them.
  EXPECT_EQ(bar_field_limit(SongFacts(*state.song)), 5u + 64u);
}

// A key outside 0 to 127 is moved by whole octaves until it fits, which keeps the pitch class,
// while a velocity is simply clamped to 1 to 127.
TEST(BarOps, TransposeFoldsByOctavesAndVelocityStaysInRange) {
  struct Key {
    std::uint8_t key;
    std::int64_t semitones;
    std::uint8_t expected;
  };
  // 120 + 10 = 130 comes down one octave to 118, and 5 - 6 = -1 goes up to 11. For the huge
  // amount, 1,000,000,000 leaves 4 when divided by 12, so key 60 ends on 124, the highest key with
  // that remainder.
  for (const Key c : {Key{120, 10, 118}, Key{0, -5, 7}, Key{60, 0, 60}, Key{127, 48, 127}, Key{0, -48, 0}, Key{5, -6, 11},
                      Key{60, 1'000'000'000, 124}}) {
    const std::uint8_t key = transposed_key(c.key, c.semitones);
    EXPECT_EQ(key, c.expected) << int(c.key) << " + " << c.semitones;
    // Checks the rule apart from the table: the result may differ from the plain sum only by a
    // multiple of 12.
    EXPECT_EQ((std::int64_t(key) - c.key - c.semitones) % 12, 0) << "folded by whole octaves";
  }
  struct Velocity {
    std::uint8_t velocity;
    std::uint32_t percent;
    std::int64_t offset;
    std::uint8_t expected;
  };
  // The scale applies before the offset: 100 at 150 % is 150, less 20 is 130, clamped to 127,
  // whereas the other order would give 120. Halves round up: 3 at 50 % is 1.5 and gives 2, 99
  // gives 50. A result of 0 or less becomes 1.
  for (const Velocity c : {Velocity{100, 150, -20, 127}, Velocity{1, 0, 0, 1}, Velocity{64, 100, 0, 64}, Velocity{3, 50, 0, 2},
                           Velocity{99, 50, 0, 50}, Velocity{10, 100, -127, 1}, Velocity{127, 400, 127, 127}})
    EXPECT_EQ(scaled_velocity(c.velocity, c.percent, c.offset), c.expected)
        << int(c.velocity) << " × " << c.percent << " % + " << c.offset;
}

// A table of cases, each run on a fresh made song. A case sets the panel's fields, runs one
// operation and lists the notes expected on tracks 1 and 2; more holds checks that fit no column.
// The final undo must bring back the song as it was written before.
TEST(BarOps, EachOperationIsOneUndoStepWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(SongState&)> setup;
    BarOp op;
    const char* label;  // none: the song stays as it was
    std::string message;
    std::vector<NoteAt> track1, track2;
    std::function<void(const SongState&)> more = {};
  };
  const std::uint64_t b3 = 2 * kBar;
  const std::vector<Case> cases = {
      {"insert bars 3-4 before bar 3", [](SongState& s) { s.bar_range = {3, 4}; }, BarOp::Insert, "вставить такты",
       "Вставлено пустых тактов: 2 перед тактом 3",
       {{0, 60, 100}, {kBar, 62, 100}, {b3 + 2 * kBar + 100, 64, 100}, {5 * kBar, 65, 100}, {6 * kBar, 67, 100}},
       {{b3 + 2 * kBar, 48, 80}},
       [](const SongState& s) { EXPECT_EQ(s.song->markers().at(0).first, 6 * kBar); }},
      {"insert before bar 1: the setup, tempo and metre stay at the start", [](SongState& s) { s.bar_range = {1, 1}; },
       BarOp::Insert, "вставить такты", "Вставлено пустых тактов: 1 перед тактом 1",
       {{kBar, 60, 100}, {2 * kBar, 62, 100}, {b3 + kBar + 100, 64, 100}, {4 * kBar, 65, 100}, {5 * kBar, 67, 100}},
       {{b3 + kBar, 48, 80}},
       [](const SongState& s) {
         // The notes move one bar later, but the program change must stay at tick 0, or the song
         // would begin without its sound.
         EXPECT_EQ(s.song->channel_events(0).front(), (ChannelMessage{0, 0xC0, 5, 0}));
         EXPECT_EQ(s.song->tempo_map().front().tick, 0u);
         // Still one signature: the inserted bar takes the existing metre and adds no second
         // entry.
         EXPECT_EQ(s.song->time_signatures().size(), 1u);
       }},
      {"delete bars 3-4 of track 1 only, song-wide events stay",
       [](SongState& s) {
         // With the song-wide events left out, only track 1 closes the gap: its note of bar 5
         // moves from 4 * kBar to 2 * kBar, while track 2 keeps its note in bar 3.
         s.bar_range = {3, 4};
         s.op_tracks = 0x0001;
         s.op_global = false;
       },
       BarOp::Delete, "удалить такты", "Удалено: такты 3–4 (дорожки 1)",
       {{0, 60, 100}, {kBar, 62, 100}, {b3, 67, 100}}, {{b3, 48, 80}},
       [](const SongState& s) {
         // The marker stays at bar 5 because op_global is off.
         EXPECT_EQ(s.song->markers().at(0).first, 4 * kBar);
         // The modulation itself lay in the deleted bars. Its last value is set again at the cut,
         // so the music after it sounds with the controller where it was.
         EXPECT_EQ(s.song->channel_events(0).back(), (ChannelMessage{b3, 0xB0, 1, 10}));
       }},
      {"clear bar 3: the modulation's value holds after it", [](SongState& s) { s.bar_range = {3, 3}; }, BarOp::Clear,
       "очистить такты", "Очищено: такт 3 (дорожки 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)",
       {{0, 60, 100}, {kBar, 62, 100}, {3 * kBar, 65, 100}, {4 * kBar, 67, 100}}, {},
       [](const SongState& s) { EXPECT_EQ(s.song->channel_events(0).back(), (ChannelMessage{3 * kBar, 0xB0, 1, 10})); }},
      {"transpose bars 1-2 of tracks 1 and 2 by an octave",
       [](SongState& s) {
         // Keys 60 and 62 become 72 and 74. Track 2 is chosen too, but its only note lies in bar
         // 3, outside the range, and keeps its key.
         s.bar_range = {1, 2};
         s.op_tracks = 0x0003;
         s.bar_semitones = 12;
       },
       BarOp::Transpose, "транспонировать", "Транспонировано на +12: такты 1–2, дорожки 1, 2",
       {{0, 72, 100}, {kBar, 74, 100}, {b3 + 100, 64, 100}, {3 * kBar, 65, 100}, {4 * kBar, 67, 100}}, {{b3, 48, 80}}},
      {"velocity of bar 3 × 150 % − 20",
       [](SongState& s) {
         // Track 1's note: 100 * 1.5 - 20 = 130, clamped to 127. Track 2's note: 80 * 1.5 - 20 =
         // 100. The notes in the other bars keep their velocity.
         s.bar_range = {3, 3};
         s.bar_vel_scale = 150;
         s.bar_vel_add = -20;
       },
       BarOp::Velocity, "velocity",
       "Velocity × 150 % -20: такт 3, дорожки 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16",
       {{0, 60, 100}, {kBar, 62, 100}, {b3 + 100, 64, 127}, {3 * kBar, 65, 100}, {4 * kBar, 67, 100}}, {{b3, 48, 100}}},
      {"quantize bar 3 to sixteenths",
       [](SongState& s) {
         // A sixteenth at 480 per quarter is 120 ticks, so the note 100 ticks into the bar moves
         // to 120; track 2's note already stands on the grid.
         s.bar_range = {3, 3};
         s.op_tracks = 0x0003;
       },
       BarOp::Quantize, "квантизация", "Квантизация 1/16: такт 3, дорожки 1, 2",
       {{0, 60, 100}, {kBar, 62, 100}, {b3 + 120, 64, 100}, {3 * kBar, 65, 100}, {4 * kBar, 67, 100}}, {{b3, 48, 80}}},
      {"quantize of bars already on the grid records nothing",
       [](SongState& s) {
         // The notes of bars 1 and 2 start exactly on their bars, so quantizing changes nothing.
         // The message is still expected, but no undo step.
         s.bar_range = {1, 2};
         s.op_tracks = 0x0003;
       },
       BarOp::Quantize, nullptr, "Квантизация 1/16: такты 1–2, дорожки 1, 2",
       {{0, 60, 100}, {kBar, 62, 100}, {b3 + 100, 64, 100}, {3 * kBar, 65, 100}, {4 * kBar, 67, 100}}, {{b3, 48, 80}}},
      {"transpose of bars without notes still says so",
       [](SongState& s) {
         // Bar 9 lies past the end of this 5-bar song, so there is nothing to transpose.
         s.bar_range = {9, 9};
         s.bar_semitones = -3;
       },
       BarOp::Transpose, nullptr, "Транспонировано на -3: такт 9, дорожки 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16",
       {{0, 60, 100}, {kBar, 62, 100}, {b3 + 100, 64, 100}, {3 * kBar, 65, 100}, {4 * kBar, 67, 100}}, {{b3, 48, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SongState state = made_song();
    // The history is created up front so that can_undo can be asked even in the cases that record
    // nothing.
    state.history.emplace();
    c.setup(state);
    const auto before = state.song->write();
    std::vector<std::string> messages;
    // Must hold before the run, since a disabled operation does nothing and the later checks would
    // fail for the wrong reason.
    ASSERT_TRUE(bar_op_enabled(state, c.op));
    run_bar_op(state, c.op, messages);
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    EXPECT_EQ(notes_of(state, 0), c.track1);
    EXPECT_EQ(notes_of(state, 1), c.track2);
    if (c.more) c.more(state);
    // Expected of the cases without an undo step as well, so it is checked before they leave the
    // loop.
    EXPECT_TRUE(state.changed);
    if (c.label == nullptr) {
      EXPECT_FALSE(state.history->can_undo());
      continue;
    }
    // Exactly one step, so the single undo below has to take back the notes, events and song-wide
    // events together.
    ASSERT_EQ(state.history->undo_steps().size(), 1u);
    // undo returns the label of the step it took back.
    EXPECT_EQ(undo(state), std::optional<std::string>(c.label));
    // Compares the written form of the whole song, which covers the tracks and events the table
    // does not list.
    EXPECT_EQ(state.song->write(), before);
  }
}

// The first half checks what a copy stores and which paste fields it sets. The second half pastes
// that one buffer into fresh songs in each of the three modes.
TEST(BarOps, CopyThenPasteReplacingMixingAndSpreading) {
  SongState state = made_song();
  std::vector<std::string> messages;
  run_bar_op(state, BarOp::Paste, messages);  // no buffer: nothing at all
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(bar_op_enabled(state, BarOp::Paste));

  state.bar_range = {3, 4};
  state.op_tracks = 0x0003;
  // Set beforehand so that the check after the copy can show that copying clears the target track.
  state.paste_into = 7;
  const auto song_before = *state.song;
  run_bar_op(state, BarOp::Copy, messages);
  EXPECT_EQ(messages.back(), "Скопировано: такты 3–4, дорожки 1, 2, нот 3");
  EXPECT_EQ(*state.song, song_before);
  EXPECT_FALSE(state.history);  // no undo step
  ASSERT_TRUE(state.bar_clip);
  EXPECT_EQ(clip_text(*state.bar_clip), "В буфере: такты 3–4, дорожки 1, 2, нот 3");
  // The copy covered bars 3-4, so the paste bar moves to the one right after them.
  EXPECT_EQ(state.paste_bar, 5u);
  EXPECT_FALSE(state.paste_into);
  // Performance events come along, without the setup.
  EXPECT_EQ(state.bar_clip->bars.parts.at(0).events, (std::vector<ChannelMessage>{{160, 0xB0, 1, 10}}));

  struct Case {
    const char* name;
    songedit::PasteMode mode;
    std::uint64_t bar;
    std::uint32_t times;
    std::string message;
    std::vector<NoteAt> track1, track2;
    std::uint64_t marker;
  };
  // The buffer holds two bars. Spread twice before bar 5 pushes in 4 bars, so the note and the
  // marker at 4 * kBar both move to 8 * kBar. Replace at bar 1 removes the notes 60 and 62 that
  // stood in bars 1-2. Mix keeps them beside the pasted ones. In the last two modes the marker
  // stays.
  const std::uint64_t b3 = 2 * kBar, b5 = 4 * kBar;
  for (const Case& c : std::vector<Case>{
           {"spread twice after the copy", songedit::PasteMode::Spread, 5, 2, "Вставлено: такты 3–4, дорожки 1, 2 → такт 5 × 2",
            {{0, 60, 100}, {kBar, 62, 100}, {b3 + 100, 64, 100}, {3 * kBar, 65, 100}, {b5 + 100, 64, 100}, {5 * kBar, 65, 100},
             {6 * kBar + 100, 64, 100}, {7 * kBar, 65, 100}, {8 * kBar, 67, 100}},
            {{b3, 48, 80}, {b5, 48, 80}, {6 * kBar, 48, 80}}, 8 * kBar},
           {"replace bars 1-2", songedit::PasteMode::Replace, 1, 1, "Вставлено: такты 3–4, дорожки 1, 2 → такт 1",
            {{100, 64, 100}, {kBar, 65, 100}, {b3 + 100, 64, 100}, {3 * kBar, 65, 100}, {b5, 67, 100}}, {{0, 48, 80}, {b3, 48, 80}}, b5},
           {"mix into bars 1-2", songedit::PasteMode::Mix, 1, 1, "Вставлено: такты 3–4, дорожки 1, 2 → такт 1",
            {{0, 60, 100}, {100, 64, 100}, {kBar, 62, 100}, {kBar, 65, 100}, {b3 + 100, 64, 100}, {3 * kBar, 65, 100}, {b5, 67, 100}},
            {{0, 48, 80}, {b3, 48, 80}}, b5},
       }) {
    SCOPED_TRACE(c.name);
    // Each case gets its own song and shares only the buffer, so one paste cannot affect the next.
    SongState pasted = made_song();
    pasted.bar_clip = state.bar_clip;
    pasted.paste_mode = c.mode;
    pasted.paste_bar = c.bar;
    pasted.paste_times = c.times;
    const auto before = pasted.song->write();
    std::vector<std::string> said;
    run_bar_op(pasted, BarOp::Paste, said);
    EXPECT_EQ(said, std::vector<std::string>{c.message});
    EXPECT_EQ(notes_of(pasted, 0), c.track1);
    EXPECT_EQ(notes_of(pasted, 1), c.track2);
    EXPECT_EQ(pasted.song->markers().at(0).first, c.marker);
    // The label is the same in the three modes. No history was created here, so the paste has to
    // start one itself.
    EXPECT_EQ(undo(pasted), std::optional<std::string>("вставить такты"));
    EXPECT_EQ(pasted.song->write(), before);
  }
}

// Positions, lengths and events in the buffer must be scaled by 96 / 480, one fifth, when pasted
// into the second song, and the span they replace or push in must be measured in its ticks too.
TEST(BarOps, BarsCopiedAtOneResolutionArePastedAtTheOtherSongs) {
  SongState source = made_song();  // at 480 per quarter
  std::vector<std::string> messages;
  source.bar_range = {3, 4};
  source.op_tracks = 0x0003;
  run_bar_op(source, BarOp::Copy, messages);

  // Another song at 96 per quarter, a note at the start of each of its eight bars on track 1.
  constexpr std::uint64_t bar = 4 * 96;
  SongState state;
  state.song = empty_song(120, 4, 4);
  // Set before the notes are added, as their ticks are already written at 96 per quarter.
  state.song->ppq = 96;
  std::vector<Note> notes;
  for (std::uint64_t b = 0; b < 8; ++b) notes.push_back({b * bar, 96, 50, 70});
  state.song->set_notes(0, notes);
  state.recount();
  state.bar_clip = source.bar_clip;
  state.paste_bar = 2;
  state.paste_mode = songedit::PasteMode::Replace;
  run_bar_op(state, BarOp::Paste, messages);

  // Bars 2 and 3 replaced by the copy at this song's resolution; bars 4-8 as they were.
  std::vector<Note> expected{{0, 96, 50, 70, 0}, {bar + 20, 96, 64, 100, 0}, {2 * bar, 96, 65, 100, 0}};
  // Starts at index 3, which is bar 4: bars 2 and 3 come from the buffer, so the old notes there
  // must be gone and the later ones untouched.
  for (std::uint64_t b = 3; b < 8; ++b) expected.push_back({b * bar, 96, 50, 70, 0});
  EXPECT_EQ(state.song->tracks[0].notes(state.song->end_tick()), expected);
  // Length 960 becomes 192. The last value is the channel, 1 for the second track.
  EXPECT_EQ(state.song->tracks[1].notes(state.song->end_tick()), (std::vector<Note>{{bar, 192, 48, 80, 1}}));
  // The modulation 160 ticks into the copied bars lands 32 ticks after the start of bar 2.
  EXPECT_EQ(state.song->channel_events(0), (std::vector<ChannelMessage>{{bar + 32, 0xB0, 1, 10}}));

  // Spread: the copy's two bars pushed in, at this song's length of two bars.
  SongState spread;
  // One note at bar 2, which serves only to show how far the paste pushes it.
  spread.song = empty_song(120, 4, 4);
  spread.song->ppq = 96;
  spread.song->set_notes(0, {{bar, 96, 50, 70}});
  spread.bar_clip = source.bar_clip;
  spread.paste_bar = 1;
  spread.paste_mode = songedit::PasteMode::Spread;
  run_bar_op(spread, BarOp::Paste, messages);
  // Two bars of 384 ticks move the note from bar to 3 * bar. Measured at the source's 1920 ticks
  // per bar it would land far later. The copied notes fall before it, so it is the last on the
  // track.
  EXPECT_EQ(spread.song->tracks[0].notes(spread.song->end_tick()).back(), (Note{3 * bar, 96, 50, 70, 0}));
}

// paste_into is a track index from 0 and counts only when the buffer holds a single track; when
// empty, the notes return to the track they came from.
TEST(BarOps, AOneTrackBufferGoesToTheChosenTrackOrItsOwn) {
  SongState state = made_song();
  std::vector<std::string> messages;
  state.bar_range = {3, 3};
  // Bit 1 alone, which is track 2, so the buffer holds one track.
  state.op_tracks = 0x0002;
  run_bar_op(state, BarOp::Copy, messages);
  EXPECT_EQ(paste_target_text(SongFacts(*state.song), state.paste_into), "ту же");
  state.paste_bar = 1;
  state.paste_mode = songedit::PasteMode::Mix;

  state.paste_into = 5;
  // Index 5 is shown as track 6.
  EXPECT_EQ(paste_target_text(SongFacts(*state.song), state.paste_into), "6");
  run_bar_op(state, BarOp::Paste, messages);
  EXPECT_EQ(notes_of(state, 5), (std::vector<NoteAt>{{0, 48, 80}}));
  // Pasting into another track leaves the source track as it was.
  EXPECT_EQ(notes_of(state, 1), (std::vector<NoteAt>{{2 * kBar, 48, 80}}));

  state.paste_into.reset();
  run_bar_op(state, BarOp::Paste, messages);
  // Mix mode adds the copy at bar 1 and keeps the note it was copied from in bar 3.
  EXPECT_EQ(notes_of(state, 1), (std::vector<NoteAt>{{0, 48, 80}, {2 * kBar, 48, 80}}));

  // A buffer of two tracks ignores the target.
  state.op_tracks = 0x0003;
  run_bar_op(state, BarOp::Copy, messages);
  // Set after the copy, because copying clears the target.
  state.paste_into = 9;
  state.paste_bar = 7;
  run_bar_op(state, BarOp::Paste, messages);
  EXPECT_TRUE(notes_of(state, 9).empty());
  // Both tracks go home: track 2's note lands at the start of bar 7, past the song's former end.
  EXPECT_EQ(notes_of(state, 1).back(), (NoteAt{6 * kBar, 48, 80}));
}

// Covers the track titles, the conditions that disable an operation, a running take, and the
// helpers that set the bar range.
TEST(BarOps, TitlesAndWhatIsEnabled) {
  SongState state = made_song();
  // Meta type 3 is the track name in a standard MIDI file. Spaces around it are trimmed, and a
  // name of spaces only, like a missing one, leaves just the track number.
  state.song->tracks[2].events.push_back(
      {1, song_format::TrackEvent{0, sty_format::smf::Meta{3, {' ', 'B', 'a', 's', 's', ' '}}}, 0});
  state.song->tracks[3].events.push_back({2, song_format::TrackEvent{0, sty_format::smf::Meta{3, {' '}}}, 0});
  EXPECT_EQ(songedit::track_name(SongFacts(*state.song), 2), "3 Bass");
  EXPECT_EQ(songedit::track_name(SongFacts(*state.song), 3), "4");
  EXPECT_EQ(songedit::track_name(SongFacts(*state.song), 15), "16");

  EXPECT_TRUE(bar_op_enabled(state, BarOp::Delete));
  EXPECT_FALSE(bar_op_enabled(state, BarOp::Transpose));  // amount 0
  EXPECT_FALSE(bar_op_enabled(state, BarOp::Velocity));   // × 100 % + 0
  // One non-neutral value is enough: the scale is still 100 %, but an offset of 1 would change
  // velocities.
  state.bar_vel_add = 1;
  EXPECT_TRUE(bar_op_enabled(state, BarOp::Velocity));
  // With no track chosen, the listed operations have nothing to work on, even though the offset is
  // still 1.
  state.op_tracks = 0;
  for (const BarOp op : {BarOp::Insert, BarOp::Delete, BarOp::Clear, BarOp::Copy, BarOp::Velocity, BarOp::Quantize})
    EXPECT_FALSE(bar_op_enabled(state, op));

  state.op_tracks = 0xFFFF;
  // While a take records, run_bar_op has to refuse by itself, without a caller asking
  // bar_op_enabled first: the song stays equal and no message is added.
  state.take.emplace();
  const auto before = *state.song;
  std::vector<std::string> messages;
  for (const BarOp op : {BarOp::Insert, BarOp::Delete, BarOp::Clear, BarOp::Quantize}) {
    EXPECT_FALSE(bar_op_enabled(state, op));
    run_bar_op(state, op, messages);
  }
  EXPECT_EQ(*state.song, before);
  EXPECT_TRUE(messages.empty());

  state.take.reset();
  state.bar_range = {4, 2};
  // A reversed range is repaired by raising its end to its start, so {4, 2} becomes {4, 4}, the
  // same bar that bar_span would use.
  keep_bar_order(state);
  EXPECT_EQ(state.bar_range, (std::pair<std::uint64_t, std::uint64_t>{4, 4}));
  bars_whole_song(state);
  EXPECT_EQ(state.bar_range, (std::pair<std::uint64_t, std::uint64_t>{1, 5}));
  bars_at_position(state);  // no player: bar 1
  EXPECT_EQ(state.bar_range, (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
}

}  // namespace
}  // namespace style_editor::song
