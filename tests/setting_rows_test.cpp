// The table of settings: every place of KOPRAN.PAR's first line has its
// row, the defaults lie in their ranges, the hot keys and the choice boxes
// of the menu do not collide, the texts have their ranges put in, and every
// value a row can hold is written to KOPRAN.PAR and read back the same.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "job/setting_rows.h"
#include "paper/papers.h"

namespace kopran {
namespace {

TEST(SettingRowsTest, EveryPlaceOfTheFirstLineHasOneRow) {
  std::map<int, int> rows_at;
  for (const SettingRow* row : SettingRows())
    if (row->place >= 0) ++rows_at[row->place];
  for (int place = 0; place <= kNamePlace; ++place) {
    EXPECT_EQ(rows_at[place], 1) << place;
    ASSERT_NE(RowAtPlace(place), nullptr) << place;
    EXPECT_EQ(RowAtPlace(place)->place, place);
    // A place holds a number, and the last one the name; a row with both a
    // place and a key is a choice whose later choices go in the second
    // line, its field holding one of its own.
    EXPECT_EQ(RowAtPlace(place)->kind == SettingKind::kName, place == kNamePlace) << place;
    if (const SettingRow* row = RowAtPlace(place); row->key) {
      EXPECT_EQ(row->kind, SettingKind::kChoice) << place;
      EXPECT_LT(row->place_high, row->choice_count - 1) << place;
      EXPECT_LE(row->place_other, row->place_high) << place;
    }
  }
  EXPECT_EQ(rows_at.size(), static_cast<std::size_t>(kNamePlace + 1));
  EXPECT_EQ(RowAtPlace(kNamePlace + 1), nullptr);
  EXPECT_EQ(RowAtPlace(-1), nullptr);
}

TEST(SettingRowsTest, TheDefaultsFormTheFirstLineOfAFreshFile) {
  const JobSettings defaults;
  std::string line;
  for (int place = 0; place < kFirstLineNumbers; ++place) line += std::to_string(RowAtPlace(place)->get(defaults)) + " ";
  line += defaults.*kTextFileRow.name;
  EXPECT_EQ(line, "0 1 10 0 1 9999 1 3 57 0 39 0 none");
}

TEST(SettingRowsTest, EveryDefaultLiesInItsRange) {
  const JobSettings defaults;
  for (const SettingRow* row : SettingRows()) {
    SCOPED_TRACE(row->label ? row->label : row->key);
    if (row->kind == SettingKind::kName) {
      EXPECT_LE((defaults.*row->name).size(), static_cast<std::size_t>(High(*row, defaults)));
      continue;
    }
    const int v = row->get(defaults);
    if (v == 0 && row->zero) continue;
    EXPECT_GE(v, row->kind == SettingKind::kNumber ? row->low : 0);
    EXPECT_LE(v, High(*row, defaults));
  }
}

TEST(SettingRowsTest, TheTablesOfChoicesAreTheJobsTables) {
  EXPECT_EQ(kPitchRow.choice_count, kPitchCount);
  EXPECT_EQ(kSpacingRow.choice_count, kSpacingCount);
  EXPECT_EQ(kPaperRow.choice_count, kPaperCount);
  EXPECT_EQ(kFontRow.choice_count, kOtherFont + 1);
  for (int i = 0; i < kNamedFonts; ++i) EXPECT_STREQ(kFontRow.choices[i].cups, kFontNames[i]);
  EXPECT_EQ(kFontRow.choices[kOtherFont].cups, nullptr) << "the others font has no name of its own";
  for (int i = 0; i < kPaperCount; ++i) {
    EXPECT_STREQ(kPaperRow.choices[i].menu, kPapers[i].menu_name);
    EXPECT_EQ(ChoiceOfKey(kPaperRow, kPapers[i].hot_key), i);
  }
  // The CUPS values of the pitches are their characters per inch.
  for (int i = 0; i < kPitchCount; ++i)
    EXPECT_NEAR(std::stod(kPitchRow.choices[i].cups), 1200.0 / kPitchWidths[i], 0.005) << i;
}

// The menu's lines and the layout screen's each have a hot key of their own
// (the first character of the label), and the commands' keys are left free.
TEST(SettingRowsTest, HotKeysOfTheLabelsDoNotCollide) {
  std::set<char> menu = {'A', 'C', 'P', 'Q', 'L'}, layout = {'M'};
  for (const SettingRow* row : SettingRows()) {
    if (!row->label) continue;
    SCOPED_TRACE(row->label);
    std::set<char>& keys = row->layout ? layout : menu;
    EXPECT_TRUE(keys.insert(row->label[0]).second) << "hot key taken twice: " << row->label[0];
    EXPECT_EQ(std::string(row->label).substr(1, 3), ")  ");
    EXPECT_EQ(std::strlen(row->label), std::strlen("N)  File name            = "));
  }
}

// A box's choices stand in the prompt area, within the row, apart from one
// another, and their hot keys differ in either case.
TEST(SettingRowsTest, ChoiceBoxesFitThePromptArea) {
  for (const SettingRow* row : {&kFontRow, &kSpacingRow, &kPaperRow, &kPitchRow}) {
    SCOPED_TRACE(row->label);
    std::map<int, std::set<int>> taken;  // the cells of each row
    std::set<char> keys;
    for (int i = 0; i < row->choice_count; ++i) {
      const SettingChoice& c = row->choices[i];
      const std::string text = c.caption ? c.caption : std::string(1, c.hot_key) + ") " + c.menu;
      EXPECT_TRUE(c.row == 24 || c.row == 25) << i;
      EXPECT_GE(c.column, 1) << i;
      // The last cell of row 25 would scroll the screen.
      EXPECT_LE(c.column + static_cast<int>(text.size()) - 1, c.row == 25 ? 79 : 80) << text;
      for (int col = c.column; col < c.column + static_cast<int>(text.size()); ++col)
        EXPECT_TRUE(taken[c.row].insert(col).second) << text << " overlaps at column " << col;
      EXPECT_NE(c.hot_key, 0) << i;
      EXPECT_TRUE(keys.insert(c.hot_key).second) << c.hot_key;
      EXPECT_EQ(ChoiceOfKey(*row, c.hot_key), i);
      EXPECT_EQ(ChoiceOfKey(*row, static_cast<char>(std::tolower(static_cast<unsigned char>(c.hot_key)))), i);
    }
    EXPECT_EQ(ChoiceOfKey(*row, '?'), -1);
  }
}

TEST(SettingRowsTest, TextsHaveTheirRangesAndChoicesPutIn) {
  JobSettings s;
  EXPECT_EQ(SettingText(kTabsRow.flag_refusal, kTabsRow, s), "tab stops are every 2 to 16 columns");
  EXPECT_EQ(SettingText(kFirstPageRow.refusal, kFirstPageRow, s), "not a page number from 1 to 9999");
  EXPECT_EQ(SettingText(kLeftOffsetRow.refusal, kLeftOffsetRow, s),
            "the left edge offset must lie between 0 and 95 columns");
  EXPECT_EQ(SettingText(kSpacingRow.refusal, kSpacingRow, s),
            "not a line spacing of the menu (6, 5, 4, 3 or 2.5 lines per inch)");
  EXPECT_EQ(SettingText(kPitchRow.refusal, kPitchRow, s),
            "not a pitch of the menu (10, 12 or 16.67 characters per inch)");
  EXPECT_EQ(SettingText(kTabsRow.each->menu, kTabsRow, s, 7), "stops every 7 columns");
  // A high end that the other settings decide follows them.
  EXPECT_EQ(SettingText(kPageNumColumnRow.beyond, kPageNumColumnRow, s), "the page-number column must lie between 0 and 85");
  s.pitch = 0;
  EXPECT_EQ(SettingText(kPageNumColumnRow.beyond, kPageNumColumnRow, s), "the page-number column must lie between 0 and 70");
  s.pitch = kCompressedPitch;
  EXPECT_EQ(SettingText(kPageNumColumnRow.beyond, kPageNumColumnRow, s), "the page-number column must lie between 0 and 118");
  EXPECT_EQ(SettingText(kLeftOffsetRow.refusal, kLeftOffsetRow, s),
            "the left edge offset must lie between 0 and 131 columns");
  // No mark is left in any text of any row.
  for (const SettingRow* row : SettingRows())
    for (const char* text : {row->question, row->usage, row->flag_refusal, row->refusal, row->beyond})
      if (text) {
        EXPECT_EQ(SettingText(text, *row, s, 3).find('{'), std::string::npos) << text;
      }
}

TEST(SettingRowsTest, TheHighestOfARangeIsOverEveryPaperSpacingAndPitch) {
  // Legal at 6 lines per inch: 624 / 8 lines.
  EXPECT_EQ(Highest(kTopLineRow), 78);
  EXPECT_EQ(Highest(kBottomLineRow), 78);
  EXPECT_EQ(Highest(kPageNumColumnRow), 118);  // at 16.67 characters an inch
  EXPECT_EQ(Highest(kLeftOffsetRow), 131);     // 95 columns of Elite
  JobSettings s;
  // The left offset's range at Pica and Elite is the menu's 95 columns.
  for (s.pitch = 0; s.pitch < kCompressedPitch; ++s.pitch) EXPECT_EQ(High(kLeftOffsetRow, s), 95) << s.pitch;
  s.pitch = 1;
  s.paper = 3;    // Executive
  s.spacing = 4;  // 2.5 lines per inch
  EXPECT_EQ(High(kBottomLineRow, s), 24);
}

// Every value of every row with a key of KOPRAN.PAR's second line: written
// and read back over other settings, the same value, and nothing else
// changed.
TEST(SettingRowsTest, EveryValueOfTheSecondLineReadsBack) {
  for (const SettingRow* row : SettingRows()) {
    if (!row->key) continue;
    SCOPED_TRACE(row->key);
    JobSettings s;
    std::vector<std::string> values;
    if (row->kind == SettingKind::kName) {
      values = {"", "NotoMono", std::string(kMaxNameLength, 'x')};
    } else if (row->kind == SettingKind::kSwitch) {
      values = {row->choices[0].word, row->choices[1].word};
    } else if (row->kind == SettingKind::kChoice) {
      // The choices beyond the first line's field, by their words.
      for (int i = row->place_high + 1; i < row->choice_count; ++i) values.push_back(row->choices[i].word);
      ASSERT_FALSE(values.empty());
    } else {
      if (row->zero) values.push_back(row->zero->word);
      for (int v = row->low; v <= High(*row, s); ++v) values.push_back(std::to_string(v));
    }
    for (const std::string& value : values) {
      JobSettings t;
      t.left_offset = 33;
      const JobSettings before = t;
      ASSERT_TRUE(ParseSetting(*row, value, t)) << value;
      EXPECT_EQ(FormatSetting(*row, t), value);
      EXPECT_EQ(t.left_offset, before.left_offset);
      for (const SettingRow* other : SettingRows())
        if (other != row && other->key) {
          EXPECT_EQ(FormatSetting(*other, t), FormatSetting(*other, before)) << other->key;
        }
    }
  }
  // A choice of the first line's field is not a value of the second line.
  JobSettings p;
  EXPECT_FALSE(ParseSetting(kPitchRow, "12", p));
  EXPECT_FALSE(ParseSetting(kPitchRow, "1", p));
  EXPECT_EQ(p.pitch, 1);
  // A name is cut to the longest the program keeps.
  JobSettings s;
  ASSERT_TRUE(ParseSetting(kOtherFontRow, std::string(kMaxNameLength + 5, 'y'), s));
  EXPECT_EQ(s.other_font, std::string(kMaxNameLength, 'y'));
}

}  // namespace
}  // namespace kopran
