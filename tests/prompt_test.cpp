// The colour schemes, the prompt area and the two line editors.
#include "console/prompt.h"
#include "harness.h"
#include "text/viscii.h"

namespace kopran::test {
namespace {

class PromptTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    NormalBackground();
    ConClear();
    ErasePrompt();
  }
  // The field starts at column 10 of the prompt line, after a question.
  void Ask() {
    ErasePrompt();
    OutWrite(" Number: ");
  }
};

TEST_F(PromptTest, NumberEntryCases) {
  struct Case {
    const char* name;
    std::string keys;
    Int old_value;
    Int expected;
    const char* shown;  // the field's text afterwards
    std::string left;   // keys the editor did not read
  } cases[] = {
      {"typed and Enter", "42\r", 7, 42, "42", ""},
      {"259, two Backspaces, Enter", "259\b\b\r", 7, 2, "2", ""},
      {"four digits end without Enter", "12345", 7, 1234, "1234", "5"},
      {"Enter first keeps the old value", "\r", 7, 7, "", ""},
      {"Backspace first keeps the old value and ends", "\b9", 7, 7, "", "9"},
      {"Esc after digits", "55\x1b", 7, 7, "55", ""},
      {"all erased then Enter", "3\b\r", 7, 7, "", ""},
      {"all erased then Backspace ends", "3\b\b1", 7, 7, "", "1"},
      {"zero is stored", "0\r", 7, 0, "0", ""},
      {"leading zeros", "0012", 7, 12, "0012", ""},
      {"a letter beeps", "1x2\r", 7, 12, "12", ""},
      {"a cursor key beeps once, no stray byte", "1" + kLeft + "2\r", 7, 12, "12", ""},
      {"a high byte beeps", "\xe1" "3\r", 7, 3, "3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyClear();
    Screen.bells = 0;
    Ask();
    Keys(c.keys);
    Int value = c.old_value;
    ReadNumber(&value, 4);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(RowFrom(24, 10), c.shown);
    std::string left;
    while (KeyWaiting()) left += static_cast<char>(KeyRead());
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(PromptTest, NumberEntryBellsAreCounted) {
  Ask();
  Keys("1x" + kF1 + "\xff\r");
  Int value = 0;
  ReadNumber(&value, 4);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(Screen.bells, 3u);
}

TEST_F(PromptTest, TextEntryCases) {
  struct Case {
    const char* name;
    std::string keys;
    const char* expected;
    int result;
    std::string left;
  } cases[] = {
      {"typed and Enter", "new.txt\r", "new.txt", 1, ""},
      {"shorter than the old text", "ab\r", "ab", 1, ""},
      {"Esc at once", "\x1b", "old name.txt", 0, ""},
      {"Esc after typing", "abc\x1b", "old name.txt", 0, ""},
      {"Enter on empty", "\r", "old name.txt", 1, ""},
      {"Backspace on empty ends", "\bz", "old name.txt", 1, "z"},
      {"typed, all erased, Enter", "ab\b\b\r", "old name.txt", 1, ""},
      {"Backspace corrects", "abx\bc\r", "abc", 1, ""},
      {"a cursor key beeps and stores nothing", "a" + kRight + "b\r", "ab", 1, ""},
      {"tab and VISCII bytes are stored", "a\t\xe1\r", "a\t\xe1", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyClear();
    Ask();
    char buffer[80] = "old name.txt";
    Keys(c.keys);
    EXPECT_EQ(ReadString(buffer, 80), c.result);
    EXPECT_STREQ(buffer, c.expected);
    std::string left;
    while (KeyWaiting()) left += static_cast<char>(KeyRead());
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(PromptTest, ANameLongerThanTheFieldIsRefusedNotCut) {
  const std::string typed(79, 'k');
  struct Case {
    const char* name;
    std::string keys;
    int result;
    std::string text;
    unsigned bells;
  } cases[] = {
      {"79 characters fit", typed + "\r", 1, typed, 0},
      {"more are refused, and Enter refuses the entry", typed + "XY\r", 0, "old", 2},
      {"Backspace takes the mark away", typed + "X\b\r", 1, typed.substr(1), 1},
      {"Esc", typed + "X\x1b", 0, "old", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConReset(0x07);
    Screen.bells = 0;
    Ask();
    Keys(c.keys);
    char buffer[80] = "old";
    EXPECT_EQ(ReadString(buffer, 80), c.result);
    EXPECT_EQ(std::string(buffer), c.text);
    EXPECT_EQ(Screen.bells, c.bells);
    EXPECT_FALSE(KeyWaiting()) << "every key went to the entry";
    EXPECT_EQ(RowFrom(25, 70), "") << "the mark is gone at the end";
  }
  // While the entry is too long the mark shows at the end of row 25; the
  // echo ran on into row 25 past column 80.
  Ask();
  Keys(typed + "X");
  char buffer[80] = "old";
  EXPECT_THROW(ReadString(buffer, 80), KeysExhausted);
  EXPECT_EQ(RowFrom(24, 10), std::string(71, 'k'));
  EXPECT_EQ(RowFrom(25, 1).substr(0, 8), std::string(8, 'k'));
  EXPECT_EQ(RowFrom(25, 70), "(too long)");
}

TEST_F(PromptTest, BackspaceGoesBackFromRow25ToRow24) {
  // The field starts at column 10; 73 characters fill row 24 and two more
  // of row 25. Four Backspaces erase those two and two of row 24, and the
  // next character lands where the last erased one stood.
  Ask();
  Keys(std::string(71, 'k') + "ab" + "\b\b\b\b" + "Z\r");
  char buffer[80] = "old";
  EXPECT_EQ(ReadString(buffer, 80), 1);
  EXPECT_EQ(std::string(buffer), std::string(69, 'k') + "Z");
  EXPECT_EQ(RowFrom(24, 10), std::string(69, 'k') + "Z");
  EXPECT_EQ(RowFrom(25, 1), "");
  EXPECT_EQ(ConRow(), 24);
  EXPECT_EQ(ConCol(), 80);
}

TEST_F(PromptTest, EchoedTextTakesTheCellsColoursAndEraseBlanksTheLastCell) {
  ReverseBackground();
  ConGoto(1, 24);
  ConWrite("      ");  // cells in the reverse colours
  NormalBackground();
  ConGoto(1, 24);
  Keys("ab\b\r");
  char buffer[80] = "x";
  ReadString(buffer, 80);
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(Row(24).substr(0, 2), "a ");
  EXPECT_EQ(AttrAt(1, 24), kReverseAttr);  // the standard-output path keeps colours
  EXPECT_EQ(ConCol(), 2);
}

TEST_F(PromptTest, ErasePromptBlanksBothRowsAndParksTheCursor) {
  ConGoto(1, 24);
  ReverseBackground();
  ConWrite("question");
  ConGoto(30, 25);
  ConWrite("hint");
  NormalBackground();
  ErasePrompt();
  EXPECT_EQ(RowFrom(24, 1), "");
  EXPECT_EQ(RowFrom(25, 1), "");
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(AttrAt(col, 24), kNormalAttr);
    EXPECT_EQ(AttrAt(col, 25), kNormalAttr);
  }
  EXPECT_EQ(ConCol(), 1);
  EXPECT_EQ(ConRow(), 24);
}

// The line a command leaves: on row 24, and when longer, on row 25 too,
// broken between words; what does not fit on both ends in "…".
TEST_F(PromptTest, ALeftLineBreaksBetweenWords) {
  const std::string report =
      " Printed 1 page to /home/user/kopran2.pdf. Read as UTF-8; 3 characters printed as ASCII "
      "look-alikes.";
  const std::string word(100, 'w');
  struct Case {
    const char* what;
    std::string line;
    std::string row24, row25;
  } cases[] = {
      {"one row", " Printed 1 page to printer 127.0.0.1:9100.",
       " Printed 1 page to printer 127.0.0.1:9100.", ""},
      {"exactly one row", std::string(80, 'x'), std::string(80, 'x'), ""},
      {"two rows, broken at the last blank that fits", report,
       " Printed 1 page to /home/user/kopran2.pdf. Read as UTF-8; 3 characters printed",
       " as ASCII look-alikes."},
      {"a blank just after a full row", std::string(80, 'x') + " tail", std::string(80, 'x'), " tail"},
      {"a word longer than the row is broken where the row ends", " " + word,
       " " + word.substr(0, 79), word.substr(79)},
      // Broken between words the rest would not fit on row 25; broken at
      // the row's end it does.
      {"a break between words that would lose the end", report + " " + report.substr(1, 58),
       (report + " " + report).substr(0, 80),
       (report + " " + report.substr(1, 58)).substr(80)},
      // The last cell of row 25 holds the "…" (a "." with the ellipsis mark).
      {"too long for both rows", report + report, (report + report).substr(0, 80),
       (report + report).substr(80, 78) + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErasePrompt();
    LeaveMessage(c.line);
    ShowLeftMessage();
    EXPECT_EQ(VisciiToUtf8(RowFrom(24, 1).c_str()), c.row24);
    EXPECT_EQ(VisciiToUtf8(RowFrom(25, 1).c_str()), c.row25);
    EXPECT_EQ(Screen.cells[24][78].ellipsis, c.row25.size() == 79 && c.row25.back() == '.');
  }
}

TEST_F(PromptTest, AbsorbCharReadsOnlyAfterAZeroByte) {
  Keys("ab");
  AbsorbChar('x');
  EXPECT_EQ(KeyRead(), 'a');
  AbsorbChar(0);
  EXPECT_FALSE(KeyWaiting());
  AbsorbChar(0);  // nothing waiting: nothing happens
}

}  // namespace
}  // namespace kopran::test
