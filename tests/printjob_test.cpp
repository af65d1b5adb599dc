// The print job and the soft-font download, byte for byte.
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "download_expectation.h"
#include "job_bytes.h"
#include "text_support.h"
#include "harness.h"
#include "job_fixtures.h"
#include "paper/papers.h"
#include "shell/jobs.h"
#include "text/translate.h"
#include "printer/softfont.h"
#include "shell/menu.h"

namespace kopran::test {
namespace {

TEST_F(PrintJobTest, DownloadForEliteAndPica) {
  const std::string font = FontPattern();
  WriteFile("Courier.kpf", font);
  for (int row : {1, 0}) {
    SCOPED_TRACE(row);
    MenuSettings().pitch = static_cast<Int>(row);
    MenuSession().font.downloaded = 0;
    const std::string out = Job("");
    const std::string expected = ExpectedDownload(font, row == 1 ? 100 : 120);
    ASSERT_EQ(expected.size(), 60162u);
    ASSERT_GE(out.size(), expected.size());
    EXPECT_TRUE(out.compare(0, expected.size(), expected) == 0);
    // The pattern's dots hold form feeds and escapes; the tests that cut a
    // job into its pages begin after the download, just before its SI.
    EXPECT_EQ(DownloadEnd(out), expected.size() - 1);
    EXPECT_EQ(MenuSession().font.downloaded, 1);
    EXPECT_EQ(MenuSession().font.loaded, 1);
  }
}

// Records the prompt line each time the screen is shown.
class RecordingDriver : public ScriptDriver {
 public:
  void Present(const ScreenModel&) override {
    shots.push_back(Row(24).substr(0, 40));
    cursor_cols.push_back(Screen.curx);
  }
  std::vector<std::string> shots;
  std::vector<int> cursor_cols;
};

TEST_F(PrintJobTest, ProgressMarksFillColumns32To40) {
  WriteFile("Courier.kpf", FontPattern());
  RecordingDriver recorder;
  SetConsoleDriver(&recorder);
  ASSERT_EQ(DownloadFont(), 1);
  SetConsoleDriver(&driver);
  const std::string start = "Downloading font.  Please wait ........|";
  ASSERT_EQ(recorder.shots.size(), 10u);
  EXPECT_EQ(recorder.shots[0], start);
  EXPECT_EQ(recorder.cursor_cols[0], 32);
  for (int marks = 1; marks <= 9; ++marks) {
    SCOPED_TRACE(marks);
    EXPECT_EQ(recorder.shots[marks].substr(31), std::string(marks, '>') + start.substr(31 + marks));
  }
  EXPECT_EQ(RowFrom(24, 1), "");  // cleared at the end
  EXPECT_EQ(MenuSession().font.active, 0);
  EXPECT_EQ(MenuSession().font.downloaded, 1);
}

TEST_F(PrintJobTest, ShortFontFileIsDamagedAndSendsNothing) {
  WriteFile("Courier.kpf", std::string(100, '\x55'));
  WriteFile("text.txt", "hello\n");
  Screen.bells = 0;
  EXPECT_EQ(RunPrintJob(), PrintBadFont);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(MenuSession().font.loaded, 0);
  EXPECT_EQ(Screen.bells, 1u);
  EXPECT_NE(Row(7).find("Courier (damaged)"), std::string::npos) << Row(7);
}

TEST_F(PrintJobTest, MissingFontSendsNothing) {
  for (const char* setup : {"none", "folder", "unreadable-name"}) {
    SCOPED_TRACE(setup);
    std::remove("Courier.kpf");
    if (std::string(setup) == "folder") mkdir("Courier.kpf", 0755);
    if (std::string(setup) == "unreadable-name") MenuSettings().font_name = std::string(76, 'x').c_str();
    WriteFile("text.txt", "hello\n");
    printed.clear();
    Screen.bells = 0;
    EXPECT_EQ(RunPrintJob(), PrintNoFont);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(MenuSession().font.downloaded, 0);
    EXPECT_EQ(MenuSession().font.loaded, 0);
    EXPECT_EQ(Screen.bells, 1u);
    EXPECT_NE((Row(7) + Row(8)).find(" (can't find)"), std::string::npos) << Row(7);  // a long name runs on
    rmdir("Courier.kpf");
  }
}

TEST_F(PrintJobTest, TextFileThatCannotBeOpened) {
  for (const char* name : {"missing.txt", "."}) {
    MenuSettings().text_file = name;
    printed.clear();
    EXPECT_EQ(RunPrintJob(), PrintNoText);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(RowFrom(6, 15), std::string("N)  File name            = ") + name + " (can't open)");
  }
}

// Small pages: top line 2, bottom line 3, one blank of offset, 3 lines per
// inch (page number one line under the bottom line), page-number column 2.
using LayoutTest = SmallPageTest;

TEST_F(LayoutTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    int paging, top, bottom, start, end, first;
    std::string expected;  // after the set-up commands
  } cases[] = {
      {"CR LF", "ab\r\ncd\r\n", 0, 2, 3, 1, 9999, 1, "\r\n ab\r\n cd\r\n\f\r\n \f"},
      {"bare LF", "ab\ncd\n", 0, 2, 3, 1, 9999, 1, "\r\n ab\r\n cd\r\n\f\r\n \f"},
      {"bare CR goes on on the same line", "ab\rcd", 0, 2, 3, 1, 9999, 1, "\r\n abcd\f"},
      {"form feed byte is a glyph from the secondary font", "a\x0c" "b", 0, 2, 3, 1, 9999, 1,
       "\r\n a\x0e,\x0f" "b\f"},
      {"Ctrl-Z is printed", "a\x1a", 0, 2, 3, 1, 9999, 1, "\r\n a\x0e:\f"},
      {"tab is eight blanks", "a\tb", 0, 2, 3, 1, 9999, 1, "\r\n a        b\f"},
      {"VISCII letters", "\x80\xc5" "a", 0, 2, 3, 1, 9999, 1, "\r\n \xe0\x0e \x0f" "a\f"},
      {"skipped pages are counted, not sent", "l1\nl2\nl3\nl4\n", 0, 2, 3, 2, 9999, 1,
       "\r\n l3\r\n l4\r\n\f\r\n \f"},
      {"first page 10, numbered", "x\n", 1, 2, 3, 1, 9999, 10, "\r\n x\r\n \r\n   10\f"},
      {"file ends on a page boundary", "a\nb\n", 1, 2, 3, 1, 9999, 1,
       "\r\n a\r\n b\r\n   1\f\r\n \r\n\r\n   2\f"},
      // A job that prints no page sends none: no line of it, no number, no
      // form feed.
      {"file ends before the start page", "a\n", 1, 2, 3, 5, 9999, 1, ""},
      {"file ends where the start page would begin", "a\nb\n", 1, 2, 3, 2, 9999, 1, ""},
      {"a byte-order mark alone", "\xef\xbb\xbf", 1, 2, 3, 1, 9999, 1, ""},
      {"no line feed", "abc", 1, 2, 3, 1, 9999, 1, "\r\n abc\r\n\r\n   1\f"},
      {"empty file", "", 1, 2, 3, 1, 9999, 1, ""},
      {"the start page is the last one", "a\nb\nc\n", 1, 2, 3, 2, 9999, 1, "\r\n c\r\n \r\n   2\f"},
      {"top line 1", "a\n", 0, 1, 3, 1, 9999, 1, " a\r\n \f"},
      {"bottom line above the top line", "a\nb\n", 0, 2, 1, 1, 9999, 1,
       "\r\n a\r\n\f\r\n b\r\n\f\r\n \f"},
      {"end page: the job stops after it", "a\nb\nc\nd\n", 0, 2, 3, 1, 1, 1, "\r\n a\r\n b\r\n\f"},
      {"the first printed page is printed even past the end page", "a\nb\nc\n", 0, 2, 3, 5, 3, 5,
       "\r\n a\r\n b\r\n\f"},
      {"end page equal to start page prints one page", "a\nb\nc\nd\ne\nf\n", 0, 2, 3, 2, 2, 1,
       "\r\n c\r\n d\r\n\f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuSettings().paging = static_cast<Int>(c.paging);
    MenuSettings().top_margin = static_cast<Int>(c.top);
    MenuSettings().bottom_margin = static_cast<Int>(c.bottom);
    MenuSettings().starting_page = static_cast<Int>(c.start);
    MenuSettings().ending_page = static_cast<Int>(c.end);
    MenuSettings().first_page = static_cast<Int>(c.first);
    MenuSession().font.active = 0;
    EXPECT_EQ(Job(c.text), kSetup + c.expected);
  }
}

// Every paper of the table: the page length sent is the sheet in lines,
// and a line as wide as the logical page is whole while one column more is
// cut, at both pitches.
TEST_F(PrintJobTest, EachPaperOfTheTable) {
  MenuSession().font.downloaded = 1;
  for (int i = 0; i < kPaperCount; ++i) {
    const Paper& paper = kPapers[i];
    for (int pitch : {0, 1}) {
      SCOPED_TRACE(std::string(paper.name) + (pitch ? " Elite" : " Pica"));
      MenuSettings().paper = static_cast<Int>(i);
      MenuSettings().pitch = static_cast<Int>(pitch);
      MenuSettings().left_offset = 3;
      const int width = pitch ? 100 : 120;
      const int fit = paper.logical_width / width - MenuSettings().left_offset;
      const std::string out = Job(std::string(fit, 'x') + "\n" + std::string(fit + 1, 'y') + "\n");
      const int sheet = static_cast<int>((paper.text_length + 48) / 8);
      EXPECT_EQ(out.rfind("\x1b&l8C\x1b&l" + std::to_string(sheet) + "P", 0), 0u);
      EXPECT_EQ(LastJob.CutLines, 1);
    }
  }
}

// A job that prints no page counts no sheet, and says so.
TEST_F(LayoutTest, AJobThatPrintsNoPageCountsNoSheet) {
  int sheets = 0;
  MenuSession().port.OnSheet([&sheets] { ++sheets; });
  struct Case {
    const char* text;
    int start;
    int pages;
  } cases[] = {{"", 1, 0}, {"\xef\xbb\xbf", 1, 0}, {"a\nb\nc\n", 3, 0}, {"a\nb\nc\n", 2, 1}, {"a\n", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from page " + std::to_string(c.start));
    sheets = 0;
    MenuSettings().starting_page = static_cast<Int>(c.start);
    Job(c.text);
    EXPECT_EQ(sheets, c.pages);
    EXPECT_EQ(LastJob.Pages, c.pages);
    EXPECT_EQ(JobEndLine(false).rfind(c.pages == 0 ? " Printed 0 pages to " : " Printed 1 page to ", 0), 0u)
        << JobEndLine(false);
  }
  MenuSession().port.OnSheet(nullptr);
}

// The job's bytes against a plain model that takes the text a byte at a
// time: long lines of mixed fonts (past any chunk the job works in), line
// ends and tabs while the secondary font is selected, every byte value.
TEST_F(LayoutTest, TextBytesMatchAByteAtATimeModel) {
  // Bytes of every value, read as VISCII as --encoding viscii reads them
  // (unnamed, the random ones would be refused as no text).
  NamedEncoding viscii("viscii");
  ASSERT_TRUE(viscii.named());
  auto model = [](const std::string& text, int offset) {
    std::string out = "\r\n" + std::string(offset, ' ');
    bool secondary = false;
    auto primary = [&] {
      if (secondary) out += '\x0f', secondary = false;
    };
    for (unsigned char b : text) {
      const unsigned char c = Translate[b];
      if (c == '\n') {
        out += "\r\n";
        primary();
        out += std::string(offset, ' ');
      } else if (c == '\r') {
      } else if (c == kTabCode) {
        primary();
        out += "        ";
      } else if (c & 0x60) {
        primary();
        out += static_cast<char>(c);
      } else {
        if (!secondary) out += '\x0e', secondary = true;
        out += static_cast<char>(c | 0x20);
      }
    }
    return out + "\f";
  };
  std::string mixed;
  for (int i = 0; i < 9000; ++i) mixed += static_cast<char>(i % 7 < 3 ? 'a' + i % 26 : 0x80 + i % 5);
  const std::string cases[] = {
      std::string(10000, 'x') + "\n" + std::string(9000, '\x80') + "\n",
      mixed + "\n" + mixed + "\t" + mixed,
      "\x80\n\x80\t\x80\r\x80\n\n",
      JobBytes(50000, 3),
  };
  MenuSettings().paging = 0;
  MenuSettings().bottom_margin = 30000;
  for (int offset : {0, 1, 7}) {
    MenuSettings().left_offset = static_cast<Int>(offset);
    for (const std::string& text : cases) {
      MenuSession().font.active = 0;
      const std::string got = Job(text);
      const std::string want = kSetup + model(text, offset);
      ASSERT_EQ(got.size(), want.size()) << "offset " << offset;
      EXPECT_TRUE(got == want) << "offset " << offset << ", first difference at "
                               << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    }
  }
}

TEST_F(LayoutTest, PageNumbersAtEveryLineSpacing) {
  // Line 2 is the only text line; the number stands BotMargin lines below.
  MenuSettings().top_margin = 2;
  MenuSettings().bottom_margin = 2;
  MenuSettings().paging = 1;
  const char* setups[] = {"\x1b&l8C\x1b&l66P", "\x1b&l9.4488C\x1b&l55P", "\x1b&l11.3386C\x1b&l46P",
                          "\x1b&l16C\x1b&l33P", "\x1b&l18.8976C\x1b&l27P"};
  const int line_ends[] = {2, 1, 1, 0, 0};
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    MenuSettings().spacing = static_cast<Int>(row);
    std::string ends;
    for (int i = 0; i < line_ends[row]; ++i) ends += "\r\n";
    std::string ends2 = ends + "\r\n";  // the empty page: from its top line down
    EXPECT_EQ(Job("x\n"), std::string(setups[row]) + "\r\n x\r\n" + ends + "   1\f\r\n " + ends2 +
                              "   2\f");
  }
}

TEST_F(LayoutTest, PageLengthForEveryPaperAndSpacing) {
  const int lengths[4][5] = {{66, 55, 46, 33, 27}, {70, 59, 49, 35, 29}, {84, 71, 59, 42, 35},
                             {63, 53, 44, 31, 26}};
  for (int paper = 0; paper < 4; ++paper)
    for (int row = 0; row < 5; ++row) {
      MenuSettings().paper = static_cast<Int>(paper);
      MenuSettings().spacing = static_cast<Int>(row);
      const std::string out = Job("");
      const std::string expected = std::string("\x1b&l") + kSpacings[row].vmi + "C\x1b&l" +
                                   std::to_string(lengths[paper][row]) + "P";
      EXPECT_EQ(out.substr(0, expected.size()), expected) << paper << "," << row;
    }
}

TEST_F(LayoutTest, PAtAPageEndStopsTheJobOtherKeysAreDropped) {
  const std::string text = "a\nb\nc\nd\ne\nf\n";
  KeyPush('x');
  KeyPush(0);
  KeyPush(72);  // an extended key: both bytes go
  KeyPush('P');
  EXPECT_EQ(Job(text), std::string(kSetup) + "\r\n a\r\n b\r\n\f\r\n c\r\n d\r\n\f\r\n e\r\n f\r\n\f");
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(LayoutTest, ASecondJobSendsNoDownloadAndCarriesFontSet) {
  MenuSession().font.downloaded = 0;
  WriteFile("Courier.kpf", FontPattern());
  const std::string first = Job("a\x0c");  // ends with the secondary font active
  EXPECT_EQ(first.size(), 60162u + std::string(kSetup).size() + std::string("\r\n a\x0e,\f").size());
  EXPECT_EQ(MenuSession().font.active, 1);
  EXPECT_EQ(Job("b"), std::string(kSetup) + "\r\n\x0f b\f");
  EXPECT_EQ(MenuSession().font.active, 0);
}

TEST_F(PrintJobTest, DefaultSettingsFirstPageExample) {
  MenuSession().font.downloaded = 1;
  MenuSettings().paging = 1;
  std::string text;
  for (int i = 0; i < 55; ++i) text += "line\r\n";
  const std::string out = Job(text);
  std::string expected = "\x1b&l8C\x1b&l66P\r\n\r\n" + std::string(10, ' ');
  for (int i = 0; i < 55; ++i) expected += "line\r\n" + std::string(10, ' ');
  // the page end: two more line ends, 49 blanks, the number on line 60
  expected.resize(expected.size() - 10);
  expected += "\r\n\r\n" + std::string(49, ' ') + "1\f";
  EXPECT_EQ(out.substr(0, expected.size()), expected);
}

TEST_F(PrintJobTest, PrintCommandEscAbandonsAndACursorKeyStarts) {
  MenuSession().font.downloaded = 1;
  WriteFile("text.txt", "hi");
  Keys("\x1b");
  PrintText();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(Menu().line, kPrintLine);
  EXPECT_EQ(RowFrom(24, 1), " Press any key to start printing (ESC to abort)");
  Keys(kUp);
  PrintText();
  EXPECT_NE(printed.find("hi\f"), std::string::npos);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(RowFrom(24, 1), " Printing.... (press P to stop)");
}

}  // namespace
}  // namespace kopran::test
