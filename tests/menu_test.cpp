// The menu screen, its highlight and the command loop.
#include <filesystem>

#include "console/prompt.h"
#include "harness.h"
#include "shell/menu.h"
#include "shell/startup.h"

namespace kopran::test {
namespace {

class MenuTest : public ProgramTest {
 protected:
  void StartMenu() {
    char arg0[] = "kopran2";
    char* argv[] = {arg0};
    Initialize(1, argv);
    WriteMessages();
  }
  // Runs the loop over keys; the script must end the loop with Q.
  void Run(const std::string& keys) {
    Keys(keys);
    ServiceCommands();
  }
};

// Without KOPRAN.PAR the menu's layout line shows a first run's layout;
// with KOPRAN.PAR of one line, the layout the program always had.
TEST_F(MenuTest, TheLayoutLineOfAFirstRun) {
  TempDir dir;
  StartMenu();
  EXPECT_EQ(RowFrom(23, 15), "L)  Text layout          = wrap, tabs 8, FF");
  ResetSettings();
  WriteOneLineParamFile();
  StartMenu();
  EXPECT_EQ(RowFrom(23, 15), "L)  Text layout          = cut, tab 8 blanks");
}

TEST_F(MenuTest, DefaultScreenLineByLine) {
  TempDir dir;
  WriteOneLineParamFile();
  StartMenu();
  EXPECT_EQ(RowFrom(1, 1), "");
  EXPECT_EQ(Row(2).substr(19, 41), " **************  KOPRAN2  ************** ");
  EXPECT_EQ(Row(3).substr(19, 41), "    Laser printing for Vietnamese text   ");
  const char* const lines[] = {
      "N)  File name            = none",
      "F)  Font name            = Courier",
      "I)  Pitch                = Elite (12 characters/inch)",
      "1)  Left edge offset     = 2.6 cm (1.0\")",
      "2)  Line spacing         = 4 mm (6 lines/inch)",
      "3)  Start at page        = first",
      "4)  End after page       = last",
      "5)  First page number    = 1",
      "6)  Top margin           = 2.1 cm (0.8\") (Top line = 3)",
      "7)  Bottom margin        = 2.5 cm (1.0\") (Bottom line = 57)",
      "8)  Print page numbers   = no",
      "9)  Page-number position = 10.9 cm (4.3\") from left edge",
      "0)  Paper size           = Letter (8.5 x 11\")",
      "A)  About KOPRAN2",
      "C)  Convert file to TANU format",
      "P)  Print",
      "Q)  Quit",
      "L)  Text layout          = cut, tab 8 blanks",
  };
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(Row(6 + i).substr(0, 14), std::string(14, ' '));
    EXPECT_EQ(RowFrom(6 + i, 15), lines[i]);
  }
  for (int row : {1, 4, 5, 24, 25}) EXPECT_EQ(RowFrom(row, 1), "") << row;
  // Colours: the frame reverse, the name bright white on blue, the rest
  // normal; nothing highlighted yet.
  EXPECT_EQ(AttrAt(20, 2), kReverseAttr);
  EXPECT_EQ(AttrAt(35, 2), kReverseAttr);
  EXPECT_EQ(AttrAt(36, 2), kNormalAttr);
  EXPECT_EQ(AttrAt(44, 2), kNormalAttr);
  EXPECT_EQ(AttrAt(45, 2), kReverseAttr);
  EXPECT_EQ(AttrAt(60, 2), kReverseAttr);
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      if (row != 2 || col < 20 || col > 60) {
        ASSERT_EQ(AttrAt(col, row), kNormalAttr) << row << "," << col;
      }
}

TEST_F(MenuTest, HighlightIsReverseOnTheTextOnly) {
  StartMenu();
  Run("Q");
  // File-name line highlighted: its text in the reverse colours, the rest of
  // the row in the normal colours.
  const std::string text = "N)  File name            = none";
  for (int c = 15; c < 15 + static_cast<int>(text.size()); ++c) EXPECT_EQ(AttrAt(c, 6), kReverseAttr);
  EXPECT_EQ(AttrAt(15 + text.size(), 6), kNormalAttr);
  EXPECT_EQ(AttrAt(15, 7), kNormalAttr);
  EXPECT_EQ(Screen.cursor, CursorHidden);
  EXPECT_EQ(Screen.attr, kNormalAttr);
}

TEST_F(MenuTest, ArrowsMoveTheHighlightWithWrapAround) {
  StartMenu();
  struct Case {
    std::string keys;
    int index;
  } cases[] = {
      {kUp, 14},
      {kDown, -1},
      {kUp + kDown, -2},
      {kDown + kDown + kDown, 1},
      {std::string() + kUp + kDown + kDown, -1},
  };
  for (const Case& c : cases) {
    Menu().line = kFileNameLine;
    WriteMessages();
    Run(c.keys + "Q");
    EXPECT_EQ(Menu().line, c.index);
    // Exactly one menu line shows the reverse colours at column 15.
    int highlighted = 0;
    for (int row = 6; row <= 22; ++row)
      if (AttrAt(15, row) == kReverseAttr) {
        ++highlighted;
        EXPECT_EQ(row, c.index + 8);
      }
    EXPECT_EQ(highlighted, 1);
  }
  // From Quit, Down goes to the file name.
  Menu().line = kQuitLine;
  Run(kDown + "Q");
  EXPECT_EQ(Menu().line, kFileNameLine);
}

TEST_F(MenuTest, UnknownKeysBeepAndKeepTheHighlight) {
  StartMenu();
  const std::string beeping = std::string("BDEGHJKMORSTUVWXYZbdeghjkmorstuvwxyz") + "\x1b \t\b" +
                              kLeft + kRight + kF1 + Ext(kScanHome) + "\xe0\x80";
  Run(kDown + beeping + "Q");
  int expected_bells = 0;
  for (std::size_t i = 0; i < beeping.size(); ++i) {
    ++expected_bells;
    if (beeping[i] == '\0') ++i;  // an extended key is one bell
  }
  EXPECT_EQ(Screen.bells, static_cast<unsigned long>(expected_bells));
  EXPECT_EQ(Menu().line, kFontLine);
  EXPECT_EQ(AttrAt(15, 7), kReverseAttr);
}

TEST_F(MenuTest, PromptAreaEmptyAndCursorHiddenAfterEveryKey) {
  StartMenu();
  // Leave something in the prompt area, then press keys that run nothing.
  ConGoto(1, 24);
  OutWrite("left over");
  ConGoto(1, 25);
  OutWrite("more");
  ConSetCursor(CursorNormal);
  Keys("x");
  EXPECT_THROW(ServiceCommands(), KeysExhausted);  // waiting for the next key
  EXPECT_EQ(RowFrom(24, 1), "");
  EXPECT_EQ(RowFrom(25, 1), "");
  EXPECT_EQ(AttrAt(1, 24), kNormalAttr);
  EXPECT_EQ(Screen.cursor, CursorHidden);
  EXPECT_EQ(Screen.bells, 1u);
}

TEST_F(MenuTest, HotKeysAndEnterReachTheirLines) {
  struct Case {
    std::string keys;
    int index;
  } cases[] = {
      {"n", -2}, {"N", -2}, {"f", -1}, {"F", -1}, {"i", 0}, {"I", 0}, {"1", 1}, {"2", 2},
      {"3", 3},  {"4", 4},  {"5", 5},  {"6", 6},  {"7", 7}, {"8", 8}, {"9", 9}, {"0", 10},
  };
  StartMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Menu().line = kQuitLine;
    KeyClear();
    try {
      Run(c.keys + "Q");
    } catch (const KeysExhausted&) {
      // an editor that asks a question consumed the Q; the line is what counts
    }
    EXPECT_EQ(Menu().line, c.index);
  }
}

TEST_F(MenuTest, EnterOnQuitEndsTheLoopLikeQ) {
  StartMenu();
  Menu().line = kPrintLine;
  Run(kDown + "\r");  // returns: no further key is asked for
  EXPECT_EQ(Menu().line, kQuitLine);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(MenuTest, CommandLinesKeepTheTailOfALongerText) {
  StartMenu();
  ConGoto(kMenuColumn, MenuRow(kConvertLine));
  ConWrite("C)  Convert file to TANU format (can't open output file!)");
  NormalMenu(kConvertLine);
  EXPECT_EQ(RowFrom(20, 15), "C)  Convert file to TANU format (can't open output file!)");
  WriteMessages();
  EXPECT_EQ(RowFrom(20, 15), "C)  Convert file to TANU format");
}

// A text file that cannot be opened: its line says so, and the prompt rows
// say why with the name as given, as --print does, broken between words
// when it needs both rows; the next key clears them, the line keeps its
// mark until the menu is drawn again.
TEST_F(MenuTest, TextFileThatCannotBeOpenedSaysWhyOnThePromptRows) {
  TempDir dir;
  std::filesystem::create_directory("a folder");
  const std::string long_name = "no such folder of ours/and a name of many words that goes on.txt";
  struct Case {
    std::string name, keys, why;
  } cases[] = {
      {"missing.txt", "P ", " can't open missing.txt: no such file"},
      {"a folder", "P ", " can't open a folder: is a folder"},
      {"missing.txt", "Cout.tan\r", " can't open missing.txt: no such file"},
      {long_name, "P ", " can't open " + long_name + ": no such file"},
  };
  StartMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.keys);
    MenuSettings().text_file = c.name;
    WriteMessages();
    KeyClear();
    Screen.bells = 0;
    Keys(c.keys);
    EXPECT_THROW(ServiceCommands(), KeysExhausted);
    EXPECT_EQ(Screen.bells, 1u);
    const std::string line = RowFrom(6, 15);
    EXPECT_EQ(line.substr(0, 27), "N)  File name            = ");
    EXPECT_EQ(line.substr(line.size() - 13), " (can't open)");
    const std::string first = RowFrom(24, 1), second = RowFrom(25, 1);
    if (c.why.size() <= static_cast<std::size_t>(kScreenCols)) {
      EXPECT_EQ(first, c.why);
      EXPECT_EQ(second, "");
    } else {
      // Row 25 takes the words that row 24 has no room for, with their blank.
      EXPECT_EQ(first + Row(25).substr(0, c.why.size() - first.size()), c.why);
      EXPECT_EQ(Row(25)[0], ' ');
      EXPECT_NE(Row(25)[1], ' ');
      EXPECT_EQ(c.why[first.size()], ' ') << "row 24 ends within a word";
    }
    EXPECT_EQ(AttrAt(1, 24), kNormalAttr);
    Keys("x");  // refused with the bell; the prompt rows are cleared
    EXPECT_THROW(ServiceCommands(), KeysExhausted);
    EXPECT_EQ(RowFrom(24, 1), "");
    EXPECT_EQ(RowFrom(25, 1), "");
    EXPECT_FALSE(std::filesystem::exists("out.tan"));
  }
}

}  // namespace
}  // namespace kopran::test
