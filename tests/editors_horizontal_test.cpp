// The left-edge offset and the page-number position with their live
// distances.
#include "editors_support.h"

namespace kopran::test {
namespace {

class EditorHorizontalTest : public EditorTest {};

TEST_F(EditorHorizontalTest, LeftEdgeLiveDisplayAndLimits) {
  const std::string label = " Current left-edge offset is ";
  struct Case {
    const char* what;
    Int pitch, offset;
    std::string keys;
    Int offset_after;
    const char* shown;  // the live value when the last key was read
    unsigned long bells;
  } cases[] = {
      {"defaults", 1, 10, "\r", 10, "2.6 cm (1.0\")", 0},
      {"0 at Elite ignores Left", 1, 0, kLeft + "\r", 0, "0.5 cm (0.2\")", 0},
      {"0 at Pica ignores Left", 0, 0, kLeft + "\r", 0, "0.5 cm (0.2\")", 0},
      {"95 at Pica ignores Right", 0, 95, kRight + "\r", 95, "24.6 cm (9.7\")", 0},
      {"95 at Elite ignores Right", 1, 95, kRight + kRight + "\r", 95, "20.6 cm (8.1\")", 0},
      {"94 at Pica up to 95", 0, 94, kRight + kRight + "\r", 95, "24.6 cm (9.7\")", 0},
      {"1 down to 0", 1, 1, kLeft + kLeft + "\r", 0, "0.5 cm (0.2\")", 0},
      {"114 after a pitch change only comes down", 1, 114, kRight + "\r", 114,
       "24.6 cm (9.7\")", 0},
      {"114 down to 113", 1, 114, kLeft + "\r", 113, "24.4 cm (9.6\")", 0},
      {"Esc puts the old offset back", 1, 10, kRight + kRight + "\x1b", 10, "3.0 cm (1.2\")", 0},
      {"other keys ring", 1, 10, "x" + kUp + kDown + "\t\r", 10, "2.6 cm (1.0\")", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSettings().pitch = c.pitch;
    MenuSettings().left_offset = c.offset;
    Screen.bells = 0;
    Menu().line = kLeftOffsetLine;
    MarkSettingRows();
    Run(SetLeftOffset, c.keys);
    EXPECT_EQ(MenuSettings().left_offset, c.offset_after);
    EXPECT_EQ(RowFrom(24, 1), label + c.shown);
    EXPECT_EQ(RowFrom(25, 1), " Use L/R arrow keys to change.  <Enter> to accept new value.");
    EXPECT_EQ(Screen.bells, c.bells);
    EXPECT_EQ(Screen.cursor, CursorHidden);
    // The page-number position includes the offset: drawn again, Esc too.
    EXPECT_EQ(RedrawnRows(), (std::set<int>{9, 17}));
  }
}

TEST_F(EditorHorizontalTest, LeftEdgeShowsEveryStep) {
  MenuSettings().left_offset = 10;
  RunUntilWaiting(SetLeftOffset, kRight);
  EXPECT_EQ(RowFrom(24, 1), " Current left-edge offset is 2.8 cm (1.1\")");
  EXPECT_EQ(Screen.cursor, CursorNormal);
  EXPECT_EQ(MenuSettings().left_offset, 11);
  // From two digits before the point to one: the trailing blanks wipe the
  // longer text.
  MenuSettings().pitch = 0;
  MenuSettings().left_offset = 38;
  RunUntilWaiting(SetLeftOffset, kLeft);
  EXPECT_EQ(RowFrom(24, 1), " Current left-edge offset is 9.9 cm (3.9\")");
}

TEST_F(EditorHorizontalTest, PageNumberLiveDisplayAndLimits) {
  const std::string label = " Current page-number position is ";
  struct Case {
    const char* what;
    Int pitch, offset, column;
    std::string keys;
    Int column_after;
    const char* shown;
    unsigned long bells;
  } cases[] = {
      {"defaults", 1, 10, 39, "\r", 39, "10.9 cm (4.3\")  from left edge", 0},
      {"Pica stops at 70", 0, 10, 69, kRight + kRight + kRight + "\r", 70,
       "20.8 cm (8.2\")  from left edge", 0},
      {"Elite stops at 85", 1, 10, 84, kRight + kRight + "\r", 85,
       "20.6 cm (8.1\")  from left edge", 0},
      {"whatever the left offset", 1, 95, 85, kRight + "\r", 85,
       "38.6 cm (15.2\")  from left edge", 0},
      {"71 at Pica only comes down", 0, 10, 71, kRight + "\r", 71,
       "21.1 cm (8.3\")  from left edge", 0},
      {"71 down to 70", 0, 10, 71, kLeft + "\r", 70, "20.8 cm (8.2\")  from left edge", 0},
      {"0 ignores Left", 1, 0, 0, kLeft + "\r", 0, "0.5 cm (0.2\")  from left edge", 0},
      {"shorter text wipes the longer", 1, 0, 45, kLeft + "\r", 44,
       "9.8 cm (3.9\")  from left edge", 0},
      {"Esc", 1, 10, 39, kLeft + kLeft + "\x1b", 39, "10.4 cm (4.1\")  from left edge", 0},
      {"other keys ring", 1, 10, 39, "9" + kDown + "\r", 39, "10.9 cm (4.3\")  from left edge",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSettings().pitch = c.pitch;
    MenuSettings().left_offset = c.offset;
    MenuSettings().page_num_column = c.column;
    Screen.bells = 0;
    Menu().line = kPageNumColumnLine;
    MarkSettingRows();
    Run(SetPageNumColumn, c.keys);
    EXPECT_EQ(MenuSettings().page_num_column, c.column_after);
    EXPECT_EQ(MenuSettings().left_offset, c.offset);
    EXPECT_EQ(RowFrom(24, 1), label + c.shown);
    EXPECT_EQ(RowFrom(25, 1), " Use L/R arrow keys to change.  <Enter> to accept new value.");
    EXPECT_EQ(Screen.bells, c.bells);
    EXPECT_EQ(Screen.cursor, CursorHidden);
    EXPECT_EQ(RedrawnRows(), (std::set<int>{17}));
  }
}

// A pitch change scales the columns without clamping them; the arrow
// editors then start from the scaled values.
TEST_F(EditorHorizontalTest, PitchChangeLeavesValuesBeyondTheLimits) {
  MenuSettings().pitch = 0;
  MenuSettings().left_offset = 95;
  MenuSettings().page_num_column = 70;
  Run(SetPitch, "1");
  EXPECT_EQ(MenuSettings().left_offset, 114);
  EXPECT_EQ(MenuSettings().page_num_column, 84);
  Run(SetLeftOffset, kRight + kLeft + "\r");
  EXPECT_EQ(MenuSettings().left_offset, 113);

  MenuSettings().page_num_column = 85;
  Run(SetPitch, "0");
  EXPECT_EQ(MenuSettings().page_num_column, 71);
  Run(SetPageNumColumn, kRight + "\r");
  EXPECT_EQ(MenuSettings().page_num_column, 71);
  Run(SetPageNumColumn, kLeft + kRight + kRight + "\r");
  EXPECT_EQ(MenuSettings().page_num_column, 70);
}

}  // namespace
}  // namespace kopran::test
