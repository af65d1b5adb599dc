// The text-layout line of the menu and its screen: the settings in short,
// the screen's lines, its hot keys, arrows, Enter and Esc, and the editors.
#include "editors_support.h"
#include "settings_ui/layout_screen.h"
#include "shell/settings.h"

namespace kopran::test {
namespace {

// The layout screen on the menu's store.
void LayoutScreen(JobSettings& s) { SetTextLayout(s, Menu().stored_layout); }

class LayoutScreenTest : public EditorTest {
 protected:
  // Runs the layout screen over keys that must bring it back to the menu.
  void RunScreen(const std::string& keys) { Run(&LayoutScreen, keys); }
};

TEST(TextLayoutInShortTest, EachSetting) {
  struct Case {
    LayoutSettings layout;
    const char* text;
  } cases[] = {
      {{}, "cut, tab 8 blanks"},
      {{true, 0, false, false, 0}, "wrap, tab 8 blanks"},
      {{false, 4, false, false, 0}, "cut, tabs 4"},
      {{false, 0, true, false, 0}, "cut, tab 8 blanks, header"},
      {{false, 0, false, true, 0}, "cut, tab 8 blanks, FF"},
      {{false, 0, false, false, 72}, "cut, tab 8 blanks, right 72"},
      {{true, 16, true, true, 114}, "wrap, tabs 16, header, FF, right 114"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextLayoutInShort(c.layout), c.text);
  // The longest fits the menu's row.
  EXPECT_LE(15 + std::string("L)  Text layout          = ").size() + std::strlen(cases[6].text) - 1, 80u);
}

TEST_F(LayoutScreenTest, MenuLineOnRow23) {
  EXPECT_EQ(RowFrom(23, 15), "L)  Text layout          = cut, tab 8 blanks");
  MenuSettings().layout.wrap = true;
  MenuSettings().layout.right = 60;
  NormalMenu(kTextLayoutLine);
  EXPECT_EQ(RowFrom(23, 15), "L)  Text layout          = wrap, tab 8 blanks, right 60");
  // The other lines stay where they are.
  EXPECT_EQ(RowFrom(22, 15), "Q)  Quit");
}

// Row 15 tells which layout is in force, and row 16 when this run's flags
// change it; the line follows a change made on the screen.
TEST_F(LayoutScreenTest, TheLayoutInForceIsSaid) {
  struct Case {
    const char* name;
    bool first_run;
    LayoutSettings stored, flags;
    const char* row15;
  } cases[] = {
      {"a first run", true, FirstRunLayout(), FirstRunLayout(),
       "Layout in force: a first run's, as there is no KOPRAN.PAR"},
      {"KOPRAN.PAR of one line", false, {}, {}, "Layout in force: the classic one (KOPRAN.PAR has no layout line)"},
      {"KOPRAN.PAR with a layout line", false, {false, 4, false, false, 0}, {false, 4, false, false, 0},
       "Layout in force: as KOPRAN.PAR's second line keeps it"},
      {"flags over a first run's", true, FirstRunLayout(), {false, 8, false, true, 0},
       "Layout in force: a first run's, as there is no KOPRAN.PAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Menu().first_run = c.first_run;
    Menu().layout_chosen = false;
    Menu().stored_layout = c.stored;
    MenuSettings().layout = c.flags;
    RunUntilWaiting(&LayoutScreen, "");
    // Three blank rows below the screen's last line (row 13), then the two.
    EXPECT_EQ(RowFrom(17, 15), c.row15);
    EXPECT_EQ(RowFrom(18, 15), c.flags == c.stored ? "" : kFlagsInForce);
    for (int row : {14, 15, 16}) EXPECT_EQ(RowFrom(row, 1), "") << row;
    KeyClear();
  }
  // W, then Y: the layout is the screen's now.
  Menu().first_run = true;
  Menu().layout_chosen = false;
  Menu().stored_layout = MenuSettings().layout = {};
  RunScreen("WYM");
  EXPECT_TRUE(Menu().stored_layout.wrap);
  EXPECT_TRUE(Menu().layout_chosen);
  RunUntilWaiting(&LayoutScreen, "");
  EXPECT_EQ(RowFrom(17, 15), "Layout in force: as set here; Quit keeps it in KOPRAN.PAR");
}

TEST_F(LayoutScreenTest, TheScreenLooksLikeTheMenu) {
  RunUntilWaiting(&LayoutScreen, "");
  EXPECT_EQ(Row(2).substr(19, 41), " **************  KOPRAN2  ************** ");
  const char* const lines[] = {
      "W)  Long lines           = cut at the right edge",
      "T)  Tabs                 = eight blanks",
      "H)  Header               = none",
      "F)  Form feeds           = printed as a blank",
      "R)  Right margin         = the page's edge, 20.8 cm (8.2\")",
      "O)  Orientation          = portrait",
      "P)  Pages a sheet        = one",
      "M)  Back to the main menu",
  };
  for (int i = 0; i < 8; ++i) EXPECT_EQ(RowFrom(6 + i, 15), lines[i]) << i;
  for (int row : {14, 15, 22, 23}) EXPECT_EQ(RowFrom(row, 1), "") << row;
  // The first line highlighted, on its text only; the cursor hidden.
  EXPECT_TRUE(TextHasAttr(15, 6, lines[0], kReverseAttr));
  EXPECT_EQ(AttrAt(15 + std::strlen(lines[0]), 6), kNormalAttr);
  EXPECT_TRUE(TextHasAttr(15, 7, lines[1], kNormalAttr));
  EXPECT_EQ(Screen.cursor, CursorHidden);
}

TEST_F(LayoutScreenTest, EscAndMGoBackToTheMenuOnItsLine) {
  // From the menu's loop: L, or Enter on the line, opens the screen; the
  // keys bring the menu back with the layout line highlighted, where the
  // arrows go on to Quit and to the file name.
  const std::string backs[] = {"\x1b", "m", "M", kUp + "\r", kDown + kDown + kDown + kDown + kDown + kDown + kDown + "\r"};
  for (const std::string& back : backs) {
    for (const std::string& open : {std::string("L"), std::string("l")}) {
      SCOPED_TRACE(open + back);
      Menu().line = -2;
      WriteMessages();
      Keys(open + back);
      EXPECT_THROW(ServiceCommands(), KeysExhausted);
      EXPECT_EQ(Menu().line, kTextLayoutLine);
      EXPECT_EQ(RowFrom(22, 15), "Q)  Quit");  // the menu is back
      EXPECT_TRUE(TextHasAttr(15, 23, "L)  Text layout", kReverseAttr));
      EXPECT_TRUE(MenuSettings().layout.IsDefault());
    }
  }
  struct Move {
    std::string keys;
    int index;
  } moves[] = {{kUp, 14}, {kDown, -2}, {"\r\x1b", kTextLayoutLine}};
  for (const Move& m : moves) {
    Menu().line = kTextLayoutLine;
    Keys(m.keys);
    EXPECT_THROW(ServiceCommands(), KeysExhausted);
    EXPECT_EQ(Menu().line, m.index);
  }
}

TEST_F(LayoutScreenTest, EditorsByHotKeyAndByEnter) {
  struct Case {
    const char* name;
    std::string keys;
    LayoutSettings expected;
    int bells;
  } cases[] = {
      {"W then Y wraps", "wY\x1b", {true, 0, false, false, 0}, 0},
      {"W then N cuts", "WyWn\x1b", {}, 0},
      {"W then Esc keeps", "wY" "w\x1b\x1b", {true, 0, false, false, 0}, 0},
      {"Enter on the first line is W", "\ry\x1b", {true, 0, false, false, 0}, 0},
      {"T then 4", "t4\r\x1b", {false, 4, false, false, 0}, 0},
      {"T then 16 ends at two digits", "T16\x1b", {false, 16, false, false, 0}, 0},
      {"T then 1 and 17 are refused", "t1\r170\r\x1b", {}, 2},
      {"T refused, then 8", "t99" "8\r\x1b", {false, 8, false, false, 0}, 1},
      {"T then Esc keeps", "t4\rt\x1b\x1b", {false, 4, false, false, 0}, 0},
      {"Enter on the second line is T", kDown + "\r3\r\x1b", {false, 3, false, false, 0}, 0},
      {"H then Y", "hy\x1b", {false, 0, true, false, 0}, 0},
      {"F then Y", "Fy\x1b", {false, 0, false, true, 0}, 0},
      {"R: left twice", "r" + kLeft + kLeft + "\r\x1b", {false, 0, false, false, 84}, 0},
      {"R: right at the edge stays", "r" + kRight + "\r\x1b", {}, 0},
      {"R: back to the edge", "r" + kLeft + kRight + "\r\x1b", {}, 0},
      {"R: Esc puts it back", "r" + kLeft + kLeft + "\x1b\x1b", {}, 0},
      {"R: other keys beep", "rx" + kUp + "\r\x1b", {}, 2},
      {"unknown keys beep", "xZ1" + kLeft + "\x1b", {}, 4},
      {"Up wraps to M, Down wraps to W", kUp + kDown + "\ry\x1b", {true, 0, false, false, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuSettings().layout = Menu().stored_layout = LayoutSettings{};
    Screen.bells = 0;
    RunScreen(c.keys);
    EXPECT_EQ(MenuSettings().layout, c.expected);
    EXPECT_EQ(Menu().stored_layout, c.expected);
    EXPECT_EQ(Screen.bells, static_cast<unsigned long>(c.bells));
  }
}

// O and P turn the page and put two pages on a sheet: the bottom line
// follows the lines the turned page has (Letter at 6 lines an inch: 60
// portrait, 45 turned), the right margin's columns are the turned page's
// (127 at Elite from 0.2 inch, the landscape offset, or 63 of them on a
// half sheet), and what the screen chose is kept for KOPRAN.PAR.
TEST_F(LayoutScreenTest, OrientationAndPagesASheet) {
  struct Case {
    const char* keys;
    bool landscape, two_up;
    Int bottom;
    const char* right;  // the right margin's line
    const char* in_short;
  } cases[] = {
      {"oY\x1b", true, false, 42, "R)  Right margin         = the page's edge, 27.4 cm (10.8\")", "landscape"},
      {"pY\x1b", false, true, 42, "R)  Right margin         = the page's edge, 13.9 cm (5.5\")", "2 up"},
      {"oYoN\x1b", false, false, 57, "R)  Right margin         = the page's edge, 20.8 cm (8.2\")", ""},
      {"oYpY\x1b", true, true, 42, "R)  Right margin         = the page's edge, 13.9 cm (5.5\")", "landscape, 2 up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    MenuSettings() = JobSettings();
    Menu().stored_layout = LayoutSettings{};
    RunScreen(c.keys);
    EXPECT_EQ(MenuSettings().layout.landscape, c.landscape);
    EXPECT_EQ(MenuSettings().layout.two_up, c.two_up);
    EXPECT_EQ(Menu().stored_layout, MenuSettings().layout);
    EXPECT_EQ(MenuSettings().bottom_margin, c.bottom);
    KeyClear();
    RunUntilWaiting(&LayoutScreen, "");
    EXPECT_EQ(RowFrom(10, 15), c.right);
    KeyClear();
    EXPECT_EQ(TextLayoutInShort(MenuSettings().layout), std::string("cut, tab 8 blanks") + (*c.in_short ? ", " : "") + c.in_short);
  }
}

TEST_F(LayoutScreenTest, RightMarginShownInCmAndInches) {
  // Elite, left offset 10, Letter: 86 columns fit after the offset.
  RunUntilWaiting(&LayoutScreen, "r");
  EXPECT_EQ(RowFrom(24, 1), " Current right margin is  20.8 cm (8.2\") -- the page's edge");
  EXPECT_EQ(RowFrom(25, 1), " Use L/R arrow keys to change.  <Enter> to accept new value.");
  KeyClear();
  RunUntilWaiting(&LayoutScreen, "r" + kLeft);
  EXPECT_EQ(RowFrom(24, 1), " Current right margin is  20.6 cm (8.1\") -- column 85");
  KeyClear();
  MenuSettings().layout.right = 72;
  RunUntilWaiting(&LayoutScreen, "");
  EXPECT_EQ(RowFrom(10, 15), "R)  Right margin         = column 72, 17.9 cm (7.0\")");
}

TEST_F(LayoutScreenTest, TheMenuLineShowsTheChangesAfterwards) {
  RunScreen("wyT4\rhy\x1b");
  EXPECT_EQ(RowFrom(23, 15), "L)  Text layout          = wrap, tabs 4, header");
  EXPECT_EQ(RowFrom(24, 1), "");
}

TEST_F(LayoutScreenTest, CommandLineSettingsAreNotKept) {
  // What the command line gave for this run stays out of what is kept; what
  // the menu changes is kept.
  MenuSettings().layout.header = true;
  RunScreen("wy\x1b");
  EXPECT_TRUE(MenuSettings().layout.header);
  EXPECT_TRUE(MenuSettings().layout.wrap);
  EXPECT_FALSE(Menu().stored_layout.header);
  EXPECT_TRUE(Menu().stored_layout.wrap);
}

}  // namespace
}  // namespace kopran::test
