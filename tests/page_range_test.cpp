// The page range of KOPRAN.PAR as --print and the menu's Print command take
// it: a start page past the end page (and past the first page number) has
// no page to print, and the job is not begun; a start page at the first
// page number past the end page prints the text's first page, as the menu
// leaves such a range after the first page number is raised.
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "shell/menu.h"
#include "shell/startup.h"

namespace kopran::test {
namespace {

// A text of 3000 lines "L1" to "L3000", and KOPRAN.PAR's pages of one line
// each (top and bottom line 1, 3 lines per inch, no offset) naming it.
std::string ParamFile(int start, int end, int first) {
  return "0 0 0 3 " + std::to_string(start) + " " + std::to_string(end) + " " + std::to_string(first) +
         " 1 1 0 39 0 text.txt";
}
void WriteText() {
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += "L" + std::to_string(i) + "\n";
  WriteFile("text.txt", text);
}

// The text lines in printed bytes, in their order.
std::vector<std::string> LinesIn(const std::string& bytes) {
  std::vector<std::string> lines;
  const std::regex line("L[0-9]+");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), line); it != std::sregex_iterator(); ++it)
    lines.push_back(it->str());
  return lines;
}

struct RangeCase {
  const char* name;
  int start, end, first;
  std::vector<std::string> lines;  // printed; none when refused
  const char* why;                 // why nothing is printed, or nullptr
};

const RangeCase kCases[] = {
    {"start 9999, end 1", 9999, 1, 1, {}, "the first page to print, 9999, is after the last, 1"},
    {"start 3000, end 2000", 3000, 2000, 1, {}, "the first page to print, 3000, is after the last, 2000"},
    {"start one past the end", 3, 2, 1, {}, "the first page to print, 3, is after the last, 2"},
    {"start past both the end and the first page number", 8, 3, 5, {},
     "the first page to print, 8, is after the last, 3"},
    // What the menu's editors leave after the first page number is raised
    // past the end page: the first page printed is printed whatever the
    // end page.
    {"start at the first page number, past the end", 5, 3, 5, {"L1"}, nullptr},
    {"start below the first page number, end below it", 1, 3, 10, {"L1"}, nullptr},
    {"start and end the same page", 2, 2, 1, {"L2"}, nullptr},
    {"the last page of the text", 3000, 3000, 1, {"L3000"}, nullptr},
    {"two pages", 2999, 9999, 1, {"L2999", "L3000"}, nullptr},
};

class BatchPageRangeTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(BatchPageRangeTest, PrintsThePagesOfTheRangeOrSaysWhyNone) {
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteText();
  for (const RangeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove("cap.prn");
    WriteFile("KOPRAN.PAR", ParamFile(c.start, c.end, c.first));
    const int status = RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print text.txt");
    const std::string err = ReadFile("err.txt");
    if (c.why) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err, std::string("kopran2: ") + c.why + "\n");
      EXPECT_EQ(ReadFile("cap.prn"), "") << "nothing goes to the printer, not even the font";
    } else {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(err.rfind("kopran2: Printed ", 0), 0u) << err;
      EXPECT_EQ(LinesIn(ReadFile("cap.prn")), c.lines);
    }
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), ParamFile(c.start, c.end, c.first));
  }
}

class MenuPageRangeTest : public ProgramTest {
 protected:
  TempDir dir;
};

// The Print command says why on the prompt line at once, asking for no key;
// the range stays as it was read, and is saved so.
TEST_F(MenuPageRangeTest, PrintsThePagesOfTheRangeOrSaysWhyNone) {
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteText();
  for (const RangeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    ConReset(0x07);
    printed.clear();
    WriteFile("KOPRAN.PAR", ParamFile(c.start, c.end, c.first));
    char arg0[] = "kopran2";
    char* argv[] = {arg0, nullptr};
    Initialize(1, argv);
    WriteMessages();
    // P, then a key to start the job when it asks for one, then Q.
    driver.later = c.why ? std::deque<std::string>{"P", "Q"} : std::deque<std::string>{"P", " ", "Q"};
    ServiceCommands();
    EXPECT_TRUE(driver.later.empty());
    if (c.why) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(RowFrom(24, 1), std::string(" ") + c.why);
    } else {
      EXPECT_EQ(LinesIn(printed), c.lines);
      EXPECT_EQ(RowFrom(24, 1).rfind(" Printed ", 0), 0u) << RowFrom(24, 1);
    }
    ASSERT_TRUE(SaveEnvironment());
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), ParamFile(c.start, c.end, c.first));
  }
}

}  // namespace
}  // namespace kopran::test
