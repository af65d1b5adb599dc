// The text-layout settings as KOPRAN.PAR's key=value settings: every key's
// values read and written back, the defaults, and values that are refused.
#include <gtest/gtest.h>

#include "job/setting_rows.h"

namespace kopran {
namespace {

JobSettings WithLayout(const LayoutSettings& layout) {
  JobSettings s;
  s.layout = layout;
  return s;
}

TEST(LayoutKeysTest, DefaultsFormatAsTheirDefaultValues) {
  const JobSettings defaults;
  const char* const expected[][2] = {
      {"long-lines", "cut"}, {"tabs", "blanks"}, {"header", "off"}, {"form-feeds", "blank"}, {"right", "edge"},
      {"landscape", "off"},   {"two-up", "off"}};
  for (const auto& e : expected) {
    const SettingRow* row = RowOfKey(e[0]);
    ASSERT_NE(row, nullptr) << e[0];
    EXPECT_TRUE(row->layout) << e[0];
    EXPECT_EQ(FormatSetting(*row, defaults), e[1]) << e[0];
  }
  // Every layout row has a key.
  EXPECT_EQ(LayoutRows().size(), std::size(expected));
  for (const SettingRow* row : LayoutRows()) EXPECT_NE(row->key, nullptr);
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
    const SettingRow* key = RowOfKey(c.key);
    ASSERT_NE(key, nullptr);
    JobSettings s;
    ASSERT_TRUE(ParseSetting(*key, c.value, s));
    EXPECT_EQ(s.layout, c.settings);
    EXPECT_EQ(FormatSetting(*key, s), c.value);
    // Over settings that are none of the defaults, only the key's own changes.
    const JobSettings others = WithLayout({true, 4, true, true, 50});
    JobSettings t = others;
    ASSERT_TRUE(ParseSetting(*key, c.value, t));
    EXPECT_EQ(FormatSetting(*key, t), c.value);
    for (const SettingRow* other : LayoutRows()) {
      if (other != key) {
        EXPECT_EQ(FormatSetting(*other, t), FormatSetting(*other, others)) << other->key;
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
    const SettingRow* key = RowOfKey(c.key);
    ASSERT_NE(key, nullptr);
    JobSettings s = WithLayout({true, 4, true, true, 50});
    EXPECT_FALSE(ParseSetting(*key, c.value, s));
    EXPECT_EQ(s.layout, (LayoutSettings{true, 4, true, true, 50}));
  }
  EXPECT_EQ(RowOfKey("font"), nullptr);
  EXPECT_EQ(RowOfKey("Tabs"), nullptr);
}

}  // namespace
}  // namespace kopran
