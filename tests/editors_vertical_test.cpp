// The line spacing, the top and bottom lines and the paper size.
#include "editors_support.h"
#include "paper/papers.h"

namespace kopran::test {
namespace {

class EditorSpacingTest : public EditorTest {};

TEST_F(EditorSpacingTest, TopAndBottomLinesRescaled) {
  struct Case {
    const char* what;
    Int paper, spacing, paging, top, bottom;
    std::string keys;
    Int spacing_after, top_after, bottom_after;
  } cases[] = {
      {"defaults to 5 lines/inch", 0, 0, 0, 3, 57, "1", 1, 3, 48},
      {"and back to 6", 0, 1, 0, 3, 48, "0", 0, 3, 57},
      {"numbering on, to 3 lines/inch", 0, 0, 1, 3, 57, "3", 3, 2, 29},
      {"and back to 6", 0, 3, 1, 2, 29, "0", 0, 3, 57},
      {"numbering on, 55 to 5 lines/inch", 0, 0, 1, 3, 55, "1", 1, 3, 48},
      {"numbering off, 55 to 5 lines/inch", 0, 0, 0, 3, 55, "1", 1, 3, 47},
      {"numbering on, Esc keeps 53", 0, 0, 1, 3, 53, "\x1b", 0, 3, 53},
      {"numbering on, Esc moves 54", 0, 0, 1, 3, 54, "\x1b", 0, 3, 57},
      {"numbering on, Esc moves 55", 0, 0, 1, 3, 55, "\x1b", 0, 3, 57},
      {"numbering on, Esc moves 56", 0, 0, 1, 3, 56, "\x1b", 0, 3, 57},
      {"numbering on, Enter on the same choice", 0, 0, 1, 3, 56, "\r", 0, 3, 57},
      {"numbering off, Esc keeps the lines", 0, 0, 0, 3, 57, "\x1b", 0, 3, 57},
      {"numbering off, Esc keeps 1 and 60", 0, 0, 0, 1, 60, "\x1b", 0, 1, 60},
      {"numbering off, Esc at 5 lines/inch", 0, 1, 0, 5, 50, "\x1b", 1, 5, 50},
      {"a negative bottom line grows by one", 0, 0, 0, 3, -11, "\x1b", 0, 3, -10},
      {"top and bottom line 4 to 5 lines/inch", 0, 0, 0, 4, 4, "1", 1, 4, 3},
      {"Exec 57 to 3 lines/inch", 3, 0, 0, 3, 57, "3", 3, 2, 29},
      {"the choice key finishes at once", 0, 0, 0, 3, 57, "3", 3, 2, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSettings().paper = c.paper;
    MenuSettings().spacing = c.spacing;
    MenuSettings().paging = c.paging;
    MenuSettings().top_margin = c.top;
    MenuSettings().bottom_margin = c.bottom;
    Menu().line = kSpacingLine;
    MarkSettingRows();
    Run(SetLineSpacing, c.keys);
    EXPECT_EQ(MenuSettings().spacing, c.spacing_after);
    EXPECT_EQ(MenuSettings().top_margin, c.top_after);
    EXPECT_EQ(MenuSettings().bottom_margin, c.bottom_after);
    EXPECT_EQ(MenuSettings().paper, c.paper);
    EXPECT_EQ(RedrawnRows(), (std::set<int>{10, 14, 15}));
    EXPECT_EQ(RowFrom(15, 15).substr(RowFrom(15, 15).rfind('=')),
              "= " + std::to_string(c.bottom_after) + ")");
  }
}

TEST_F(EditorSpacingTest, BoxKeys) {
  struct Case {
    const char* what;
    Int from;
    std::string keys;
    Int to;
    unsigned long bells;
  } cases[] = {
      {"right arrow", 0, kRight + "\r", 1, 0},
      {"right from the last wraps", 4, kRight + "\r", 0, 0},
      {"Shift+Tab from the first wraps", 0, kShiftTab + "\r", 4, 0},
      {"left from the first wraps", 0, kLeft + "\r", 4, 0},
      {"- from the first wraps", 0, "-\r", 4, 0},
      {"+ twice", 0, "++\r", 2, 0},
      {"Tab", 3, "\t\r", 4, 0},
      {"a digit after moves", 0, kRight + kRight + "4", 4, 0},
      {"Esc after moves", 1, kRight + kRight + "\x1b", 1, 0},
      {"other keys ring", 0, "x" + kUp + "5" + kF1 + "\r", 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSettings().spacing = c.from;
    MenuSettings().top_margin = 3;
    MenuSettings().bottom_margin = 20;
    Screen.bells = 0;
    Run(SetLineSpacing, c.keys);
    EXPECT_EQ(MenuSettings().spacing, c.to);
    EXPECT_EQ(Screen.bells, c.bells);
  }
}

TEST_F(EditorSpacingTest, BoxLayoutAndHighlight) {
  struct Entry {
    int col, row;
    const char* text;
  } entries[] = {
      {28, 24, "0) 4 mm (6 lines/inch)"}, {54, 24, "1) 5 mm (5 lines/inch)"},
      {2, 25, "2) 6 mm (4 lines/inch)"},  {28, 25, "3) 8 mm (3 lines/inch)"},
      {54, 25, "4) 10 mm (2.5 lines/inch)"},
  };
  auto check = [&](int highlighted) {
    for (int i = 0; i < 5; ++i)
      EXPECT_TRUE(TextHasAttr(entries[i].col, entries[i].row, entries[i].text,
                              i == highlighted ? kReverseAttr : kNormalAttr))
          << entries[i].text;
    EXPECT_EQ(Screen.attr, kNormalAttr);
  };
  RunUntilWaiting(SetLineSpacing, "");
  EXPECT_EQ(Row(24).substr(0, 27), " Vertical line spacing:    ");
  check(0);
  MenuSettings().spacing = 0;
  RunUntilWaiting(SetLineSpacing, kShiftTab);
  check(4);
  MenuSettings().spacing = 3;
  RunUntilWaiting(SetLineSpacing, "+");
  check(4);
  MenuSettings().spacing = 4;
  RunUntilWaiting(SetLineSpacing, "\t");
  check(0);
}

class EditorMarginTest : public EditorTest {};

TEST_F(EditorMarginTest, TopLine) {
  const std::string label = " Current top margin is ";
  struct Case {
    const char* what;
    Int top, bottom;
    std::string keys;
    Int top_after;
    const char* shown;
    unsigned long bells;
  } cases[] = {
      {"defaults", 3, 57, "\r", 3, "2.1 cm (0.8\") -- Top line on row 3", 0},
      {"line 1 ignores Up", 1, 57, kUp + "\r", 1, "1.3 cm (0.5\") -- Top line on row 1", 0},
      {"2 up to 1", 2, 57, kUp + kUp + "\r", 1, "1.3 cm (0.5\") -- Top line on row 1", 0},
      {"at the bottom line ignores Down", 57, 57, kDown + "\r", 57,
       "25.0 cm (9.8\") -- Top line on row 57", 0},
      {"down to the bottom line", 56, 57, kDown + kDown + "\r", 57,
       "25.0 cm (9.8\") -- Top line on row 57", 0},
      {"from 10 to 9 wipes the longer text", 10, 57, kUp + "\r", 9,
       "4.7 cm (1.8\") -- Top line on row 9", 0},
      {"below the bottom line only goes up", 5, 3, kDown + kUp + "\r", 4,
       "2.5 cm (1.0\") -- Top line on row 4", 0},
      {"Esc", 3, 57, kDown + kDown + "\x1b", 3, "3.0 cm (1.2\") -- Top line on row 5", 0},
      {"other keys ring", 3, 57, "x" + kLeft + "\r", 3, "2.1 cm (0.8\") -- Top line on row 3", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSettings().top_margin = c.top;
    MenuSettings().bottom_margin = c.bottom;
    Screen.bells = 0;
    Menu().line = kTopMarginLine;
    MarkSettingRows();
    Run(SetTopMargin, c.keys);
    EXPECT_EQ(MenuSettings().top_margin, c.top_after);
    EXPECT_EQ(MenuSettings().bottom_margin, c.bottom);
    EXPECT_EQ(RowFrom(24, 1), label + c.shown);
    EXPECT_EQ(RowFrom(25, 1), " Use U/D arrow keys to change.  <Enter> to accept new value.");
    EXPECT_EQ(Screen.bells, c.bells);
    EXPECT_EQ(Screen.cursor, CursorHidden);
    EXPECT_EQ(RedrawnRows(), (std::set<int>{14}));
  }
  // The value shown follows every step.
  RunUntilWaiting(SetTopMargin, kDown);
  EXPECT_EQ(Screen.cursor, CursorNormal);
  EXPECT_EQ(RowFrom(24, 1), label + "2.5 cm (1.0\") -- Top line on row 4");
}

TEST_F(EditorMarginTest, BottomLine) {
  const std::string label = " Current bottom margin is ";
  struct Case {
    const char* what;
    Int paper, spacing, paging, top, bottom;
    std::string keys;
    Int bottom_after;
    const char* shown;
    unsigned long bells;
  } cases[] = {
      {"numbering on stops at 57", 0, 0, 1, 3, 56, kDown + kDown + kDown + "\r", 57,
       "2.5 cm (1.0\") -- Bottom line on row 57", 0},
      {"numbering off stops at 60", 0, 0, 0, 3, 59, kDown + kDown + kDown + "\r", 60,
       "1.3 cm (0.5\") -- Bottom line on row 60", 0},
      {"5 lines/inch, line 50", 0, 1, 0, 3, 50, "\r", 50,
       "1.7 cm (0.7\") -- Bottom line on row 50", 0},
      {"Exec at 3 lines/inch, 29 ignores Down", 3, 3, 0, 2, 29, kDown + "\r", 29,
       "0.8 cm (0.3\") -- Bottom line on row 29", 0},
      {"Exec at 3 lines/inch, 29 comes up", 3, 3, 0, 2, 29, kUp + "\r", 28,
       "1.7 cm (0.7\") -- Bottom line on row 28", 0},
      {"above the bound with numbering on only comes up", 0, 0, 1, 3, 60, kDown + kUp + "\r",
       59, "1.7 cm (0.7\") -- Bottom line on row 59", 0},
      {"at the top line ignores Up", 0, 0, 0, 10, 10, kUp + "\r", 10,
       "22.4 cm (8.8\") -- Bottom line on row 10", 0},
      {"Esc", 0, 0, 0, 3, 57, kUp + kUp + "\x1b", 57, "3.4 cm (1.3\") -- Bottom line on row 55",
       0},
      {"other keys ring", 0, 0, 0, 3, 57, "x" + kRight + "\r", 57,
       "2.5 cm (1.0\") -- Bottom line on row 57", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSettings().paper = c.paper;
    MenuSettings().spacing = c.spacing;
    MenuSettings().paging = c.paging;
    MenuSettings().top_margin = c.top;
    MenuSettings().bottom_margin = c.bottom;
    Screen.bells = 0;
    Menu().line = kBottomMarginLine;
    MarkSettingRows();
    Run(SetBottomMargin, c.keys);
    EXPECT_EQ(MenuSettings().bottom_margin, c.bottom_after);
    EXPECT_EQ(MenuSettings().top_margin, c.top);
    EXPECT_EQ(RowFrom(24, 1), label + c.shown);
    EXPECT_EQ(RowFrom(25, 1), " Use U/D arrow keys to change.  <Enter> to accept new value.");
    EXPECT_EQ(Screen.bells, c.bells);
    EXPECT_EQ(Screen.cursor, CursorHidden);
    EXPECT_EQ(RedrawnRows(), (std::set<int>{15}));
  }
  RunUntilWaiting(SetBottomMargin, "");
  EXPECT_EQ(Screen.cursor, CursorNormal);
}

class EditorPaperTest : public EditorTest {};

TEST_F(EditorPaperTest, BottomLineKeepsItsWholeLinesToTheEnd) {
  struct Case {
    const char* what;
    Int paper, spacing, bottom;
    std::string keys;
    Int paper_after, bottom_after;
    unsigned long bells;
  } cases[] = {
      {"Letter to Legal with G", 0, 0, 57, "G", 2, 75, 0},
      {"g chooses Legal too", 0, 0, 57, "g", 2, 75, 0},
      {"Legal to Exec", 2, 0, 75, "E", 3, 54, 0},
      {"Legal 10 to Exec goes negative", 2, 0, 10, "e", 3, -11, 0},
      {"3 lines/inch, Letter to Exec", 0, 3, 30, "E", 3, 28, 0},
      {"L chooses Letter", 2, 0, 75, "L", 0, 57, 0},
      {"l", 2, 0, 75, "l", 0, 57, 0},
      {"A4", 0, 0, 57, "a", 1, 61, 0},
      {"A", 0, 0, 57, "A", 1, 61, 0},
      {"Esc after moves", 0, 0, 57, kRight + kRight + "\x1b", 0, 57, 0},
      {"right arrow, Enter", 0, 0, 57, kRight + "\r", 1, 61, 0},
      {"left from Letter wraps", 0, 0, 57, kLeft + "\r", 3, 54, 0},
      {"Shift+Tab from Letter wraps", 0, 0, 57, kShiftTab + "\r", 3, 54, 0},
      {"- from Letter wraps", 0, 0, 57, "-\r", 3, 54, 0},
      {"+", 0, 0, 57, "+\r", 1, 61, 0},
      {"Tab", 0, 0, 57, "\t\r", 1, 61, 0},
      {"right from Exec wraps", 3, 0, 54, kRight + "\r", 0, 57, 0},
      {"the same paper", 0, 0, 57, "\r", 0, 57, 0},
      {"other keys ring", 0, 0, 57, "x" + kUp + "1" + kF1 + "\r", 0, 57, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSettings().paper = c.paper;
    MenuSettings().spacing = c.spacing;
    MenuSettings().top_margin = 3;
    MenuSettings().bottom_margin = c.bottom;
    Screen.bells = 0;
    Menu().line = kPaperLine;
    MarkSettingRows();
    Run(SetPaperSize, c.keys);
    EXPECT_EQ(MenuSettings().paper, c.paper_after);
    EXPECT_EQ(MenuSettings().bottom_margin, c.bottom_after);
    EXPECT_EQ(MenuSettings().top_margin, 3);
    EXPECT_EQ(MenuSettings().spacing, c.spacing);
    EXPECT_EQ(Screen.bells, c.bells);
    EXPECT_EQ(RedrawnRows(), (std::set<int>{15, 18}));
    EXPECT_EQ(RowFrom(15, 15).substr(RowFrom(15, 15).rfind('=')),
              "= " + std::to_string(c.bottom_after) + ")");
  }
}

// Every paper of the table: its hot key in either case chooses it, the box
// shows its choice at its column, the menu line its name, and the bottom
// line keeps its whole lines to the end of the new text area.
TEST_F(EditorPaperTest, EachPaperOfTheTable) {
  for (int i = 0; i < kPaperCount; ++i) {
    const Paper& paper = kPapers[i];
    SCOPED_TRACE(paper.name);
    for (char key : {paper.hot_key, static_cast<char>(paper.hot_key - 'A' + 'a')}) {
      ResetSettings();
      MenuSettings().paper = static_cast<Int>((i + 1) % kPaperCount);
      const Paper& from = kPapers[MenuSettings().paper];
      MenuSettings().bottom_margin = 40;
      Menu().line = kPaperLine;
      RunUntilWaiting(SetPaperSize, "");
      EXPECT_TRUE(TextHasAttr(paper.choice_column, 25, paper.choice_name, kNormalAttr));
      Run(SetPaperSize, std::string(1, key));
      EXPECT_EQ(MenuSettings().paper, i);
      // Whole lines of 8/48 inch at 6 lines per inch.
      EXPECT_EQ(MenuSettings().bottom_margin, 40 + static_cast<int>(paper.text_length / 8) -
                                  static_cast<int>(from.text_length / 8));
      PrintPaperSize(MenuSettings());
      EXPECT_EQ(RowFrom(MenuRow(kPaperLine), kMenuColumn),
                std::string("0)  Paper size           = ") + paper.menu_name);
    }
  }
}

TEST_F(EditorPaperTest, BoxLayoutAndHighlight) {
  const char* const captions[] = {"Letter (8.5 x 11\")", "A4 (210 x 297mm)", "leGal (8.5 x 14\")",
                                  "Exec (7.25 x 10.5\")"};
  const int columns[] = {2, 23, 42, 61};
  auto check = [&](int highlighted) {
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(
          TextHasAttr(columns[i], 25, captions[i], i == highlighted ? kReverseAttr : kNormalAttr))
          << captions[i];
    EXPECT_EQ(Screen.attr, kNormalAttr);
  };
  RunUntilWaiting(SetPaperSize, "");
  EXPECT_EQ(RowFrom(24, 1), " Select paper size:");
  check(0);
  MenuSettings().paper = 0;
  RunUntilWaiting(SetPaperSize, kLeft);
  check(3);
  MenuSettings().paper = 2;
  RunUntilWaiting(SetPaperSize, kRight);
  check(3);
  MenuSettings().paper = 3;
  RunUntilWaiting(SetPaperSize, "+");
  check(0);
  // The menu line shows its own text for Legal.
  MenuSettings().paper = 0;
  Run(SetPaperSize, "G");
  PrintPaperSize(MenuSettings());
  EXPECT_EQ(RowFrom(18, 15), "0)  Paper size           = Legal (8.5 x 14\")");
}

}  // namespace
}  // namespace kopran::test
