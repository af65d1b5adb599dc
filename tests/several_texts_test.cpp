// Several files in one run: kopran2 --print a.txt b.txt c.txt is one job
// (one PDF), each file beginning on a new page (on a new sheet when both
// sides are printed) with its own header and page numbers, a line for each
// file, and a file that cannot be read stopping nothing; an empty text
// prints nothing; kopran2 --convert of several files.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness.h"
#include "shell_support.h"

namespace kopran::test {
namespace {

namespace fs = std::filesystem;

class SeveralTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fonts_ = std::string(KOPRAN2_BUILD_DIR) + "/fonts";
    if (!fs::exists(fonts_ + "/Courier.kpf")) GTEST_SKIP() << "default fonts not built in " << fonts_;
    WriteFile("a.txt", "alpha text\n");
    WriteFile("b.txt", Lines("bravo", 70));  // two pages
    WriteFile("c.txt", "charlie text\n");
  }
  static std::string Lines(const std::string& word, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += word + " line " + std::to_string(i) + "\n";
    return s;
  }
  // The program with args, its destination where; its status, standard
  // error in err.txt.
  int Print(const std::string& where, const std::string& args) {
    return RunProgram("KOPRAN2_FONTS='" + fonts_ + "' KOPRAN2_PRINTER=" + where, args);
  }
  // The text of one page of a PDF, and its count of pages.
  static std::string PageText(const std::string& pdf, int page) {
    const std::string n = std::to_string(page);
    return Shell("pdftotext -layout -f " + n + " -l " + n + " '" + pdf + "' - 2>/dev/null");
  }
  static int Pages(const std::string& pdf) {
    const std::string info = Shell("pdfinfo '" + pdf + "' 2>/dev/null");
    const std::size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
  }
  TempDir dir;
  std::string fonts_;
};

TEST_F(SeveralTextsTest, OneJobEachFileOnItsOwnPagesWithItsHeader) {
  ASSERT_EQ(Print("pdf:all.pdf", "--print --header a.txt b.txt c.txt"), 0) << ReadFile("err.txt");
  ASSERT_EQ(Pages("all.pdf"), 4);
  // Each page's header: its file's name and its page number in that file.
  const struct {
    int page;
    const char *file, *number, *text;
  } pages[] = {
      {1, "a.txt", "page 1", "alpha text"},
      {2, "b.txt", "page 1", "bravo line 1"},
      {3, "b.txt", "page 2", "bravo line 70"},
      {4, "c.txt", "page 1", "charlie text"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    const std::string text = PageText("all.pdf", p.page);
    EXPECT_NE(text.find(p.file), std::string::npos) << text;
    EXPECT_NE(text.find(p.number), std::string::npos) << text;
    EXPECT_NE(text.find(p.text), std::string::npos) << text;
    for (const char* other : {"a.txt", "b.txt", "c.txt"})
      if (std::string(other) != p.file) {
        EXPECT_EQ(text.find(other), std::string::npos) << text;
      }
  }
  // A line for each file, in their order, each naming its file and the one PDF.
  const std::string pdf = dir.path() + "/all.pdf";
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: a.txt: Printed 1 page to " + pdf + ".\n" +
                                     "kopran2: b.txt: Printed 2 pages to " + pdf + ".\n" +
                                     "kopran2: c.txt: Printed 1 page to " + pdf + ".\n");
}

// The one job has the soft font once, and the pages of the files one after
// another: as the pages of one file of the three texts, less the header's
// name and number.
TEST_F(SeveralTextsTest, TheJobHoldsTheFontOnceAndEachFilesPages) {
  ASSERT_EQ(Print("file:all.prn", "--print a.txt b.txt c.txt"), 0) << ReadFile("err.txt");
  ASSERT_EQ(Print("file:a.prn", "--print a.txt"), 0);
  ASSERT_EQ(Print("file:b.prn", "--print b.txt"), 0);
  ASSERT_EQ(Print("file:c.prn", "--print c.txt"), 0);
  const std::string a = ReadFile("a.prn"), b = ReadFile("b.prn"), c = ReadFile("c.prn");
  // What the run of a alone sent before its text is the font.
  const std::size_t font = a.find("\x1b&l");
  ASSERT_NE(font, std::string::npos);
  ASSERT_EQ(a.substr(0, font), b.substr(0, font));
  EXPECT_EQ(ReadFile("all.prn"), a + b.substr(font) + c.substr(font));
}

// A file that cannot be read, among others: named, the others printed, the
// status 1; an empty one says so and prints nothing, the status 0.
TEST_F(SeveralTextsTest, AFileThatFailsStopsNothingAndIsNamed) {
  WriteFile("empty.txt", "");
  ASSERT_EQ(Print("pdf:out.pdf", "--print a.txt missing.txt empty.txt c.txt"), 1);
  const std::string pdf = dir.path() + "/out.pdf";
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: a.txt: Printed 1 page to " + pdf + ".\n" +
                                     "kopran2: can't open missing.txt: no such file\n" +
                                     "kopran2: nothing to print: empty.txt is empty\n" +
                                     "kopran2: c.txt: Printed 1 page to " + pdf + ".\n");
  ASSERT_EQ(Pages("out.pdf"), 2);
  EXPECT_NE(PageText("out.pdf", 1).find("alpha text"), std::string::npos);
  EXPECT_NE(PageText("out.pdf", 2).find("charlie text"), std::string::npos);
  // The failed one last: the job of those before it is written all the same.
  fs::remove("out.pdf");
  ASSERT_EQ(Print("pdf:out.pdf", "--print a.txt missing.txt"), 1);
  EXPECT_EQ(Pages("out.pdf"), 1);
  EXPECT_EQ(ReadFile("err.txt"),
            "kopran2: a.txt: Printed 1 page to " + pdf + ".\nkopran2: can't open missing.txt: no such file\n");
}

// An empty text prints nothing: no file written (an earlier PDF stays), a
// line that says so, status 0; so for standard input.
TEST_F(SeveralTextsTest, AnEmptyTextPrintsNothing) {
  WriteFile("empty.txt", "");
  WriteFile("out.pdf", "an earlier PDF");
  for (const char* args : {"--print empty.txt", "--print empty.txt empty.txt"}) {
    SCOPED_TRACE(args);
    ASSERT_EQ(Print("pdf:out.pdf", args), 0);
    EXPECT_EQ(ReadFile("out.pdf"), "an earlier PDF");
    EXPECT_EQ(ReadFile("err.txt").rfind("kopran2: nothing to print: empty.txt is empty\n", 0), 0u)
        << ReadFile("err.txt");
  }
  EXPECT_EQ(Print("file:new.prn", "--print empty.txt"), 0);
  EXPECT_FALSE(fs::exists("new.prn"));
  const std::string line = "KOPRAN2_PRINTER=pdf:out.pdf '" + std::string(KOPRAN2_BINARY) +
                           "' --print - </dev/null 2>err.txt";
  const int status = std::system(line.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: nothing to print: standard input is empty\n");
  EXPECT_EQ(ReadFile("out.pdf"), "an earlier PDF");
}

// Both sides of the sheet: a file of an odd count of pages leaves the back
// of its last sheet blank, so that the next begins on a new sheet.
TEST_F(SeveralTextsTest, TwoSidedEachFileBeginsOnANewSheet) {
  const struct {
    const char* args;
    int pages;
    int blank;  // the blank page, or 0
  } cases[] = {
      {"--print a.txt b.txt c.txt", 4, 0},
      {"--print --duplex a.txt b.txt c.txt", 5, 2},  // a: 1 page, then a blank back; b: 2 pages, then c
      {"--print --duplex=short b.txt c.txt", 3, 0},  // b ends on a back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove("out.pdf");
    ASSERT_EQ(Print("pdf:out.pdf", c.args), 0) << ReadFile("err.txt");
    ASSERT_EQ(Pages("out.pdf"), c.pages);
    if (c.blank) {
      const std::string blank = PageText("out.pdf", c.blank);
      EXPECT_EQ(std::count_if(blank.begin(), blank.end(), [](char ch) { return ch > ' '; }), 0) << blank;
      EXPECT_NE(PageText("out.pdf", c.blank + 1).find("bravo line 1"), std::string::npos);
    }
  }
}

// --convert of one name, or of more than two: each file its own TANU file,
// as the conversion of IN to OUT writes it.
TEST_F(SeveralTextsTest, ConvertEachFileToItsOwn) {
  ASSERT_EQ(RunProgram("", "--convert a.txt want-a.tan"), 0) << ReadFile("err.txt");
  ASSERT_EQ(RunProgram("", "--convert b.txt want-b.tan"), 0);
  ASSERT_EQ(RunProgram("", "--convert a.txt b.txt c.txt"), 0) << ReadFile("err.txt");
  EXPECT_EQ(ReadFile("a.tanu"), ReadFile("want-a.tan"));
  EXPECT_EQ(ReadFile("b.tanu"), ReadFile("want-b.tan"));
  EXPECT_TRUE(fs::exists("c.tanu"));
  fs::remove("a.tanu");
  ASSERT_EQ(RunProgram("", "--convert a.txt"), 0);
  EXPECT_EQ(ReadFile("a.tanu"), ReadFile("want-a.tan"));
  // A file that cannot be read among them: named, the others converted.
  fs::remove("a.tanu");
  fs::remove("c.tanu");
  EXPECT_EQ(RunProgram("", "--convert a.txt missing.txt c.txt"), 1);
  EXPECT_TRUE(fs::exists("a.tanu"));
  EXPECT_TRUE(fs::exists("c.tanu"));
  EXPECT_NE(ReadFile("err.txt").find("missing.txt"), std::string::npos) << ReadFile("err.txt");
}

}  // namespace
}  // namespace kopran::test
