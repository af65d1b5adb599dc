// The system's paper on a first run, without KOPRAN.PAR: libpaper's
// PAPERSIZE and its paper file, the program's four papers, Letter otherwise.
#include <cstdlib>

#include "harness.h"
#include "shell/startup.h"
#include "shell/system_paper.h"

namespace kopran::test {
namespace {

// Sets an environment variable for one test, and puts it back.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Env() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class SystemPaperTest : public ProgramTest {
 protected:
  void Start() {
    char arg0[] = "kopran2";
    char* argv[] = {arg0};
    Initialize(1, argv);
  }
  TempDir dir;
};

TEST_F(SystemPaperTest, FirstRunTakesTheSystemsPaper) {
  struct Case {
    const char* papersize;
    int row, bottom;  // the bottom line keeps its distance to the paper's end
  } cases[] = {
      {"a4", 1, 61},    {"A4", 1, 61},    {"letter", 0, 57}, {"legal", 2, 75},
      {"executive", 3, 54}, {"a5", 0, 57}, {"b5", 0, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.papersize);
    ResetSettings();
    Env env("PAPERSIZE", c.papersize);
    EXPECT_EQ(SystemPaperRow(), c.row);
    Start();
    EXPECT_EQ(MenuSettings().paper, c.row);
    EXPECT_EQ(MenuSettings().bottom_margin, c.bottom);
  }
}

TEST_F(SystemPaperTest, AParameterFileKeepsItsPaper) {
  Env env("PAPERSIZE", "a4");
  WriteFile("KOPRAN.PAR", "0 1 10 0 1 9999 1 3 57 0 39 0 none");
  Start();
  EXPECT_EQ(MenuSettings().paper, 0);
  EXPECT_EQ(MenuSettings().bottom_margin, 57);
  // A one-line file with only the font row: the paper is Letter's default,
  // as it always was with a file.
  WriteFile("KOPRAN.PAR", "2");
  ResetSettings();
  Start();
  EXPECT_EQ(MenuSettings().paper, 0);
}

TEST_F(SystemPaperTest, PaperFileWhenPapersizeIsNotSet) {
  Env unset("PAPERSIZE", nullptr);
  WriteFile("papersize", "legal\n");
  Env conf("PAPERCONF", (dir.path() + "/papersize").c_str());
  EXPECT_EQ(SystemPaperRow(), 2);
}

TEST(PaperNamesTest, LibpapersNamesOfThePrograms) {
  struct Case {
    const char* name;
    int row;
  } cases[] = {{"letter", 0}, {"Letter", 0}, {"a4", 1}, {"legal", 2}, {"executive", 3},
               {"exec", -1},  {"a3", -1},    {"", -1},  {nullptr, -1}};
  for (const Case& c : cases) EXPECT_EQ(PaperRowOfSystemName(c.name), c.row) << (c.name ? c.name : "null");
}

#ifdef KOPRAN2_BINARY
TEST_F(SystemPaperTest, BatchPrintOnTheSystemsPaper) {
  WriteFile("a.txt", "one\n");
  ASSERT_EQ(RunProgram("PAPERSIZE=a4 KOPRAN2_PRINTER=file:cap.prn", "--print a.txt"), 0) << ReadFile("err.txt");
  const std::string cap = ReadFile("cap.prn");
  // After the download: A4's 70 lines at 6 lines per inch.
  ASSERT_GT(cap.size(), 60162u);
  EXPECT_EQ(cap.substr(60162, 11), "\x1b&l8C\x1b&l70P");
  EXPECT_FALSE(std::filesystem::exists("KOPRAN.PAR"));
}
#endif

}  // namespace
}  // namespace kopran::test
