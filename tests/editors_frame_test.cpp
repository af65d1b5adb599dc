// What every setting editor does around its question: the line that was
// highlighted is drawn again in the normal colours, the editor's own line
// becomes the highlighted one, and of the other lines only those whose
// settings it changes are drawn again.
#include "editors_support.h"

namespace kopran::test {
namespace {

class EditorFrameTest : public EditorTest {};

TEST_F(EditorFrameTest, OldLineNormalOwnLineHighlightedListedLinesRedrawn) {
  struct Case {
    const char* name;
    void (*editor)(JobSettings&);
    std::string keys;
    int line;                 // the editor's menu line
    std::set<int> redrawn;    // rows drawn again, its own included
  } cases[] = {
      {"file name, Esc", EnterFileName, "\x1b", -2, {6}},
      {"file name, new name", EnterFileName, "b.txt\r", -2, {6, 11, 12, 13}},
      {"font, Esc", SelectFontName, "\x1b", -1, {7}},
      {"font, Palatino", SelectFontName, "p", -1, {7}},
      {"pitch, Esc", SetPitch, "\x1b", 0, {8}},
      {"pitch, Elite again", SetPitch, "1", 0, {8, 9, 17}},
      {"pitch, Pica", SetPitch, "0", 0, {8, 9, 17}},
      {"left offset, Esc", SetLeftOffset, "\x1b", 1, {9, 17}},
      {"left offset, Enter", SetLeftOffset, "\r", 1, {9, 17}},
      {"line spacing, Esc", SetLineSpacing, "\x1b", 2, {10, 14, 15}},
      {"line spacing, 3", SetLineSpacing, "3", 2, {10, 14, 15}},
      {"start page, Esc", SetStartingPage, "\x1b", 3, {11}},
      {"start page, Y", SetStartingPage, "Y", 3, {11}},
      {"end page, Esc", SetEndingPage, "\x1b", 4, {12}},
      {"end page, 5", SetEndingPage, "N5\r", 4, {12}},
      {"first page, Esc", SetFirstPage, "\x1b", 5, {11, 13}},
      {"top margin, Esc", SetTopMargin, "\x1b", 6, {14}},
      {"bottom margin, Esc", SetBottomMargin, "\x1b", 7, {15}},
      {"paging, Esc", SetPaging, "\x1b", 8, {16}},
      {"paging, Y", SetPaging, "Y", 8, {16}},
      {"page-number column, Esc", SetPageNumColumn, "\x1b", 9, {17}},
      {"paper, Esc", SetPaperSize, "\x1b", 10, {15, 18}},
      {"paper, Legal", SetPaperSize, "G", 10, {15, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    MenuSettings().font_name = "Courier";
    NormalBackground();
    WriteMessages();
    Menu().line = kQuitLine;
    HiLiteSelection(Menu().line);
    ASSERT_EQ(AttrAt(15, 22), kReverseAttr);
    MarkSettingRows();
    Run(c.editor, c.keys);
    EXPECT_EQ(Menu().line, c.line);
    EXPECT_EQ(AttrAt(15, 22), kNormalAttr) << "the old line stays highlighted";
    EXPECT_EQ(RowFrom(22, 15), "Q)  Quit");
    EXPECT_EQ(AttrAt(15, c.line + 8), kReverseAttr);
    EXPECT_EQ(RedrawnRows(), c.redrawn);
    EXPECT_EQ(Screen.cursor, CursorHidden);
    EXPECT_EQ(Screen.attr, kNormalAttr);
  }
}

// The hot keys of the menu loop reach the editors and the loop draws the
// edited line with its new value.
TEST_F(EditorFrameTest, MenuLoopShowsTheNewValueAfterTheEditor) {
  Keys("I0" "8Y" "0G" "23" "Q");
  ServiceCommands();
  EXPECT_EQ(RowFrom(8, 15), "I)  Pitch                = Pica (10 characters/inch)");
  EXPECT_EQ(RowFrom(16, 15), "8)  Print page numbers   = yes");
  EXPECT_EQ(RowFrom(18, 15), "0)  Paper size           = Legal (8.5 x 14\")");
  EXPECT_EQ(RowFrom(10, 15), "2)  Line spacing         = 8 mm (3 lines/inch)");
  EXPECT_EQ(RowFrom(14, 15), "6)  Top margin           = 2.1 cm (0.8\") (Top line = 2)");
  EXPECT_EQ(RowFrom(15, 15), "7)  Bottom margin        = 2.1 cm (0.8\") (Bottom line = 38)");
  EXPECT_EQ(Menu().line, kSpacingLine);
  EXPECT_EQ(AttrAt(15, 10), kReverseAttr);
  EXPECT_EQ(RowFrom(24, 1), "");
  EXPECT_EQ(RowFrom(25, 1), "");
}

}  // namespace
}  // namespace kopran::test
