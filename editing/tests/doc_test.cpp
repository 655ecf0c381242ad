// Recorded style passes turned into notes, and stopping a recording into a fixture style.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "editing/doc.h"
#include "editing/tests/fixtures.h"
#include "tests/support/shared_files.h"

namespace style_editor::doc {
namespace {

using Events = std::vector<CapturedEvent>;
using Take = std::vector<TakeNote>;

// Channel 3 is the source channel that the test below passes to take_notes(), so expected and
// actual notes compare equal.
TakeNote at(std::uint32_t pass, std::uint64_t tick, std::uint64_t len, std::uint8_t key, std::uint8_t vel = 100) {
  return {pass, Note{tick, len, key, vel, 3, 0}};
}

TEST(TakeNotes, PassesLoopPointAndKeySlots) {
  struct Case {
    const char* what;
    std::uint64_t loop;
    Events events;  // tick, pass, key, velocity
    Take expected;
  };
  // Lengths count ticks across passes. From tick 1900 of pass 0 to tick 100 of pass 1 is 20 + 100
  // = 120. A note without release at 500 gets 1920 - 500 = 1420, and a release at 5000 is taken as
  // 1919, so a note from 1000 lasts 919. A key held from pass 0 to pass 3 would last 5760 and is
  // cut to the loop's 1920.
  const Case cases[] = {
      {"held over the loop point: cut at the end of its pass", 1920,
       {{1900, 0, 60, 100}, {100, 1, 60, 0}}, {at(0, 1900, 120, 60)}},
      {"never released: ends at the loop point", 1920, {{500, 2, 62, 90}}, {at(2, 500, 1420, 62, 90)}},
      {"a note-off at or past the loop end counts as its last tick", 1920,
       {{1000, 0, 64, 80}, {5000, 0, 64, 0}}, {at(0, 1000, 919, 64, 80)}},
      {"a second note-on ends the first note there", 1920,
       {{0, 0, 60, 100}, {480, 0, 60, 70}, {960, 0, 60, 0}}, {at(0, 0, 480, 60), at(0, 480, 480, 60, 70)}},
      {"released where it started: one tick", 1920, {{300, 0, 60, 100}, {300, 0, 60, 0}}, {at(0, 300, 1, 60)}},
      {"held for three passes: never longer than the loop", 1920,
       {{0, 0, 48, 100}, {0, 3, 48, 0}}, {at(0, 0, 1920, 48)}},
      {"a note-off without a note-on is ignored", 1920, {{10, 0, 60, 0}}, {}},
      {"keys are taken modulo 128", 1920, {{0, 0, 200, 100}, {10, 0, 72, 0}}, {at(0, 0, 10, 72)}},
      {"a loop of 0 counts as 1", 0, {{7, 0, 60, 100}, {9, 1, 60, 0}}, {at(0, 0, 1, 60)}},
      {"sorted by pass, then start, length, key, velocity", 960,
       {{100, 1, 60, 100}, {0, 0, 67, 100}, {0, 0, 64, 100}, {300, 1, 60, 0}, {50, 0, 67, 0}, {50, 0, 64, 0},
        {0, 0, 55, 90}, {100, 0, 55, 0}},
       {at(0, 0, 50, 64), at(0, 0, 50, 67), at(0, 0, 100, 55, 90), at(1, 100, 200, 60)}},
  };
  // The events arrive in playing order and the result is compared in order too, so the sorting is
  // tested by every case with more than one note.
  for (const auto& c : cases) EXPECT_EQ(take_notes(c.events, c.loop, 3), c.expected) << c.what;
}

// A fixture style open in the editor, with a recording running on a part of one section.
struct Session {
  // The section must exist: section_named() answers the number of sections for an unknown name,
  // and at() then throws instead of reading past the end.
  Session(const std::string& file, const std::string& section, std::uint8_t part, RecMode mode)
      : style(testing::style(file)) {
    const std::size_t index = testing::section_named(style, section);
    const std::uint64_t start = style.sections.at(index).start;
    // Parts count from 0 and their channels from 8, so part 2 plays on channel 10. The source
    // channel, which the notes in the section carry, is looked up for that channel and can differ
    // from it.
    const std::uint8_t channel = std::uint8_t(part + 8);
    pattern_rec = PatternRec{index, style.section_end(index) - start, channel,
                             source_channel(style, index, channel), mode};
  }
  // The Recording works on this session's own members: stopping empties pattern_rec and rec_notes
  // here, and a change to pattern_rec after this call still reaches it. The session must therefore
  // outlive the Recording.
  Recording recording(style_engine::StyleControl* control = nullptr) {
    return Recording{pattern_rec, rec_notes, control, auto_quant, OpenStyle{style, history}, clipboard, messages};
  }
  AutoQuantConfig auto_quant{quantize::Grid::Sixteenth, false, false};  // played as is
  sty_format::Style style;
  StyleHistory history;
  std::optional<PatternRec> pattern_rec;
  std::vector<CapturedEvent> rec_notes;
  std::vector<Note> clipboard;
  std::vector<std::string> messages;
};

// Notes played in passes 0, 1 and 3 of a one-bar phrase.
Events three_passes() {
  // Pass 2 has no events, so the passes with notes are not consecutive. Passes 0, 1 and 3 hold
  // two, one and two notes, five in all.
  return {{0, 0, 60, 100},   {480, 0, 60, 0},   {960, 0, 62, 90}, {1440, 0, 62, 0},  {240, 1, 64, 80},
          {720, 1, 64, 0},   {0, 3, 67, 110},   {960, 3, 67, 0},  {1920, 3, 69, 100}, {2400, 3, 69, 0}};
}

// The recorded style has no problem the original did not have, and writes and reads back equal.
void expect_saves_and_reads_back(const sty_format::Style& style, const sty_format::Style& original) {
  // A fixture may have problems of its own, so the list is compared with the original's and not
  // expected to be empty.
  EXPECT_EQ(style.validate(), original.validate());
  auto reread = sty_format::Style::parse(style.write());
  ASSERT_TRUE(reread.ok()) << reread.error().display();
  EXPECT_EQ(reread.value(), style);
}

TEST(StopRecording, ReplaceWritesTheLastPassWithNotesAsOneStep) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Session s("16beat.S556.prs", "Main A", 2, RecMode::Replace);
  const auto original = s.style;
  // Stopping clears pattern_rec, so the test keeps a copy for the section and channels it looks at
  // afterwards.
  const auto rec = *s.pattern_rec;
  // Channel 11 belongs to another part of the same section; its notes are kept here to show that
  // replacing one part leaves it alone.
  const auto chord = s.style.notes(rec.section_index, 11);
  // The part must have notes beforehand, or the test could not tell replacing from adding.
  ASSERT_FALSE(s.style.notes(rec.section_index, rec.part_channel).empty());
  s.rec_notes = three_passes();

  stop_recording(s.recording());
  const auto written = s.style.notes(rec.section_index, rec.part_channel);
  const std::uint8_t c = rec.source_channel;
  // Only the two notes of pass 3 are written, on the part's source channel. The message below
  // still counts all five notes of the take.
  EXPECT_EQ(written, (std::vector<Note>{{0, 960, 67, 110, c, 0}, {1920, 480, 69, 100, c, 0}}));
  EXPECT_EQ(s.style.notes(rec.section_index, 11), chord);
  EXPECT_EQ(s.messages, (std::vector<std::string>{"Записано нот: 5"}));
  EXPECT_FALSE(s.pattern_rec);
  EXPECT_TRUE(s.rec_notes.empty());
  EXPECT_EQ(s.history.undo_steps().size(), 1u);
  EXPECT_EQ(s.history.undo_label(), "запись");
  expect_saves_and_reads_back(s.style, original);

  // A second stop does nothing.
  stop_recording(s.recording());
  // With pattern_rec empty the call returns without a message and without an undo step.
  EXPECT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.history.undo_steps().size(), 1u);

  s.history.undo(s.style);
  EXPECT_EQ(s.style, original);
}

TEST(StopRecording, OverdubKeepsThePartAndAddsEveryPassAutoQuantized) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Session s("LingusFunk.S066.sty", "Main B", 2, RecMode::Overdub);
  const auto original = s.style;
  const auto rec = *s.pattern_rec;
  const auto before = s.style.notes(rec.section_index, rec.part_channel);
  ASSERT_FALSE(before.empty());
  // Played a little off the sixteenth grid of the style's PPQ.
  const std::uint64_t sixteenth = s.style.ppq / 4;
  // The first note goes from 7 ticks after the first sixteenth to 5 before the second, so it snaps
  // to a start and a length of one sixteenth. The other, from pass 1, snaps to 5 and 7 sixteenths
  // and gets a length of two.
  s.rec_notes = {{sixteenth + 7, 0, 30, 100}, {2 * sixteenth - 5, 0, 30, 0},
                 {5 * sixteenth - 3, 1, 31, 90}, {7 * sixteenth + 2, 1, 31, 0}};

  s.auto_quant = {quantize::Grid::Sixteenth, true, true};
  stop_recording(s.recording());
  const auto after = s.style.notes(rec.section_index, rec.part_channel);
  // Both passes count for an overdub: one note comes from pass 0 and one from pass 1, on top of
  // every note that was there.
  EXPECT_EQ(after.size(), before.size() + 2);
  for (const auto& note : before) EXPECT_NE(std::find(after.begin(), after.end(), note), after.end());
  const std::uint8_t c = rec.source_channel;
  for (const Note& played : {Note{sixteenth, sixteenth, 30, 100, c, 0}, Note{5 * sixteenth, 2 * sixteenth, 31, 90, c, 0}})
    EXPECT_NE(std::find(after.begin(), after.end(), played), after.end()) << played.key;
  EXPECT_EQ(s.messages, (std::vector<std::string>{"Записано нот: 2"}));
  expect_saves_and_reads_back(s.style, original);
}

TEST(StopRecording, EmptyTakeAndNothingRunning) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Session s("16beat.S556.prs", "Main A", 0, RecMode::Replace);
  const auto original = s.style;
  s.rec_notes = {{100, 0, 60, 0}};  // a release alone plays nothing
  stop_recording(s.recording());
  EXPECT_EQ(s.messages, (std::vector<std::string>{"Запись: ничего не сыграно"}));
  EXPECT_TRUE(s.rec_notes.empty());
  // Events that arrive after the stop have no recording to belong to; they must change neither the
  // style nor the messages.
  s.rec_notes = three_passes();
  stop_recording(s.recording());  // no recording runs any more
  EXPECT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.style, original);
  EXPECT_FALSE(s.history.can_undo());
}

// The style player is told to stop recording, and what it captured until then belongs to the take.
TEST(StopRecording, StopsTheAttachedPlayerAndTakesItsLastEvents) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Session s("16beat.S556.prs", "Main A", 2, RecMode::Replace);
  style_engine::PlayerRings rings;
  style_engine::StyleControl control(rings);
  // The note-on is already in the session while its release still waits in the player's replies.
  // Only if stopping fetches those replies does the note end at 480; otherwise it would sound to
  // the loop's end.
  s.rec_notes = {{0, 0, 60, 100}};
  rings.replies->push(style_engine::FromPlayer::recorded({480, 0, 60, 0}));
  const PatternRec rec = *s.pattern_rec;

  stop_recording(s.recording(&control));
  // Stopping must send a command to the player, and its first one is taken from the ring here as
  // the player would take it.
  auto sent = rings.control->pop();
  ASSERT_TRUE(sent);
  const auto* record = std::get_if<style_engine::to_player::Record>(&*sent);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->mode, style_engine::to_player::Record::OFF);
  EXPECT_TRUE(control.recorded.empty());
  EXPECT_EQ(record->part_channel, rec.part_channel);
  EXPECT_EQ(s.style.notes(rec.section_index, rec.part_channel),
            (std::vector<Note>{{0, 480, 60, 100, rec.source_channel, 0}}));
  EXPECT_EQ(s.messages, (std::vector<std::string>{"Записано нот: 1"}));
}

// A take with nowhere to go is kept on the note clipboard, every pass of it, and the message says so.
TEST(StopRecording, ATakeWithoutStyleOrSectionGoesToTheClipboard) {
  KELVANE_REQUIRE_FIXTURES("styles");
  for (const bool style_open : {false, true}) {
    Session s("16beat.S556.prs", "Main A", 2, RecMode::Replace);
    const auto original = s.style;
    s.rec_notes = three_passes();
    // The expected take is worked out first, because stopping clears both the events and the loop
    // length that it needs.
    const auto take = take_notes(s.rec_notes, s.pattern_rec->loop_ticks, s.pattern_rec->source_channel);
    auto recording = s.recording();
    // Both ways lead to the same result: an index equal to the number of sections points at no
    // section, and a reset `open` means there is no style at all.
    if (style_open)
      s.pattern_rec->section_index = s.style.sections.size();  // the section was deleted meanwhile
    else
      recording.open.reset();
    stop_recording(recording);
    ASSERT_EQ(s.clipboard.size(), take.size());
    // The clipboard holds the bare notes in the order of the take, without their pass numbers.
    for (std::size_t i = 0; i < take.size(); ++i) EXPECT_EQ(s.clipboard[i], take[i].note);
    EXPECT_EQ(s.messages, (std::vector<std::string>{"Запись не внесена: нет стиля или секции; нот в буфере: 5"}));
    EXPECT_EQ(s.style, original);
    EXPECT_FALSE(s.history.can_undo());
  }
}

}  // namespace
}  // namespace style_editor::doc
