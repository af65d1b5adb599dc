// Printing standard input: kopran2 --print -, and kopran2 --print with a
// pipe or a file for standard input.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "harness.h"

namespace kopran::test {
namespace {

class StdinPrintTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// Runs a shell command line in which $K is the program; its status (-1
// when it did not exit), its standard error in err.txt.
int RunLine(const std::string& line) {
  const std::string command = "export K='" + std::string(KOPRAN2_BINARY) + "'; " + line + " 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A UTF-8 text of about 300 KB: more than a block, so that a job reads it
// ahead on other threads and the pages it skips are laid out there too.
std::string LongText() {
  std::string text;
  for (int i = 0; i < 6000; ++i)
    text += "Dòng " + std::to_string(i) + ": Việt Nam quê hương đẹp lắm, \tvà\fLorem ipsum dolor sit amet.\n";
  return text;
}

// Each way of giving the text on standard input prints the same bytes as
// the text's file named, with the same flags.
TEST_F(StdinPrintTest, StandardInputPrintsAsTheFileItself) {
  WriteFile("a.txt", LongText());
  WriteFile("short.txt", "một\nhai\n");
  const std::string print = "P='KOPRAN2_PRINTER=file:cap.prn '$K' --print --no-header'; ";
  struct Case {
    const char* file;
    const char* named;  // the flags and the name of the run of the file
    const char* piped;  // the run through standard input ($P: kopran2 --print)
  } cases[] = {
      {"a.txt", "a.txt", "cat a.txt | env $P"},
      {"a.txt", "a.txt", "cat a.txt | env $P -"},
      {"a.txt", "--pages 3-5 --wrap a.txt", "cat a.txt | env $P - --pages 3-5 --wrap"},
      {"a.txt", "--tabs=4 a.txt", "env $P --tabs=4 - < a.txt"},
      {"short.txt", "short.txt", "env $P - < short.txt"},
      {"short.txt", "--encoding utf-8 short.txt", "printf 'một\\nhai\\n' | env $P --encoding utf-8"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RunLine(print + "env $P " + c.named), 0) << ReadFile("err.txt");
    const std::string from_file = ReadFile("cap.prn");
    const std::string file_err = ReadFile("err.txt");
    std::remove("cap.prn");
    ASSERT_EQ(RunLine(print + c.piped), 0) << c.piped << ": " << ReadFile("err.txt");
    const std::string from_stdin = ReadFile("cap.prn");
    EXPECT_GT(from_file.size(), 60000u);
    EXPECT_TRUE(from_stdin == from_file) << c.piped << ": " << from_stdin.size() << " bytes, not "
                                         << from_file.size();
    // The report is the file's, the text called by its name for standard
    // input.
    std::string expected = file_err;
    for (std::size_t at; (at = expected.find(c.file)) != std::string::npos;)
      expected.replace(at, std::string(c.file).size(), "standard input");
    EXPECT_EQ(ReadFile("err.txt"), expected) << c.piped;
    std::remove("cap.prn");
  }
}

// The page header names standard input; the date is the day's (the copy's,
// made now), as for a file written today.
TEST_F(StdinPrintTest, TheHeaderNamesStandardInput) {
  ASSERT_EQ(RunLine("printf 'x\\n' | KOPRAN2_PRINTER=file:cap.prn $K --print --header -"), 0) << ReadFile("err.txt");
  const std::string cap = ReadFile("cap.prn");
  const std::size_t at = cap.find("standard input");
  ASSERT_NE(at, std::string::npos);
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
  EXPECT_NE(cap.find(std::string(today) + "  page 1", at), std::string::npos);
}

// Standard input read into before the job: the job prints what is left,
// as a file of that rest does.
TEST_F(StdinPrintTest, AFileReadIntoPrintsTheRest) {
  WriteFile("a.txt", "skip\nrest one\nrest two\n");
  WriteFile("rest.txt", "rest one\nrest two\n");
  ASSERT_EQ(RunLine("KOPRAN2_PRINTER=file:want.prn $K --print rest.txt"), 0) << ReadFile("err.txt");
  ASSERT_EQ(RunLine("(dd bs=5 count=1 of=/dev/null 2>/dev/null; KOPRAN2_PRINTER=file:cap.prn $K --print -) < a.txt"),
            0)
      << ReadFile("err.txt");
  EXPECT_EQ(ReadFile("cap.prn"), ReadFile("want.prn"));
}

// "./-" is a file of that name; without a name and with a terminal for
// standard input there is nothing to print: the usage, status 1; a pipe
// that cannot be kept says where it would have been; "-" among names is
// standard input.
TEST_F(StdinPrintTest, NamesThatAreNotStandardInput) {
  WriteFile("-", "the file named -\n");
  WriteFile("other.txt", "the file named -\n");
  ASSERT_EQ(RunLine("KOPRAN2_PRINTER=file:want.prn $K --print other.txt"), 0) << ReadFile("err.txt");
  ASSERT_EQ(RunLine("printf 'not this\\n' | KOPRAN2_PRINTER=file:cap.prn $K --print ./-"), 0) << ReadFile("err.txt");
  EXPECT_EQ(ReadFile("cap.prn"), ReadFile("want.prn"));
  // script(1) gives the program a terminal for its standard input.
  EXPECT_EQ(RunLine("script -qec '$K --print 2>&1; echo status $?' /dev/null </dev/null >out.txt"), 0);
  const std::string out = ReadFile("out.txt");
  EXPECT_NE(out.find("kopran2: usage: kopran2 --print FILE"), std::string::npos) << out;
  EXPECT_NE(out.find("status 1"), std::string::npos) << out;
  EXPECT_EQ(RunLine("printf 'x\\n' | TMPDIR=/nonexistent $K --print"), 1);
  EXPECT_EQ(ReadFile("err.txt"),
            "kopran2: can't make a temporary file in /nonexistent for standard input: no such file\n");
  // A name and standard input are two texts of one run: each says how it
  // ended, in their order, and the one that failed makes the status 1.
  EXPECT_EQ(RunLine("$K --print a.txt - </dev/null"), 1);
  EXPECT_EQ(ReadFile("err.txt"),
            "kopran2: can't open a.txt: no such file\nkopran2: nothing to print: standard input is empty\n");
}

}  // namespace
}  // namespace kopran::test
