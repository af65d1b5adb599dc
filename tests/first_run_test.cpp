// A run without KOPRAN.PAR lays out as a first run (long lines wrapped, tab
// stops every 8 columns, a new page at each form feed); KOPRAN.PAR of one
// line keeps the layout the program always had; the KOPRAN.PAR that a first
// run saves keeps its layout for the next run.
#include "harness.h"

namespace kopran::test {
namespace {

#ifdef KOPRAN2_BINARY
class FirstRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("Courier.kpf", std::string(51200, '\x11'));
    // A line longer than the page, a tab after three letters, a form feed.
    WriteFile("a.txt", "abc\tdef\n" + std::string(70, 'x') + " " + std::string(30, 'y') + "\nend\fnext page\n");
  }
  // The job's pages: the capture after the soft font.
  std::string Printed(const std::string& env_and_args) {
    std::remove("cap.prn");
    const int rc = RunProgram("KOPRAN2_PRINTER=file:cap.prn", env_and_args);
    EXPECT_EQ(rc, 0) << ReadFile("err.txt");
    const std::string cap = ReadFile("cap.prn");
    return cap.size() > 60162 ? cap.substr(60162) : cap;
  }
  TempDir dir;
};

TEST_F(FirstRunTest, WrapsStopsTabsAndBreaksPages) {
  const std::string first = Printed("--print a.txt");
  // The tab stops at column 8: "abc" and five blanks; the long line goes on
  // on a line of its own after its last blank; the form feed ends a page.
  EXPECT_NE(first.find("abc     def\r\n"), std::string::npos);
  EXPECT_NE(first.find(std::string(70, 'x') + "\r\n"), std::string::npos);
  EXPECT_NE(first.find(std::string(30, 'y') + "\r\n"), std::string::npos);
  EXPECT_NE(first.find("end\f"), std::string::npos);
  EXPECT_EQ(first.find(std::string(70, 'x') + " "), std::string::npos);
  // As the same settings given by their flags over KOPRAN.PAR of one line.
  WriteOneLineParamFile();
  EXPECT_EQ(first, Printed("--print a.txt --wrap --tabs 8 --form-feeds"));
  // KOPRAN.PAR of one line: the layout the program always had, as the
  // flags that turn the first run's settings off give it.
  const std::string classic = Printed("--print a.txt");
  EXPECT_NE(classic, first);
  EXPECT_NE(classic.find("abc        def"), std::string::npos);  // eight blanks
  // The long line goes to the printer whole, which cuts it at the page's
  // edge; the form feed is printed on the line, not a page's end.
  EXPECT_NE(classic.find(std::string(70, 'x') + " " + std::string(30, 'y') + "\r\n"), std::string::npos);
  EXPECT_EQ(classic.find("end\f"), std::string::npos);
  EXPECT_EQ(classic.find('\f'), classic.size() - 1);
  std::remove("KOPRAN.PAR");
  EXPECT_EQ(classic, Printed("--print a.txt --no-wrap --no-tabs --no-form-feeds"));
}

// The KOPRAN.PAR of a first run, written as the menu writes it at Quit:
// its first line the one a first run always wrote, its second the layout;
// a run that reads it prints as the first run did.
TEST_F(FirstRunTest, TheSavedFileKeepsTheLayout) {
  const std::string first = Printed("--print a.txt");
  WriteFile("KOPRAN.PAR", std::string(kOneLineParamFile) + "\nlong-lines=wrap tabs=8 form-feeds=page\n");
  EXPECT_EQ(first, Printed("--print a.txt"));
}
#endif

}  // namespace
}  // namespace kopran::test
