// The text-layout settings as key=value settings: every key's values read
// and written back, the defaults, and values that are refused.
#include <gtest/gtest.h>

#include "shell/layout_keys.h"

namespace kopran {
namespace {

TEST(LayoutKeysTest, DefaultsFormatAsTheirDefaultValues) {
  const LayoutSettings defaults;
  for (const LayoutKey& key : kLayoutKeys) EXPECT_EQ(key.format(defaults), key.default_value) << key.name;
}

TEST(LayoutKeysTest, ValuesReadAndWrittenBack) {
  struct Case {
    const char* key;
    const char* value;
    LayoutSettings settings;
  } cases[] = {
      {"long-lines", "wrap", {true, 0, false, false, 0}},
      {"long-lines", "cut", {}},
      {"tabs", "2", {false, 2, false, false, 0}},
      {"tabs", "16", {false, 16, false, false, 0}},
      {"tabs", "blanks", {}},
      {"header", "on", {false, 0, true, false, 0}},
      {"header", "off", {}},
      {"form-feeds", "page", {false, 0, false, true, 0}},
      {"form-feeds", "blank", {}},
      {"right", "72", {false, 0, false, false, 72}},
      {"right", "1", {false, 0, false, false, 1}},
      {"right", "edge", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    const LayoutKey* key = FindLayoutKey(c.key);
    ASSERT_NE(key, nullptr);
    LayoutSettings s;
    ASSERT_TRUE(key->parse(c.value, s));
    EXPECT_EQ(s, c.settings);
    EXPECT_EQ(key->format(s), c.value);
    // Over settings that are none of the defaults, only the key's own changes.
    const LayoutSettings others{true, 4, true, true, 50};
    LayoutSettings t = others;
    ASSERT_TRUE(key->parse(c.value, t));
    EXPECT_EQ(key->format(t), c.value);
    for (const LayoutKey& other : kLayoutKeys) {
      if (&other != key) {
        EXPECT_EQ(other.format(t), other.format(others)) << other.name;
      }
    }
  }
}

TEST(LayoutKeysTest, OtherValuesAreRefusedAndChangeNothing) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"long-lines", "Wrap"}, {"long-lines", ""}, {"tabs", "1"},   {"tabs", "17"},   {"tabs", "0"},
      {"tabs", "+4"},         {"tabs", "4 "},     {"header", "yes"}, {"form-feeds", "on"},
      {"right", "0"},         {"right", "-3"},    {"right", "1000"}, {"right", "7x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    const LayoutKey* key = FindLayoutKey(c.key);
    ASSERT_NE(key, nullptr);
    LayoutSettings s{true, 4, true, true, 50};
    EXPECT_FALSE(key->parse(c.value, s));
    EXPECT_EQ(s, (LayoutSettings{true, 4, true, true, 50}));
  }
  EXPECT_EQ(FindLayoutKey("font"), nullptr);
  EXPECT_EQ(FindLayoutKey("Tabs"), nullptr);
}

}  // namespace
}  // namespace kopran
