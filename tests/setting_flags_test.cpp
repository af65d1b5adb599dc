// A flag of the command line gives the job that the same setting kept in
// KOPRAN.PAR gives, byte for byte, and leaves KOPRAN.PAR as it was.
#include <filesystem>

#include "harness.h"

namespace kopran::test {
namespace {

#ifdef KOPRAN2_BINARY
// The first line's fields in order, as the cases below change them: font, pitch, left offset, line
// spacing, first page, last page, first page number, top line, bottom line, page numbers on, their
// column, paper, file name.
constexpr char kBase[] = "0 0 0 0 1 9999 1 3 57 0 39 0 a.txt";

class SettingFlagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each font's file of its own bytes, so that a job tells which it sent.
    char fill = '\x11';
    // The fill byte goes up by one for each name, so Courier is all 0x11, Chancery 0x12 and MyFont
    // 0x15; a job sent with the wrong font then differs in its bytes.
    for (const char* font : {"Courier", "Chancery", "Palatino", "Prestige", "MyFont"})
      WriteFile(std::string(font) + ".kpf", std::string(51200, fill++));
    // Pages enough for a range, tabs, form feeds and lines longer than
    // any page.
    std::string text;
    for (int i = 1; i <= 150; ++i)
      text += "Dòng " + std::to_string(i) + "\tViệt Nam quê hương " + std::string(i % 7 * 20, 'x') + " y\n" +
              (i % 50 == 0 ? "\f" : "");
    WriteFile("a.txt", text);
  }
  // The job of args with KOPRAN.PAR holding par, in a capture file.
  std::string Job(const std::string& par, const std::string& args, const std::string& env = "") {
    WriteFile("KOPRAN.PAR", par);
    // The capture of an earlier call must go first, or a run that wrote nothing would hand back
    // the old job as its own.
    std::filesystem::remove("cap.prn");
    // EXPECT and not ASSERT, here and below: a fatal assertion needs a function returning void,
    // and this one returns the job.
    EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn " + env, args + " --print a.txt"), 0) << ReadFile("err.txt");
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), par) << args;
    return ReadFile("cap.prn");
  }
  TempDir dir;
};

TEST_F(SettingFlagsTest, EachFlagPrintsAsKopranParKeepingTheSame) {
  const struct {
    const char* flags;
    // The whole of KOPRAN.PAR. Spacing and paper are places in their lists, not values: 2.5 lines
    // per inch is 4, the fifth of 6, 5, 4, 3 and 2.5. The pitch field has no number for 16.67, so
    // it stays at 1 and the second line's pitch= decides.
    const char* par;
  } cases[] = {
      {"--pitch 12", "0 1 0 0 1 9999 1 3 57 0 39 0 a.txt"},
      {"--pitch 16.67", "0 1 0 0 1 9999 1 3 57 0 39 0 a.txt\npitch=16.67"},
      {"--pitch 16.67 --left 120", "0 1 120 0 1 9999 1 3 57 0 39 0 a.txt\npitch=16.67"},
      {"--lpi=3", "0 0 0 3 1 9999 1 3 57 0 39 0 a.txt"},
      {"--lpi 2.5", "0 0 0 4 1 9999 1 3 57 0 39 0 a.txt"},
      {"--left 5", "0 0 5 0 1 9999 1 3 57 0 39 0 a.txt"},
      {"--top 5 --bottom=40", "0 0 0 0 1 9999 1 5 40 0 39 0 a.txt"},
      {"--paper a4", "0 0 0 0 1 9999 1 3 57 0 39 1 a.txt"},
      {"--paper=Legal", "0 0 0 0 1 9999 1 3 57 0 39 2 a.txt"},
      {"--pages 2-3", "0 0 0 0 2 3 1 3 57 0 39 0 a.txt"},
      {"--pages 2-", "0 0 0 0 2 9999 1 3 57 0 39 0 a.txt"},
      {"--pages=-1", "0 0 0 0 1 1 1 3 57 0 39 0 a.txt"},
      {"--page-numbers --first-number 7", "0 0 0 0 1 9999 7 3 57 1 39 0 a.txt"},
      {"--page-numbers=20", "0 0 0 0 1 9999 1 3 57 1 20 0 a.txt"},
      {"--font Chancery", "1 0 0 0 1 9999 1 3 57 0 39 0 a.txt"},
      {"--font=prestige --pitch 12", "3 1 0 0 1 9999 1 3 57 0 39 0 a.txt"},
      {"--font MyFont", "4 0 0 0 1 9999 1 3 57 0 39 0 a.txt\nother-font=MyFont"},
      {"--wrap --tabs 4", "0 0 0 0 1 9999 1 3 57 0 39 0 a.txt\nlong-lines=wrap tabs=4"},
      {"--header --form-feeds --right 60",
       "0 0 0 0 1 9999 1 3 57 0 39 0 a.txt\nheader=on form-feeds=page right=60"},
      {"--paper executive --lpi 4", "0 0 0 2 1 9999 1 3 57 0 39 3 a.txt"},
  };
  const std::string base = Job(kBase, "");
  ASSERT_FALSE(base.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const std::string by_flag = Job(kBase, c.flags);
    const std::string by_par = Job(c.par, "");
    // Two empty captures would be equal, so the comparison below means something only when there
    // is a job.
    EXPECT_FALSE(by_par.empty());
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the jobs with
    // their font bytes.
    EXPECT_TRUE(by_flag == by_par) << by_flag.size() << " bytes by the flag, " << by_par.size() << " by KOPRAN.PAR";
    // Without this, a setting ignored both as a flag and in KOPRAN.PAR would pass.
    EXPECT_TRUE(by_flag != base);
  }
}

// The --no- forms give KOPRAN.PAR's off and zero, over what it keeps.
TEST_F(SettingFlagsTest, NoFormsTurnOff) {
  const std::string kept = "0 0 0 0 1 9999 1 3 57 1 39 0 a.txt\nlong-lines=wrap tabs=4 header=on form-feeds=page right=60";
  const std::string off = Job(kBase, "");
  // The kept settings must change the job, or the next check would hold even if the --no- flags
  // did nothing.
  EXPECT_TRUE(Job(kept, "") != off);
  EXPECT_TRUE(Job(kept, "--no-page-numbers --no-wrap --no-tabs --no-header --no-form-feeds --no-right") == off);
  // One --no- flag turns off its own setting alone: the page numbers, tabs, header, form feeds and
  // right edge stay.
  EXPECT_TRUE(Job(kept, "--no-wrap") == Job("0 0 0 0 1 9999 1 3 57 1 39 0 a.txt\ntabs=4 header=on form-feeds=page right=60", ""));
}

// Copies and sides: the LaserJet's commands before the first page, once,
// as the CUPS filter sends them; the pages are the same.
TEST_F(SettingFlagsTest, CopiesAndSidesAreThePrintersCommands) {
  const std::string base = Job(kBase, "");
  const struct {
    const char* flags;
    std::string commands;
  } cases[] = {
      {"--copies 3", "\x1b&l3X"},
      {"--duplex", "\x1b&l1S"},
      {"--duplex=short --copies=32767", "\x1b&l2S\x1b&l32767X"},
      {"--copies 1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    std::string job = Job(kBase, c.flags);
    ASSERT_EQ(job.size(), base.size() + c.commands.size());
    const std::size_t at = job.find(c.commands);
    ASSERT_NE(at, std::string::npos);
    // The commands occur once. For --copies 1 the string is empty: find gives 0 at first, and
    // searching again from 1 gives 1, since an empty string is found wherever the search starts.
    EXPECT_EQ(job.find(c.commands, at + 1), c.commands.empty() ? 1u : std::string::npos);
    // With the commands cut out, what is left must be the plain job, so nothing else moved or
    // changed.
    EXPECT_TRUE(job.erase(at, c.commands.size()) == base);
  }
}

TEST_F(SettingFlagsTest, PrinterFlagIsOverTheEnvironment) {
  const std::string base = Job(kBase, "");
  WriteFile("KOPRAN.PAR", kBase);
  // The call of Job above left a cap.prn, which would fail the check that the environment's
  // printer got nothing.
  std::filesystem::remove("cap.prn");
  ASSERT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print a.txt --printer file:other.prn"), 0)
      << ReadFile("err.txt");
  EXPECT_FALSE(std::filesystem::exists("cap.prn"));
  EXPECT_TRUE(ReadFile("other.prn") == base);
}

TEST_F(SettingFlagsTest, WrongValuesAreRefusedWithTheirReason) {
  WriteFile("KOPRAN.PAR", kBase);
  const struct {
    const char* args;
    int status;
    // All that err.txt holds. A flag without its value takes the next argument, so --lpi is
    // refused with --print as its value. The limit for --left is the widest of any pitch, 131,
    // though kBase's own pitch allows less.
    const char* line;
  } cases[] = {
      {"--pitch 11", 1, "kopran2: --pitch 11: the pitch is 10, 12 or 16.67 characters per inch\n"},
      {"--pitch 16.6", 1, "kopran2: --pitch 16.6: the pitch is 10, 12 or 16.67 characters per inch\n"},
      {"--lpi", 1, "kopran2: --lpi --print: the line spacing is 6, 5, 4, 3 or 2.5 lines per inch\n"},
      {"--paper b5", 1, "kopran2: --paper b5: the paper is Letter, A4, Legal or Executive\n"},
      {"--left 132", 1, "kopran2: --left 132: the left edge offset is 0 to 131 columns\n"},
      {"--pages 3", 1, "kopran2: --pages 3: the pages are FIRST-LAST, each from 1 to 9999\n"},
      {"--pages -", 1, "kopran2: --pages -: the pages are FIRST-LAST, each from 1 to 9999\n"},
      {"--first-number 0", 1, "kopran2: --first-number 0: the first page number is from 1 to 9999\n"},
      {"--copies 0", 1, "kopran2: --copies 0: the copies are 1 to 32767\n"},
      {"--duplex=both", 1, "kopran2: --duplex=both: the sides are long or short\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", std::string(c.args) + " --print a.txt"), c.status);
    EXPECT_EQ(ReadFile("err.txt"), c.line);
    // This test doesn't call Job, so a cap.prn here could only come from a refused run.
    EXPECT_FALSE(std::filesystem::exists("cap.prn"));
  }
  // The page's flags on the menu would be kept at its end.
  EXPECT_EQ(RunProgram("", "--font Chancery a.txt"), 2);
  // KOPRAN.PAR is written once, at the top, so this covers the refused runs of the loop as well.
  EXPECT_EQ(ReadFile("KOPRAN.PAR"), kBase);
}
#endif

}  // namespace
}  // namespace kopran::test
