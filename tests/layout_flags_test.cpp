// The settings' flags of the command line: taken anywhere among the names
// as getopt_long finds them, for the run only, and refused with a reason
// when wrong.
#include <getopt.h>

#include <vector>

#include "harness.h"
#include "shell/layout_flags.h"
#include "shell/startup.h"

namespace kopran::test {
namespace {

struct Parsed {
  bool ok;
  std::string why;
  std::vector<std::string> rest;  // argv after the flags, argv[0] first
  LayoutSettings layout;
};

Parsed Parse(std::vector<std::string> args) {
  ResetSettings();
  args.insert(args.begin(), "kopran2");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  std::vector<option> options = SettingOptions();
  options.push_back({nullptr, 0, nullptr, 0});
  Parsed p{true, {}, {"kopran2"}, {}};
  opterr = 0;
  optind = 0;
  for (int c; p.ok && (c = getopt_long(argc, argv.data(), "-:", options.data(), nullptr)) != -1;) {
    if (c == 1) p.rest.push_back(optarg);
    else if (c == ':') p.ok = TakeSettingFlag(optopt, nullptr, p.why);
    else if (c == '?') p.ok = false, p.why = "unknown";
    else p.ok = TakeSettingFlag(c, optarg, p.why);
  }
  for (int i = optind; p.ok && i < argc; ++i) p.rest.push_back(argv[static_cast<std::size_t>(i)]);
  if (!p.ok) ForgetLayoutFlags();
  ApplyLayoutFlags(MenuSettings());
  p.layout = MenuSettings().layout;
  return p;
}

TEST(LayoutFlagsTest, TakenAnywhere) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    Args rest;
    LayoutSettings layout;
  } cases[] = {
      {{"a.txt"}, {"kopran2", "a.txt"}, {}},
      {{"--wrap", "a.txt"}, {"kopran2", "a.txt"}, {true, 0, false, false, 0}},
      {{"--tabs", "4", "b.txt", "a.txt"}, {"kopran2", "b.txt", "a.txt"}, {false, 4, false, false, 0}},
      {{"--header", "--form-feeds", "--right", "72", "a.txt"}, {"kopran2", "a.txt"}, {false, 0, true, true, 72}},
      {{"--wrap", "--tabs", "16", "--header", "--form-feeds", "--right", "1"}, {"kopran2"}, {true, 16, true, true, 1}},
      // Anywhere among the names, as --name=value too.
      {{"a.txt", "--header", "--tabs=8"}, {"kopran2", "a.txt"}, {false, 8, true, false, 0}},
      {{"a.txt", "--right=40", "b.txt"}, {"kopran2", "a.txt", "b.txt"}, {false, 0, false, false, 40}},
      // The last of a setting's flags holds; the --no- forms turn off.
      {{"--wrap", "--no-wrap", "--tabs", "4", "--no-tabs"}, {"kopran2"}, {}},
      {{"--no-header", "--header", "--right", "9", "--no-right"}, {"kopran2"}, {false, 0, true, false, 0}},
      {{"--form-feeds", "--no-form-feeds"}, {"kopran2"}, {}},
      // After "--", nothing more is a flag.
      {{"--", "--wrap", "-"}, {"kopran2", "--wrap", "-"}, {}},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_TRUE(p.ok) << p.why;
    EXPECT_EQ(p.rest, c.rest);
    EXPECT_EQ(p.layout, c.layout);
  }
}

TEST(LayoutFlagsTest, WrongValuesAreRefused) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    const char* why;
  } cases[] = {
      {{"--tabs"}, "--tabs : tab stops are every 2 to 16 columns"},
      {{"--tabs", "1"}, "--tabs 1: tab stops are every 2 to 16 columns"},
      {{"--tabs", "17", "a.txt"}, "--tabs 17: tab stops are every 2 to 16 columns"},
      {{"--tabs", "4x"}, "--tabs 4x: tab stops are every 2 to 16 columns"},
      {{"--right", "0"}, "--right 0: the right margin is a column from 1"},
      {{"--wrap", "--right"}, "--right : the right margin is a column from 1"},
      {{"--right", "-5"}, "--right -5: the right margin is a column from 1"},
      {{"--tabs=", "a.txt"}, "--tabs : tab stops are every 2 to 16 columns"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.why, c.why);
    EXPECT_TRUE(p.layout.IsDefault());
  }
}

// The usage's lines of the flags, as --help shows them among the others.
TEST(LayoutFlagsTest, UsageLines) {
  EXPECT_EQ(LayoutFlagsUsage(),
            "  --wrap             wrap long lines at the last blank that fits\n"
            "  --tabs N           tab stops every N columns (2 to 16), not eight blanks\n"
            "  --header           the file's name, date and page number on every page\n"
            "  --form-feeds       a form feed starts a new page\n"
            "  --right COLUMN     lines of at most COLUMN characters\n"
            "  --landscape        the page turned a quarter, its lines along the sheet's\n"
            "                     long side\n"
            "  --2up              two pages side by side on each landscape sheet, each with\n"
            "                     its own margins\n"
            "  --no-wrap          Long lines: cut at the right edge\n"
            "  --no-tabs          Tab stops: eight blanks\n"
            "  --no-header        Header: none\n"
            "  --no-form-feeds    Form feeds: printed as a blank\n"
            "  --no-right         Right margin: the page's edge\n"
            "  --no-landscape     Orientation: portrait\n"
            "  --no-2up           Pages a sheet: one\n");
#ifdef KOPRAN2_BINARY
  TempDir dir;
  ASSERT_EQ(RunProgram("", "--help"), 0);
  EXPECT_NE(ReadFile("out.txt").find("Layout, for this run only:\n" + LayoutFlagsUsage() +
                                     "\nEnvironment:\n"),
            std::string::npos)
      << ReadFile("out.txt");
#endif
}

TEST(LayoutFlagsTest, ForTheRunOnly) {
  TempDir dir;
  WriteOneLineParamFile();
  Parse({"--wrap", "--tabs", "4"});
  char arg0[] = "kopran2";
  char* argv[] = {arg0};
  Initialize(1, argv);
  EXPECT_TRUE(MenuSettings().layout.wrap);
  EXPECT_EQ(MenuSettings().layout.tab_stop, 4);
  EXPECT_TRUE(Menu().stored_layout.IsDefault());
  ResetSettings();
  EXPECT_TRUE(MenuSettings().layout.IsDefault());
}

#ifdef KOPRAN2_BINARY
class LayoutFlagsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("Courier.kpf", std::string(51200, '\x11'));
    // Courier, Elite, offset 0, 3 lines per inch, top line 1, bottom line 2.
    WriteFile("KOPRAN.PAR", "0 1 0 3 1 9999 1 1 2 0 39 0 a.txt");
  }
  std::string Printed() { return ReadFile("cap.prn").substr(60162); }
  TempDir dir;
};

TEST_F(LayoutFlagsRunTest, BatchPrintWithFlags) {
  struct Case {
    const char* flags;
    std::string text, expected;
    const char* pages;
    std::string report;
  } cases[] = {
      {"", "aa bb\tc\n", "aa bb        c\r\n\f", "1 page", ""},
      {"--wrap --right 3", "aa bb\n", "aa\r\nbb\r\n\f\f", "2 pages", " 1 line was wrapped."},
      {"--tabs 4", "a\tb\n", "a   b\r\n\f", "1 page", ""},
      {"--form-feeds --encoding viscii", "a\fb", "a\fb\f", "2 pages", ""},
      {"--right 2", "abc\n", "ab\r\n\f", "1 page",
       " 1 line was longer than the page and was cut at the right edge."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    WriteFile("a.txt", c.text);
    std::filesystem::remove("cap.prn");
    ASSERT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", std::string(c.flags) + " --print a.txt"), 0)
        << ReadFile("err.txt");
    EXPECT_EQ(Printed(), "\x1b&l16C\x1b&l33P" + c.expected);
    const std::string where = std::filesystem::current_path().string() + "/cap.prn";
    EXPECT_EQ(ReadFile("err.txt"), std::string("kopran2: Printed ") + c.pages + " to " + where + "." + c.report + "\n");
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), "0 1 0 3 1 9999 1 1 2 0 39 0 a.txt");
  }
}

TEST_F(LayoutFlagsRunTest, WrongFlagEndsTheRunWithItsReason) {
  WriteFile("a.txt", "x\n");
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--tabs 40 --print a.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: --tabs 40: tab stops are every 2 to 16 columns\n");
  EXPECT_FALSE(std::filesystem::exists("cap.prn"));
}

TEST_F(LayoutFlagsRunTest, ConvertIsNotLaidOut) {
  // The TANU conversion keeps its own line rule whatever the flags.
  WriteFile("a.txt", "aa bb cc\tdd\n");
  ASSERT_EQ(RunProgram("", "--convert a.txt plain.tnu"), 0) << ReadFile("err.txt");
  ASSERT_EQ(RunProgram("", "--wrap --right 3 --tabs 4 --convert a.txt laid.tnu"), 0) << ReadFile("err.txt");
  EXPECT_EQ(ReadFile("laid.tnu"), ReadFile("plain.tnu"));
  EXPECT_FALSE(ReadFile("plain.tnu").empty());
}
#endif

}  // namespace
}  // namespace kopran::test
