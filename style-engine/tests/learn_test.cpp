// Bindable actions, their settings keys and labels, trigger labels and the trigger slot order.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "style-engine/learn.h"

namespace style_engine::learn {
namespace {

// The settings key and the label expected of one action, both compared as whole strings.
struct Named {
  Action action;
  std::string key;
  std::string label;
};

TEST(Learn, ActionKeysAndLabels) {
  // An index past 3 still names a letter here: Main(6) gives C, as 6 mod 4 = 2 does.
  const std::vector<Named> cases = {
      {Action::StartStop(), "start_stop", "Start/Stop"}, {Action::SyncStart(), "sync_start", "Sync Start"},
      {Action::Intro(0), "intro_A", "Intro A"},          {Action::Intro(3), "intro_D", "Intro D"},
      {Action::Main(1), "main_B", "Main B"},             {Action::Main(6), "main_C", "Main C"},
      {Action::Fill(), "fill", "Fill"},                  {Action::Break(), "break", "Break"},
      {Action::Ending(2), "ending_C", "Ending C"},       {Action::Acmp(), "acmp", "ACMP вкл/выкл"},
  };
  for (const Named& c : cases) {
    EXPECT_EQ(c.action.key(), c.key);
    EXPECT_EQ(c.action.label(), c.label);
  }
}

TEST(Learn, TriggerLabels) {
  // Channels are held from 0 and shown from 1, so channel 0 reads as к1.
  EXPECT_EQ((Trigger{Trigger::CONTROLLER, 0, 64}.label()), "CC 64 к1");
  // The octave is key / 12 - 2: 60 gives 5 - 2 = 3, and key 0 gives -2.
  EXPECT_EQ((Trigger{Trigger::NOTE, 9, 60}.label()), "нота C3 к10");
  EXPECT_EQ((Trigger{Trigger::NOTE, 0, 61}.label()), "нота C#3 к1");
  EXPECT_EQ((Trigger{Trigger::NOTE, 0, 0}.label()), "нота C-2 к1");
  EXPECT_EQ((Trigger{Trigger::NOTE, 15, 127}.label()), "нота G8 к16");
  // Program numbers are also shown from 1, so a held 4 reads as 5.
  EXPECT_EQ((Trigger{Trigger::PROGRAM, 15, 4}.label()), "PC 5 к16");
  EXPECT_EQ(Trigger{}.label(), "");
  EXPECT_FALSE(Trigger{}.bound());
}

TEST(Learn, EveryActionHasItsOwnSlot) {
  std::vector<std::size_t> slots;
  for (u8 kind = 0; kind < Action::KINDS; ++kind) {
    // A kind without letters has index 0 only.
    const u8 letters = lettered(kind) ? 4 : 1;
    for (u8 index = 0; index < letters; ++index) {
      const std::size_t slot = slot_of({kind, index});
      // The table must lead back from a slot to the action that gave it.
      EXPECT_EQ(TRIGGER_SLOTS[slot], (Action{kind, index}));
      slots.push_back(slot);
    }
  }
  // std::unique drops only adjacent repeats, so the sort comes first; an unchanged end then means
  // no two actions share a slot.
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(std::unique(slots.begin(), slots.end()), slots.end());
  EXPECT_EQ(slots.size(), SLOTS);
  EXPECT_EQ(slot_of(Action::Ending(3)), 16u);
  EXPECT_EQ(slot_of(Action::Acmp()), 2u);
  EXPECT_EQ(slot_of(Action::Main(4)), 0u);  // an index above 3 maps to slot 0
}

}  // namespace
}  // namespace style_engine::learn
