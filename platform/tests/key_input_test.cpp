/*
 * Checks the key name table in both directions, the exact names of common keys, and which codes
 * count as named keys. It also checks how a press's modifiers decide plain() and command().
 */
#include "platform/key_input.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(KeyNames, EveryKeyHasOneNameAndEveryNameOneKey) {
  std::set<std::string_view> names;
  for (const auto& row : key_names()) {
    EXPECT_FALSE(row.name.empty());
    // The insert reports false for a name already in the set, so two keys sharing a name fail
    // here.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(key_named(row.name), row.key) << row.name;
    EXPECT_EQ(key_name(row.key), row.name);
    EXPECT_TRUE(is_named_key(static_cast<int>(row.key)));
  }
}

TEST(KeyNames, TheNamesSettingsUse) {
  EXPECT_EQ(key_name(Key::Space), "Space");
  EXPECT_EQ(key_name(Key::Escape), "Escape");
  EXPECT_EQ(key_name(Key::Delete), "Delete");
  for (int i = 0; i < 12; ++i) {
    // Relies on F1 to F12 having consecutive codes: i = 4 gives the key four past F1, named "F5".
    EXPECT_EQ(key_name(static_cast<Key>(static_cast<int>(Key::F1) + i)), "F" + std::to_string(i + 1));
  }
  for (char c = 'A'; c <= 'Z'; ++c) {
    EXPECT_EQ(key_name(static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'))), std::string(1, c));
  }
  EXPECT_EQ(key_named("space"), std::nullopt) << "names match exactly";
  EXPECT_EQ(key_named(""), std::nullopt);
}

TEST(KeyNames, ModifiersAndUnknownCodesAreNoKeys) {
  // Takes a plain int, so codes outside the table, such as -1 and 100000, must give false too.
  for (int code : {-1, 0, 340, 341, 342, 343, 344, 345, 346, 347, 100000}) EXPECT_FALSE(is_named_key(code)) << code;
}

TEST(KeyPress, PlainMeansNoModifierAndCommandIsCtrl) {
  EXPECT_TRUE((KeyPress{Key::Space, {}}).plain());
  // Each case sets a single flag, to show that any one modifier is enough to make a press not
  // plain.
  for (const Modifiers m : {Modifiers{true, false, false, false}, Modifiers{false, true, false, false},
                            Modifiers{false, false, true, false}, Modifiers{false, false, false, true}}) {
    EXPECT_FALSE((KeyPress{Key::Z, m}).plain());
  }
  EXPECT_TRUE((Modifiers{true, false, false, false}).command());
  EXPECT_FALSE((Modifiers{false, false, false, true}).command());
}

}  // namespace
}  // namespace platform
