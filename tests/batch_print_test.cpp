// Printing from a script: kopran2 --print FILE.
#include <sys/wait.h>

#include "harness.h"

namespace kopran::test {
namespace {

int RunProgram(const std::string& env, const std::string& args) {
  const std::string command =
      "env " + env + " " + KOPRAN2_BINARY + " " + args + " </dev/null >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BatchPrintTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(BatchPrintTest, PrintsWithTheStoredSettingsFromPageOne) {
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteFile("Palatino.kpf", std::string(51200, '\x22'));
  WriteFile("a.txt", "one\ntwo\n");
  // Stored: Palatino, Pica, offset 0, 3 lines/inch, pages 3 to 4 of another
  // file, top line 1, bottom line 1.
  WriteFile("KOPRAN.PAR", "2 0 0 3 3 4 1 1 1 0 39 0 other.txt");
  ASSERT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print a.txt"), 0) << ReadFile("err.txt");
  const std::string cap = ReadFile("cap.prn");
  ASSERT_EQ(cap.size(), 60162u + std::string("\x1b&l16C\x1b&l33Pone\r\n\ftwo\r\n\f\f").size());
  EXPECT_EQ(cap.substr(18 + 16, 2), std::string("\x00\x78", 2));  // Pica pitch byte
  EXPECT_EQ(cap.substr(4000, 1), "\x22");                               // Palatino's glyphs
  EXPECT_EQ(cap.substr(60162), "\x1b&l16C\x1b&l33Pone\r\n\ftwo\r\n\f\f");
  EXPECT_EQ(ReadFile("KOPRAN.PAR"), "2 0 0 3 3 4 1 1 1 0 39 0 other.txt");  // not written
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: Printed 3 pages to " +
                                     std::filesystem::current_path().string() + "/cap.prn.\n");
}

TEST_F(BatchPrintTest, FailuresAreOneLineAndStatusOne) {
  WriteFile("a.txt", "x");
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print missing.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: can't open missing.txt\n");
  // Without a Courier.kpf here the built fonts serve; a stored font row of
  // "others" has no name, which no folder has.
  WriteFile("KOPRAN.PAR", "4 1 10 0 1 9999 1 3 57 0 39 0 a.txt");
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print a.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: can't find font file .kpf\n");
  EXPECT_FALSE(std::filesystem::exists("cap.prn"));
  WriteFile("KOPRAN.PAR", "0 1 10 0 1 9999 1 3 57 0 39 0 a.txt");
  WriteFile("Courier.kpf", std::string(51200, '\0'));
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:/nonexistent/dir/cap.prn", "--print a.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt").rfind("kopran2: printer not ready: ", 0), 0u) << ReadFile("err.txt");
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:/dev/full", "--print a.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt").rfind("kopran2: printer not ready: ", 0), 0u) << ReadFile("err.txt");
  EXPECT_EQ(RunProgram("", "--print"), 1);
}

TEST_F(BatchPrintTest, InteractiveRunNeedsATerminal) {
  EXPECT_EQ(RunProgram("", "a.txt"), 2);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: needs an interactive terminal\n");
  EXPECT_FALSE(std::filesystem::exists("KOPRAN.PAR"));
  EXPECT_EQ(RunProgram("", "--help"), 0);
  EXPECT_NE(ReadFile("out.txt").find("Usage: kopran2 [FILE]"), std::string::npos);
  EXPECT_EQ(RunProgram("", "--version"), 0);
  EXPECT_EQ(ReadFile("out.txt").rfind("kopran2 ", 0), 0u);
}

}  // namespace
}  // namespace kopran::test
