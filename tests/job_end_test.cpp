// The line left on the prompt line after a print job or a conversion: where
// the job went, how it ended, and the lines cut at the right edge.
#include <cstdlib>

#include "fault_support.h"
#include "shell/jobs.h"

namespace kopran::test {
namespace {

// The lines are laid out as KOPRAN.PAR of one line lays them out: cut at the
// right edge, which the counts of cut lines are about.
class JobEndTest : public FaultTest {
 protected:
  void BeforeStart() override { WriteOneLineParamFile(); }
  void SetUp() override {
    FaultTest::SetUp();
    MenuSettings().font_name = "Courier";
    MenuSettings().text_file = "text.txt";
    WriteFile("Courier.kpf", std::string(51200, '\0'));
  }
  void TearDown() override {
    unsetenv("KOPRAN2_PRINTER");
    FaultTest::TearDown();
  }
  // Pages of lines: n lines of text, 55 lines a page at the start settings.
  static std::string Lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  }
};

TEST_F(JobEndTest, EachEndingLeavesItsLineUntilTheNextKey) {
  struct Case {
    const char* name;
    std::string text;
    std::string keys;  // typed at once: P and the start key, and more
    const char* row24;
  } cases[] = {
      {"to the end", Lines(120), "P ", " Printed 3 pages to the capture."},
      {"one page", "short\n", "P ", " Printed 1 page to the capture."},
      {"stopped by P", Lines(300), "P P", " Printed 1 page to the capture. Stopped after page 1."},
      {"another key does not stop it", Lines(120), "P x", " Printed 3 pages to the capture."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("text.txt", c.text);
    Command(c.keys);
    EXPECT_EQ(RowFrom(24, 1), c.row24);
    EXPECT_EQ(RowFrom(25, 1), "");
    Command(kDown);  // the next key takes it away
    EXPECT_EQ(RowFrom(24, 1), "");
    Command(kUp);
  }
}

TEST_F(JobEndTest, StoppedAfterCountsInTheDocumentsNumbering) {
  MenuSettings().first_page = 10;
  MenuSettings().starting_page = 11;
  WriteFile("text.txt", Lines(400));
  Command("P P");
  EXPECT_EQ(RowFrom(24, 1), " Printed 1 page to the capture. Stopped after page 11.");
}

// The columns that fit across the page are set by the pitch, the left
// offset and the paper: 8 inches on Letter, 2338 dots on A4, 6.75 inches on
// Executive. A tab counts eight columns; text after a bare CR goes on on the
// same line.
TEST_F(JobEndTest, LinesLongerThanThePageAreCounted) {
  const std::string s69(69, 'a'), s70(70, 'b'), s71(71, 'c');
  struct Case {
    const char* name;
    Int paper, pitch, offset;
    std::string text;
    const char* tail;  // after " Printed 1 page to the capture."
  } cases[] = {
      {"Letter Pica offset 10: 70 fit", 0, 0, 10, s70 + "\n" + s69 + "\n", ""},
      {"one column too many", 0, 0, 10, s71 + "\n",
       " 1 line was longer than the page and was cut at the right edge."},
      {"tabs count eight", 0, 0, 10, std::string(8, '\t') + "1234567\n" + "\t\t\t\t\t\t\t\t123456\n",
       " 1 line was longer than the page and was cut at the right edge."},
      {"a bare CR goes on on the line", 0, 0, 10, s69 + "\r" + "xy\n" + s69 + "\r\n",
       " 1 line was longer than the page and was cut at the right edge."},
      {"the last line without a line end", 0, 0, 10, s70 + "\n" + s71,
       " 1 line was longer than the page and was cut at the right edge."},
      {"Letter Elite offset 10: 86 fit", 0, 1, 10, std::string(86, 'e') + "\n" + std::string(87, 'e') + "\n" + std::string(90, 'e'),
       " 2 lines were longer than the page and were cut at the right edge."},
      {"A4 Pica offset 0: 77 fit", 1, 0, 0, std::string(77, 'f') + "\n" + std::string(78, 'f') + "\n", 
       " 1 line was longer than the page and was cut at the right edge."},
      {"Executive Pica offset 0: 67 fit", 3, 0, 0, std::string(67, 'g') + "\n" + std::string(68, 'g') + "\n", 
       " 1 line was longer than the page and was cut at the right edge."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuSettings().paper = c.paper;
    MenuSettings().pitch = c.pitch;
    MenuSettings().left_offset = c.offset;
    MenuSession().font.downloaded = 0;
    WriteFile("text.txt", c.text);
    Command("P ");
    EXPECT_EQ(RowFrom(24, 1) + RowFrom(25, 1),
              std::string(" Printed 1 page to the capture.") + c.tail);
  }
}

TEST_F(JobEndTest, SkippedPagesAreNotCountedNorTheirLongLines) {
  MenuSettings().starting_page = 2;
  WriteFile("text.txt", std::string(100, 'x') + "\n" + Lines(60));
  Command("P ");
  EXPECT_EQ(RowFrom(24, 1), " Printed 1 page to the capture.");
}

// The destination by its full path, never shortened: a line longer than
// the prompt line goes on on row 25, broken at a blank where one leaves the
// rest room on it, else where row 24 ends; nothing is cut with "…".
TEST_F(JobEndTest, AFileOrPdfIsNamedByItsFullPathOverThePromptRows) {
  MenuJobsTo(nullptr);
  WriteFile("text.txt", "one\n");
  const std::string cwd = std::filesystem::current_path().string();
  setenv("KOPRAN2_PRINTER", "file:cap.prn", 1);
  Command("P ");
  EXPECT_EQ(RowFrom(24, 1), " Printed 1 page to " + cwd + "/cap.prn.");
  setenv("KOPRAN2_PRINTER", "pdf:./out.pdf", 1);
  Command("P ");
  EXPECT_EQ(RowFrom(24, 1), " Printed 1 page to " + cwd + "/out.pdf.");
  const auto no_ellipsis = [] {
    for (int row : {23, 24})
      for (int c = 0; c < 80; ++c) EXPECT_FALSE(Screen.cells[row][c].ellipsis) << row + 1 << "," << c + 1;
  };
  no_ellipsis();
  // A path that fits row 25: all of it there, after the words on row 24.
  const std::string mid = "a-long-folder-name/another";
  std::filesystem::create_directories(mid);
  const std::string mid_path = cwd + "/" + mid + "/capture-file.prn";
  ASSERT_LE(mid_path.size() + 2, 79u);
  ASSERT_GT(mid_path.size() + 20, 80u);
  setenv("KOPRAN2_PRINTER", ("file:" + mid + "/capture-file.prn").c_str(), 1);
  Command("P ");
  EXPECT_EQ(RowFrom(24, 1), " Printed 1 page to");
  EXPECT_EQ(RowFrom(25, 1), " " + mid_path + ".");
  no_ellipsis();
  // A path longer than a row: broken where row 24 ends, the rest on row 25.
  const std::string deep = "a-long-folder-name/another-long-folder-name/yet-another-folder";
  std::filesystem::create_directories(deep);
  setenv("KOPRAN2_PRINTER", ("file:" + deep + "/capture-file.prn").c_str(), 1);
  Command("P ");
  const std::string whole = " Printed 1 page to " + cwd + "/" + deep + "/capture-file.prn.";
  ASSERT_GT(whole.size(), 80u + 0);
  EXPECT_EQ(Row(24) + RowFrom(25, 1), whole);
  no_ellipsis();
  // Standard error gets the whole path too.
  EXPECT_EQ(JobEndLine(false), whole);
}

TEST_F(JobEndTest, ANetworkPrinterIsNamedByAddress) {
  LastJob = JobSummary();
  LastJob.Pages = 2;
  PrinterPort port(PortOptions{"socket://[::1]:9"});
  port.Open(JobMetadata{"t"});  // refused or not, the port knows where it was to go
  LastJob.Where = port.Where();
  EXPECT_EQ(JobEndLine(true), " Printed 2 pages to printer [::1]:9.");
  port.Use(PortOptions{"socket://127.0.0.1"});
  port.Open(JobMetadata{"t"});
  LastJob.Where = port.Where();
  EXPECT_EQ(JobEndLine(true), " Printed 2 pages to printer 127.0.0.1:9100.");
  port.Close();
}

TEST_F(JobEndTest, AConversionTellsItsOutputName) {
  WriteFile("text.txt", "abc\n");
  Command("Cout.tan\r");
  EXPECT_EQ(RowFrom(24, 1), " Converted to out.tan.");
  Command(kDown);
  EXPECT_EQ(RowFrom(24, 1), "");
}

}  // namespace
}  // namespace kopran::test
