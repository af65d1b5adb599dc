// The text-file name and the font selection.
#include "download_expectation.h"
#include "editors_support.h"
#include "shell/jobs.h"
#include "text/viscii.h"

namespace kopran::test {
using namespace std::string_literals;
namespace {

class EditorFileNameTest : public EditorTest {};

TEST_F(EditorFileNameTest, NewNameResetsThePageRangeOtherwiseNothingChanges) {
  struct Case {
    std::string keys;
    const char* name;  // the file name afterwards
    bool reset;
  } cases[] = {
      {"new.txt\r", "new.txt", true},
      {"OLD.TXT\r", "OLD.TXT", false},  // letter case alone
      {"\x1b", "old.txt", false},
      {"ne\x1b", "old.txt", false},
      {"\r", "old.txt", false},
      {"\b", "old.txt", false},
      {"ab\b\b\r", "old.txt", false},
      {"x" + kUp + "y\r", "xy", true},  // a cursor key: a bell and nothing stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    MenuSettings().text_file = "old.txt";
    MenuSettings().starting_page = 3;
    MenuSettings().ending_page = 7;
    MenuSettings().first_page = 2;
    WriteMessages();
    Run(EnterFileName, c.keys);
    EXPECT_EQ(MenuSettings().text_file, c.name);
    if (c.reset) {
      EXPECT_EQ(MenuSettings().starting_page, 1);
      EXPECT_EQ(MenuSettings().ending_page, 9999);
      EXPECT_EQ(MenuSettings().first_page, 1);
      EXPECT_EQ(RowFrom(11, 15), "3)  Start at page        = first");
      EXPECT_EQ(RowFrom(12, 15), "4)  End after page       = last");
      EXPECT_EQ(RowFrom(13, 15), "5)  First page number    = 1");
    } else {
      EXPECT_EQ(MenuSettings().starting_page, 3);
      EXPECT_EQ(MenuSettings().ending_page, 7);
      EXPECT_EQ(MenuSettings().first_page, 2);
      EXPECT_EQ(RowFrom(11, 15), "3)  Start at page        = 3");
    }
    EXPECT_EQ(Screen.cursor, CursorHidden);
  }
}

TEST_F(EditorFileNameTest, QuestionOnThePromptLineWithTheNormalCursor) {
  ConGoto(1, 25);
  OutWrite("left over");
  RunUntilWaiting(EnterFileName, "ab");
  EXPECT_EQ(RowFrom(24, 1), " Enter file name: ab");
  EXPECT_EQ(RowFrom(25, 1), "");
  EXPECT_EQ(AttrAt(1, 24), kNormalAttr);
  EXPECT_EQ(AttrAt(19, 24), kNormalAttr);
  EXPECT_EQ(Screen.cursor, CursorNormal);
  EXPECT_EQ(Screen.curx, 21);
  EXPECT_EQ(Screen.cury, 24);
}

// A Vietnamese name typed in VISCII is kept as its UTF-8, the file
// system's name, and opens that file.
TEST_F(EditorFileNameTest, TypedVisciiNameOpensTheUtf8NamedFile) {
  TempDir dir;
  const std::string utf8 = "Ki\xe1\xbb\x81u.txt";  // Kiều.txt
  std::string viscii;
  ASSERT_TRUE(Utf8ToViscii(utf8.c_str(), viscii));
  ASSERT_EQ(viscii.size(), 8u);
  WriteFile(utf8, "Truyen Kieu\n");
  WriteFile("Courier.kpf", std::string(51200, '\x55'));
  Run(EnterFileName, viscii + "\r");
  EXPECT_EQ(MenuSettings().text_file, utf8);
  EXPECT_EQ(RowFrom(24, 1), " Enter file name: " + viscii);
  EXPECT_EQ(MenuSettings().starting_page, 1);
  printed.clear();
  EXPECT_EQ(RunPrintJob(), PrintDone);
  EXPECT_NE(printed.find("Truyen"), std::string::npos);
}

// A name that VISCII cannot hold (given on the command line or kept in
// KOPRAN.PAR) stays whole when nothing is typed over it: Enter at once,
// Esc, a name too long for the field; and it prints.
TEST_F(EditorFileNameTest, NothingTypedKeepsANameVisciiCannotHold) {
  TempDir dir;
  const std::string name = "Tom\u2019s \u62a5\u544a \U0001F600 " + std::string(80, 'x') + ".txt";
  WriteFile(name, "Truyen Kieu\n");
  WriteFile("Courier.kpf", std::string(51200, '\x55'));
  for (const std::string& keys : {"\r"s, "\x1b"s, std::string(80, 'y') + "\r"}) {
    SCOPED_TRACE(keys.substr(0, 2));
    MenuSettings().text_file = name;
    MenuSettings().starting_page = 3;
    Run(EnterFileName, keys);
    EXPECT_EQ(MenuSettings().text_file, name);
    EXPECT_EQ(MenuSettings().starting_page, 3);
  }
  MenuSettings().starting_page = 1;
  printed.clear();
  EXPECT_EQ(RunPrintJob(), PrintDone);
  EXPECT_NE(printed.find("Truyen"), std::string::npos);
}

class EditorFontTest : public EditorTest {};

TEST_F(EditorFontTest, SelectionKeysNamesAndFlags) {
  struct Case {
    const char* what;
    Int index;          // the font row before
    const char* font;   // the font name before
    std::string keys;
    const char* name;   // the font name after
    Int index_after;
    bool cleared;       // both font flags cleared
    unsigned long bells;
  } cases[] = {
      {"H picks Chancery at once", 3, "Prestige", "H", "Chancery", 1, true, 0},
      {"h in lower case", 0, "Courier", "h", "Chancery", 1, true, 0},
      {"C, P, R", 1, "Chancery", "c", "Courier", 0, true, 0},
      {"p", 0, "Courier", "p", "Palatino", 2, true, 0},
      {"R", 0, "Courier", "R", "Prestige", 3, true, 0},
      {"Courier over a typed courier", 4, "courier", "C", "Courier", 0, false, 0},
      {"the same font again", 2, "Palatino", "P", "Palatino", 2, false, 0},
      {"moved to Palatino, Esc", 0, "Courier", kRight + kRight + "\x1b", "Courier", 2, false, 0},
      {"O then Esc", 0, "Courier", "o\x1b", "Courier", 4, false, 0},
      {"O then a name", 0, "Courier", "OMyFont\r", "MyFont", 4, true, 0},
      {"O then the same name in capitals", 0, "Courier", "oCOURIER\r", "COURIER", 4, false, 0},
      {"Enter on Palatino", 2, "Courier", "\r", "Palatino", 2, true, 0},
      {"Enter on others", 4, "Courier", "\rTimes\r", "Times", 4, true, 0},
      {"+ twice, Enter", 0, "Courier", "++\r", "Palatino", 2, true, 0},
      {"Tab, Enter", 0, "Courier", "\t\r", "Chancery", 1, true, 0},
      {"right from others wraps", 4, "Courier", kRight + "\r", "Courier", 0, false, 0},
      {"left from Courier wraps", 0, "Courier", kLeft + "\rX\r", "X", 4, true, 0},
      {"Shift-Tab back", 1, "Chancery", kShiftTab + "\r", "Courier", 0, true, 0},
      {"- back", 3, "Prestige", "-\r", "Palatino", 2, true, 0},
      {"unknown keys", 0, "Courier", "z" + kF1 + kUp + "1\x1b", "Courier", 0, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSettings().font = c.index;
    MenuSettings().font_name = c.font;
    MenuSession().font.loaded = 1;
    MenuSession().font.downloaded = 1;
    Screen.bells = 0;
    ConSetCursor(CursorHidden);  // as the menu leaves it
    Run(SelectFontName, c.keys);
    EXPECT_EQ(MenuSettings().font_name, c.name);
    EXPECT_EQ(MenuSettings().font, c.index_after);
    EXPECT_EQ(MenuSession().font.loaded, c.cleared ? 0 : 1);
    EXPECT_EQ(MenuSession().font.downloaded, c.cleared ? 0 : 1);
    EXPECT_EQ(Screen.bells, c.bells);
    EXPECT_EQ(Screen.cursor, CursorHidden);
  }
}

TEST_F(EditorFontTest, SelectionRowAndItsHighlight) {
  const char* const captions[] = {"Courier", "cHancery", "Palatino", "pRestige", "others"};
  const int columns[] = {20, 32, 44, 56, 68};
  Screen.cursor = CursorHidden;
  RunUntilWaiting(SelectFontName, "");
  EXPECT_EQ(Row(24).substr(0, 13), " Select font:");
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(TextHasAttr(columns[i], 24, captions[i], i == 0 ? kReverseAttr : kNormalAttr))
        << captions[i];
  EXPECT_EQ(Screen.cursor, CursorHidden);
  EXPECT_EQ(Screen.attr, kNormalAttr);
  // Two moves to the right through the editor: Palatino highlighted.
  ErasePrompt();
  WriteMessages();
  RunUntilWaiting(SelectFontName, kRight + kRight);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(TextHasAttr(columns[i], 24, captions[i], i == 2 ? kReverseAttr : kNormalAttr))
        << captions[i];
  EXPECT_EQ(MenuSettings().font, 2);
}

TEST_F(EditorFontTest, MoveFontBoxWrapsBothWays) {
  const int columns[] = {20, 32, 44, 56, 68};
  const char* const captions[] = {"Courier", "cHancery", "Palatino", "pRestige", "others"};
  ErasePrompt();
  for (int i = 0; i < 5; ++i) {
    ConGoto(columns[i], 24);
    ConWrite(captions[i]);
  }
  MenuSettings().font = 0;
  const int forward[] = {1, 2, 3, 4, 0};
  for (int expected : forward) {
    MoveFontBox(MenuSettings(), '+');
    EXPECT_EQ(MenuSettings().font, expected);
    for (int i = 0; i < 5; ++i)
      EXPECT_TRUE(TextHasAttr(columns[i], 24, captions[i], i == expected ? kReverseAttr : kNormalAttr))
          << expected << " " << captions[i];
    EXPECT_EQ(Screen.attr, kNormalAttr);
  }
  const int back[] = {4, 3, 2, 1, 0};
  for (int expected : back) {
    MoveFontBox(MenuSettings(), '-');
    EXPECT_EQ(MenuSettings().font, expected);
    EXPECT_EQ(AttrAt(columns[expected], 24), kReverseAttr);
  }
}

TEST_F(EditorFontTest, TypedFontNameQuestion) {
  RunUntilWaiting(SelectFontName, "oAb");
  EXPECT_EQ(RowFrom(24, 1), " Enter font name: Ab");
  EXPECT_EQ(Screen.cursor, CursorNormal);
}

// A print job before and after each change: a new pitch sends the font
// again with the other pitch byte, a new font name reads the new file and
// sends it, and nothing changed sends nothing.
TEST_F(EditorFontTest, NextPrintJobDownloadsAfterAPitchOrFontChange) {
  TempDir dir;
  const std::string courier = FontPattern(7), palatino = FontPattern(13);
  WriteFile("Courier.kpf", courier);
  WriteFile("Palatino.kpf", palatino);
  WriteFile("text.txt", "abc\n");
  MenuSettings().text_file = "text.txt";
  auto job = [&] {
    printed.clear();
    EXPECT_EQ(RunPrintJob(), PrintDone);
    return printed;
  };
  auto starts_with = [](const std::string& s, const std::string& head) {
    return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
  };
  const std::string elite = ExpectedDownload(courier, 100);
  const std::string pica = ExpectedDownload(courier, 120);
  ASSERT_EQ(elite.size(), 60162u);

  std::string out = job();
  EXPECT_TRUE(starts_with(out, elite)) << "first job";
  out = job();
  EXPECT_EQ(out.find("\x1b)s26W"), std::string::npos) << "nothing changed";
  EXPECT_NE(out.find("abc"), std::string::npos);

  Run(SetPitch, "1");  // Elite again: no change
  EXPECT_EQ(MenuSession().font.downloaded, 1);
  out = job();
  EXPECT_EQ(out.find("\x1b)s26W"), std::string::npos) << "same pitch chosen again";

  Run(SetPitch, "0");
  EXPECT_EQ(MenuSession().font.downloaded, 0);
  EXPECT_EQ(MenuSession().font.loaded, 1);
  // The glyphs in memory are used: the file is not read again.
  WriteFile("Courier.kpf", FontPattern(3));
  out = job();
  EXPECT_TRUE(starts_with(out, pica)) << "after the pitch change";
  out = job();
  EXPECT_EQ(out.find("\x1b)s26W"), std::string::npos);

  Run(SelectFontName, "p");
  EXPECT_EQ(MenuSession().font.downloaded, 0);
  EXPECT_EQ(MenuSession().font.loaded, 0);
  out = job();
  EXPECT_TRUE(starts_with(out, ExpectedDownload(palatino, 120))) << "after the font change";

  Run(SelectFontName, "oPALATINO\r");  // the same name in capitals
  EXPECT_EQ(MenuSession().font.downloaded, 1);
  out = job();
  EXPECT_EQ(out.find("\x1b)s26W"), std::string::npos);
}

}  // namespace
}  // namespace kopran::test
