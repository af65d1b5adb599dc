// The pitch, the page range, the first page number and the page numbering.
#include "editors_support.h"

namespace kopran::test {
namespace {

class EditorPitchTest : public EditorTest {};

TEST_F(EditorPitchTest, RescaleFromTheDefaultsAndBack) {
  MenuSession().font.downloaded = 1;
  Run(SetPitch, "0");
  EXPECT_EQ(MenuSettings().pitch, 0);
  EXPECT_EQ(MenuSettings().left_offset, 8);
  EXPECT_EQ(MenuSettings().page_num_column, 33);
  EXPECT_EQ(MenuSession().font.downloaded, 0);
  EXPECT_EQ(RowFrom(9, 15), "1)  Left edge offset     = 2.5 cm (1.0\")");
  EXPECT_EQ(RowFrom(17, 15), "9)  Page-number position = 10.9 cm (4.3\") from left edge");
  MenuSession().font.downloaded = 1;
  Run(SetPitch, "1");
  EXPECT_EQ(MenuSettings().pitch, 1);
  EXPECT_EQ(MenuSettings().left_offset, 10);
  EXPECT_EQ(MenuSettings().page_num_column, 40);
  EXPECT_EQ(MenuSession().font.downloaded, 0);
  EXPECT_EQ(RowFrom(9, 15), "1)  Left edge offset     = 2.6 cm (1.0\")");
  // To the compressed pitch: the positions keep their place on the paper
  // in the narrower columns, and the font is sent again.
  MenuSession().font.downloaded = 1;
  Run(SetPitch, "2");
  EXPECT_EQ(MenuSettings().pitch, kCompressedPitch);
  EXPECT_EQ(MenuSettings().left_offset, 14);
  EXPECT_EQ(MenuSettings().page_num_column, 56);
  EXPECT_EQ(MenuSession().font.downloaded, 0);
  EXPECT_EQ(RowFrom(9, 15), "1)  Left edge offset     = 2.6 cm (1.0\")");
  Run(SetPitch, "1");
  EXPECT_EQ(MenuSettings().left_offset, 10);
  EXPECT_EQ(MenuSettings().page_num_column, 40);
}

TEST_F(EditorPitchTest, KeysOfThePitchQuestion) {
  struct Case {
    const char* what;
    std::string keys;
    Int pitch;  // the pitch row after (Elite before)
    Int left, column;
    int downloaded;
    unsigned long bells;
  } cases[] = {
      {"1, Elite again", "1", 1, 10, 39, 1, 0},
      {"0, Pica", "0", 0, 8, 33, 0, 0},
      {"2, compressed", "2", 2, 14, 54, 0, 0},
      {"3 rings, then Esc", "3\x1b", 1, 10, 39, 1, 1},
      {"Enter", "\r", 1, 10, 39, 1, 0},
      {"a cursor key is one bell", kF1 + "0", 0, 8, 33, 0, 1},
      {"letters ring", "Pi\r", 1, 10, 39, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSettings();
    MenuSession().font.downloaded = 1;
    MenuSession().font.loaded = 1;
    Screen.bells = 0;
    MarkSettingRows();
    Run(SetPitch, c.keys);
    EXPECT_EQ(MenuSettings().pitch, c.pitch);
    EXPECT_EQ(MenuSettings().left_offset, c.left);
    EXPECT_EQ(MenuSettings().page_num_column, c.column);
    EXPECT_EQ(MenuSession().font.downloaded, c.downloaded);
    EXPECT_EQ(MenuSession().font.loaded, 1);
    EXPECT_EQ(Screen.bells, c.bells);
    EXPECT_EQ(Screen.cursor, CursorHidden);
  }
}

TEST_F(EditorPitchTest, QuestionAndChoices) {
  RunUntilWaiting(SetPitch, "");
  EXPECT_EQ(Row(24).substr(0, 39), " Enter selection:                      ");
  EXPECT_EQ(RowFrom(24, 40), "0 = Pica (10 characters/inch)");
  EXPECT_EQ(RowFrom(25, 1), "2 = Compressed (16.67 characters/inch) 1 = Elite (12 characters/inch)");
  EXPECT_EQ(AttrAt(1, 25), kNormalAttr);
  EXPECT_EQ(AttrAt(40, 24), kNormalAttr);
  EXPECT_EQ(AttrAt(40, 25), kNormalAttr);
  EXPECT_EQ(Screen.cursor, CursorNormal);
  EXPECT_EQ(Screen.curx, 19);
  EXPECT_EQ(Screen.cury, 24);
}

class EditorPageRangeTest : public EditorTest {};

struct RangeCase {
  const char* what;
  Int first, start, end;
  std::string keys;
  Int start_after, end_after;
  unsigned long bells;
};

void RunRangeCases(EditorTest* t, void (*editor)(JobSettings&), const RangeCase* cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const RangeCase& c = cases[i];
    SCOPED_TRACE(c.what);
    MenuSettings().first_page = c.first;
    MenuSettings().starting_page = c.start;
    MenuSettings().ending_page = c.end;
    Screen.bells = 0;
    Keys(c.keys);
    editor(MenuSettings());
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(MenuSettings().starting_page, c.start_after);
    EXPECT_EQ(MenuSettings().ending_page, c.end_after);
    EXPECT_EQ(MenuSettings().first_page, c.first);
    EXPECT_EQ(Screen.bells, c.bells);
    EXPECT_EQ(Screen.cursor, CursorHidden);
  }
  (void)t;
}

TEST_F(EditorPageRangeTest, StartPage) {
  const RangeCase cases[] = {
      {"Y takes the first page number", 5, 9, 9999, "Y", 5, 9999, 0},
      {"y", 1, 9, 9999, "y", 1, 9999, 0},
      {"Esc", 1, 4, 9999, "\x1b", 4, 9999, 0},
      {"N and a number", 1, 4, 9999, "N7\r", 7, 9999, 0},
      {"Enter and a number", 1, 4, 9999, "\r12\r", 12, 9999, 0},
      {"any key and a number", 1, 4, 9999, "x3\r", 3, 9999, 0},
      {"a cursor key leaves nothing behind", 1, 4, 9999, kF1 + "9\r", 9, 9999, 0},
      {"four digits end the entry", 1, 4, 9999, "n1234", 1234, 9999, 0},
      {"0 refused, then Esc keeps the old", 1, 4, 9999, "N0\r\x1b", 4, 9999, 1},
      {"0 refused, then 2", 1, 4, 9999, "N0\r2\r", 2, 9999, 1},
      {"Enter on the empty number keeps it", 1, 4, 9999, "N\r", 4, 9999, 0},
      {"below the first page already", 3, 1, 9999, "N\x1b" "5\r", 5, 9999, 2},
      {"above the end page raises it", 1, 1, 100, "N120\r", 120, 120, 0},
      {"Y below the end page", 5, 9, 7, "Y", 5, 7, 0},
  };
  RunRangeCases(this, SetStartingPage, cases, std::size(cases));
}

TEST_F(EditorPageRangeTest, EndPage) {
  const RangeCase cases[] = {
      {"Y is the end of the file", 1, 1, 50, "Y", 1, 9999, 0},
      {"y", 1, 1, 50, "y", 1, 9999, 0},
      {"Esc", 1, 1, 50, "\x1b", 1, 50, 0},
      {"a number", 1, 1, 50, "N60\r", 1, 60, 0},
      {"9999 is the same as Y", 1, 1, 50, "N9999", 1, 9999, 0},
      {"below the start page lowers it", 1, 10, 50, "N3\r", 3, 3, 0},
      {"below the first page refused", 5, 5, 50, "N4\r6\r", 5, 6, 1},
      {"below the first page, whatever the start", 5, 7, 50, "N4\r3\r8\r", 7, 8, 2},
      {"refused, then Esc keeps the old", 5, 5, 50, "N2\r\x1b", 5, 50, 1},
  };
  RunRangeCases(this, SetEndingPage, cases, std::size(cases));
}

TEST_F(EditorPageRangeTest, LinesAndQuestions) {
  MenuSettings().first_page = 5;
  Run(SetStartingPage, "Y");
  EXPECT_EQ(RowFrom(24, 1), " Start printing at beginning? (Y/N)");
  // The menu loop draws the edited line; here it shows 5, not "first".
  PrintStartingPage(MenuSettings());
  EXPECT_EQ(RowFrom(11, 15), "3)  Start at page        = 5");

  RunUntilWaiting(SetStartingPage, "N12");
  EXPECT_EQ(RowFrom(24, 1), " Start printing at page # 12");
  EXPECT_EQ(Screen.cursor, CursorNormal);

  MenuSettings().starting_page = 1;
  MenuSettings().ending_page = 100;
  MenuSettings().first_page = 1;
  Run(SetStartingPage, "N120\r");
  EXPECT_EQ(RowFrom(12, 15), "4)  End after page       = 120");

  RunUntilWaiting(SetEndingPage, "");
  EXPECT_EQ(RowFrom(24, 1), " Stop printing at the end? (Y/N)");
  EXPECT_EQ(Screen.cursor, CursorNormal);
  RunUntilWaiting(SetEndingPage, "n7");
  EXPECT_EQ(RowFrom(24, 1), " Stop printing after page # 7");

  MenuSettings().starting_page = 10;
  MenuSettings().ending_page = 50;
  Run(SetEndingPage, "N3\r");
  EXPECT_EQ(RowFrom(11, 15), "3)  Start at page        = 3");
}

TEST_F(EditorPageRangeTest, FirstPageNumber) {
  struct Case {
    const char* what;
    Int first, start, end;
    std::string keys;
    Int first_after, start_after, end_after;
  } cases[] = {
      {"0 asked again without a bell", 1, 1, 9999, "0\r2\r", 2, 2, 9999},
      {"20 with pages 5 to 10", 1, 5, 10, "20\r", 20, 20, 10},
      {"below the start page", 1, 5, 10, "3\r", 3, 5, 10},
      {"Esc", 4, 6, 10, "\x1b", 4, 6, 10},
      {"four digits", 1, 1, 9999, "0012", 12, 12, 9999},
      {"Backspace on the empty field", 4, 6, 10, "\b", 4, 6, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSettings().first_page = c.first;
    MenuSettings().starting_page = c.start;
    MenuSettings().ending_page = c.end;
    Screen.bells = 0;
    MarkSettingRows();
    Run(SetFirstPage, c.keys);
    EXPECT_EQ(MenuSettings().first_page, c.first_after);
    EXPECT_EQ(MenuSettings().starting_page, c.start_after);
    EXPECT_EQ(MenuSettings().ending_page, c.end_after);
    EXPECT_EQ(Screen.bells, 0u);
    // The start-page line is drawn again in every case.
    EXPECT_EQ(RowFrom(11, 15), c.start_after == 1
                                   ? std::string("3)  Start at page        = first")
                                   : "3)  Start at page        = " + std::to_string(c.start_after));
    EXPECT_EQ(Screen.cursor, CursorHidden);
  }
  RunUntilWaiting(SetFirstPage, "7");
  EXPECT_EQ(RowFrom(24, 1), " Page number of first page of this file: 7");
  EXPECT_EQ(Screen.cursor, CursorNormal);
}

class EditorPagingTest : public EditorTest {};

TEST_F(EditorPagingTest, Answers) {
  struct Case {
    const char* what;
    Int paging, bottom;
    std::string keys;
    Int paging_after, bottom_after;
    bool line_redrawn;
  } cases[] = {
      {"Y pulls bottom line 60 up to 57", 0, 60, "Y", 1, 57, true},
      {"y keeps bottom line 50", 0, 50, "y", 1, 50, false},
      {"Y keeps bottom line 57", 0, 57, "Y", 1, 57, false},
      {"Enter keeps numbering on", 1, 50, "\r", 1, 50, false},
      {"Esc keeps numbering off", 0, 60, "\x1b", 0, 60, false},
      {"N", 1, 50, "N", 0, 50, false},
      {"n", 1, 50, "n", 0, 50, false},
      {"any other key", 1, 50, "x", 0, 50, false},
      {"a cursor key turns numbering off", 1, 50, kUp, 0, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSettings().paging = c.paging;
    MenuSettings().bottom_margin = c.bottom;
    MarkSettingRows();
    Run(SetPaging, c.keys);
    EXPECT_EQ(MenuSettings().paging, c.paging_after);
    EXPECT_EQ(MenuSettings().bottom_margin, c.bottom_after);
    EXPECT_EQ(RedrawnRows().count(15), c.line_redrawn ? 1u : 0u);
    EXPECT_EQ(Screen.bells, 0u);
    EXPECT_EQ(Screen.cursor, CursorHidden);
  }
  MenuSettings().paging = 0;
  MenuSettings().bottom_margin = 60;
  Run(SetPaging, "Y");
  EXPECT_EQ(RowFrom(15, 15), "7)  Bottom margin        = 2.5 cm (1.0\") (Bottom line = 57)");
  EXPECT_EQ(RowFrom(24, 1), " Print page numbers? (Y/N)");
}

// The last bottom line that leaves room for the page number, for every
// paper and spacing.
TEST_F(EditorPagingTest, BoundForEveryPaperAndSpacing) {
  const Int bound[4][5] = {
      {57, 48, 40, 29, 24},  // Letter
      {61, 52, 43, 31, 26},  // A4
      {75, 64, 53, 38, 32},  // Legal
      {54, 46, 38, 27, 23},  // Exec
  };
  for (Int paper = 0; paper < 4; ++paper)
    for (Int spacing = 0; spacing < 5; ++spacing) {
      SCOPED_TRACE(testing::Message() << "paper " << paper << ", spacing " << spacing);
      MenuSettings().paper = paper;
      MenuSettings().spacing = spacing;
      MenuSettings().paging = 0;
      MenuSettings().bottom_margin = 100;
      Run(SetPaging, "Y");
      EXPECT_EQ(MenuSettings().bottom_margin, bound[paper][spacing]);
      // One line above the bound stays where it is.
      MenuSettings().paging = 0;
      MenuSettings().bottom_margin = static_cast<Int>(bound[paper][spacing] - 1);
      Run(SetPaging, "Y");
      EXPECT_EQ(MenuSettings().bottom_margin, bound[paper][spacing] - 1);
      MenuSettings().bottom_margin = bound[paper][spacing];
      Run(SetPaging, "Y");
      EXPECT_EQ(MenuSettings().bottom_margin, bound[paper][spacing]);
    }
}

TEST_F(EditorPagingTest, NumberingOnDoesNotLookAtTheTopLine) {
  MenuSettings().top_margin = 59;
  MenuSettings().bottom_margin = 60;
  Run(SetPaging, "Y");
  EXPECT_EQ(MenuSettings().bottom_margin, 57);
  EXPECT_EQ(MenuSettings().top_margin, 59);
}

}  // namespace
}  // namespace kopran::test
