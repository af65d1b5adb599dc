// The About page.
#include "console/prompt.h"
#include "harness.h"
#include "shell/about.h"
#include "shell/menu.h"

namespace kopran::test {
namespace {

class AboutTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    MenuSettings().font_name = "Courier";
    NormalBackground();
    WriteMessages();
  }
};

TEST_F(AboutTest, PageRowsAndColumns) {
  // The page waits for its key: with no key scripted the read ends the run
  // there and the page stays on the model.
  ConSetCursor(CursorHidden);  // as the menu loop leaves it
  EXPECT_THROW(ExplainKOPRAN(), KeysExhausted);
  struct Line {
    int row, col;
    const char* text;
  } lines[] = {
      {4, 11, "KOPRAN is a laser printing module supporting TANU version 1.6,"},
      {6, 20, "KOPRAN and KOPRAN2 both use *.KPF font files."},
      {12, 10, "Usage:      kopran2 [filename]"},
      {16, 10, "Printers supported are:    Laserjet+"},
      {17, 37, "Laserjet500+"},
      {18, 37, "Laserjet Series II"},
      {19, 37, "Laserjet II, IIP, IID, III, IIIP"},
      {20, 37, "and compatibles."},
      {14, 23, "where 'filename' is UTF-8, VISCII, TCVN3 or CP1258 text."},
      {22, 18, "Jobs go to a port, a file, a network printer, CUPS or a PDF."},
      {24, 14, "******* Press any key to return to main menu *******"},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(Row(l.row).substr(0, l.col - 1), std::string(l.col - 1, ' '));
    EXPECT_EQ(RowFrom(l.row, l.col), l.text);
  }
  // Our own sentences on rows 2, 5 and 14, at their columns.
  EXPECT_EQ(Row(2).substr(0, 10), std::string(10, ' '));
  EXPECT_NE(RowFrom(2, 11).find("VISCII"), std::string::npos);
  EXPECT_EQ(Row(5).substr(0, 19), std::string(19, ' '));
  EXPECT_NE(RowFrom(5, 20).find("public-domain word processor"), std::string::npos);
  EXPECT_EQ(Row(14).substr(0, 22), std::string(22, ' '));
  EXPECT_NE(RowFrom(14, 23).find("'filename'"), std::string::npos);
  for (int row : {1, 3, 7, 8, 9, 10, 11, 13, 15, 21, 23, 25}) EXPECT_EQ(RowFrom(row, 1), "") << row;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(AttrAt(col, row), kNormalAttr);
  EXPECT_EQ(Screen.cursor, CursorHidden);
}

TEST_F(AboutTest, AnyKeyReturnsAndAnExtendedKeyLeavesNothing) {
  for (const std::string& key : {std::string("x"), kUp, kF1, std::string("\x1b")}) {
    Menu().line = kStartPageLine;
    KeyClear();
    Screen.bells = 0;
    Keys("a" + key + "Q");
    ServiceCommands();
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(Screen.bells, 0u);  // no byte of the key was taken as a command
    EXPECT_EQ(Menu().line, kAboutLine);
    EXPECT_EQ(AttrAt(15, 19), kReverseAttr);
    EXPECT_EQ(RowFrom(19, 15), "A)  About KOPRAN2");
    EXPECT_EQ(RowFrom(6, 15), "N)  File name            = none");
    EXPECT_EQ(RowFrom(9, 15), "1)  Left edge offset     = 2.6 cm (1.0\")");
  }
}

}  // namespace
}  // namespace kopran::test
