// Conversion to the TANU format.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include "console/prompt.h"
#include "harness.h"
#include "job/setting_rows.h"
#include "output/tanu.h"
#include "shell/jobs.h"
#include "shell/menu.h"

namespace kopran::test {
namespace {

class TanuTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    MenuSettings().text_file = "text.txt";
    NormalBackground();
    WriteMessages();
  }
  TempDir dir;
};

// Converts from the menu to the name typed, in a child whose files may not
// grow past limit bytes (4 KB unless told), so that the writes fail part way
// as on a full disk. The child exits with 0 when the Convert line reported
// the failed write; the wait status is returned.
int ConvertWithWritesFailing(const std::string& name, rlim_t limit_bytes = 4096) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {limit_bytes, limit_bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    Keys(name + "\r");
    Convert2TANU();
    _exit(RowFrom(20, 15) == "C)  Convert file to TANU format (can't write output file!)" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST_F(TanuTest, TheLineLengthRuleAndTheTable) {
  const std::string l200 = Letters(200), l77 = Letters(77), l78 = Letters(78);
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"200 letters: 77, 78 and 45", l200 + "\r\n",
       l200.substr(0, 77) + "\r\n" + l200.substr(77, 78) + "\r\n" + l200.substr(155) + "\r\n"},
      {"exactly 77: an empty line follows", l77 + "\r\n", l77 + "\r\n\r\n"},
      {"78: the last character on its own", l78 + "\r\n", l78.substr(0, 77) + "\r\n" + l78.substr(77) + "\r\n"},
      {"a tab is eight spaces and one position", "a\tb\n", "a        b\n"},
      {"a tab counts once", std::string(76, 'x') + "\t" + "y", std::string(76, 'x') + "        \r\ny"},
      {"0xC5 is written as 0x00", "\xc5", std::string(1, '\0')},
      {"VISCII letters through the table", "\x80\x02\x1e\xff", "\xe0\xb1\xeb\xd2"},
      {"ASCII unchanged", " !~AZaz09", " !~AZaz09"},
      {"bare LF and CR reset the count", std::string(70, 'x') + "\r" + std::string(70, 'y') + "\n" + "z",
       std::string(70, 'x') + "\r" + std::string(70, 'y') + "\n" + "z"},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("text.txt", c.in);
    std::remove("out.tan");
    Keys("out.tan\r");
    Convert2TANU();
    EXPECT_EQ(ReadFile("out.tan"), c.out);
    EXPECT_EQ(Menu().line, kConvertLine);
    EXPECT_EQ(MenuSession().text.file(), nullptr);
  }
}

TEST_F(TanuTest, PromptsAndRefusals) {
  WriteFile("text.txt", "abc");
  symlink("text.txt", "link.txt");
  mkdir("sub", 0755);
  struct Case {
    const char* name;
    std::string keys;
    int refusals;       // re-enter prompts shown
    bool converted;     // out.tan written
    const char* row24;  // the prompt line afterwards
  } cases[] = {
      {"Esc at the name", "\x1b", 0, false, " Enter TANU-format file name:"},
      {"the same name in another case", "TEXT.TXT\r\x1b", 1, false,
       " Output file cannot have the same name.  Re-enter:"},
      {"a path to the same file", "../" + std::string("X") + "\r", 0, false, ""},
      {"./ in front", "./text.txt\r\x1b", 1, false, " Output file cannot have the same name.  Re-enter:"},
      {"through a link", "link.txt\r\x1b", 1, false, " Output file cannot have the same name.  Re-enter:"},
      {"Enter repeats the refusal", "text.txt\r\r\x1b", 2, false,
       " Output file cannot have the same name.  Re-enter:"},
      {"refused, then another name", "text.txt\rout.tan\r", 1, true, ""},
  };
  const std::string here = std::filesystem::current_path().filename().string();
  cases[2].keys = "../" + here + "/text.txt\r\x1b";
  cases[2].refusals = 1;
  cases[2].row24 = " Output file cannot have the same name.  Re-enter:";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("out.tan");
    KeyClear();
    Keys(c.keys);
    Convert2TANU();
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(ReadFile("text.txt"), "abc");
    EXPECT_EQ(std::filesystem::exists("out.tan"), c.converted);
    EXPECT_EQ(RowFrom(24, 1).substr(0, std::strlen(c.row24)), c.row24);
    EXPECT_EQ(Screen.cursor, CursorHidden);
  }
}

TEST_F(TanuTest, EmptyNameCannotBeOpened) {
  WriteFile("text.txt", "abc");
  Keys("\r");
  Screen.bells = 0;
  Convert2TANU();
  EXPECT_EQ(RowFrom(20, 15), "C)  Convert file to TANU format (can't open output file!)");
  EXPECT_EQ(AttrAt(15, 20), kReverseAttr);
  EXPECT_EQ(Screen.bells, 1u);
  EXPECT_EQ(Screen.attr, kNormalAttr);
  EXPECT_EQ(MenuSession().text.file(), nullptr);
}

TEST_F(TanuTest, TextFileThatCannotBeOpened) {
  Keys("out.tan\r");
  Convert2TANU();
  EXPECT_FALSE(std::filesystem::exists("out.tan"));
  EXPECT_EQ(RowFrom(6, 15), "N)  File name            = text.txt (can't open)");
}

TEST_F(TanuTest, FullDeviceGivesTheWriteErrorAndIsLeftAlone) {
  WriteFile("text.txt", std::string(200000, 'x'));
  Keys("/dev/full\r");
  Convert2TANU();
  EXPECT_EQ(RowFrom(20, 15), "C)  Convert file to TANU format (can't write output file!)");
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(TanuTest, AFileWhoseWritesFailIsNotLeftBehind) {
  WriteFile("text.txt", std::string(100000, 'x'));
  const int status = ConvertWithWritesFailing("out.tan");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the error line was not shown";
  EXPECT_FALSE(std::filesystem::exists("out.tan"));
  EXPECT_EQ(ReadFile("text.txt").size(), 100000u);
}

TEST_F(TanuTest, BatchConversion) {
  WriteFile("text.txt", "a\tb\xc5");
  auto run = [](const std::string& args) {
    return std::system((std::string(KOPRAN2_BINARY) + " " + args + " 2>err.txt").c_str());
  };
  EXPECT_EQ(run("--convert text.txt out.tan"), 0);
  EXPECT_EQ(ReadFile("out.tan"), std::string("a        b") + '\0');
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: Converted to out.tan.\nkopran2: text.txt: read as VISCII\n");
  struct Case {
    const char* args;
    const char* message;
  } failures[] = {
      {"--convert text.txt TEXT.txt", "kopran2: output file cannot have the same name as text.txt\n"},
      {"--convert text.txt ./text.txt", "kopran2: output file cannot have the same name as text.txt\n"},
      {"--convert missing.txt out2.tan", "kopran2: can't open missing.txt: no such file\n"},
      {"--convert text.txt no/such/dir/out.tan", "kopran2: can't open output file no/such/dir/out.tan\n"},
      {"--convert text.txt /dev/full", "kopran2: can't write output file /dev/full: no space left\n"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.args);
    const int status = run(c.args);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile("err.txt"), c.message);
  }
  EXPECT_EQ(ReadFile("text.txt"), "a\tb\xc5");
  EXPECT_FALSE(std::filesystem::exists("out2.tan"));
  EXPECT_FALSE(std::filesystem::exists("KOPRAN.PAR"));
}

int RunConvert(const std::string& args) {
  const int status =
      std::system((std::string(KOPRAN2_BINARY) + " --convert " + args + " 2>err.txt").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TanuTest, AnOutputLinkedToATextOpenedByItsOwnBytesIsRefused) {
  // "\xe0.txt" on disk is a name that is not UTF-8: it opens by its own
  // bytes, and shows with the stray byte written out.
  WriteFile("\xe0.txt", "abc");
  ASSERT_EQ(symlink("\xe0.txt", "soft.txt"), 0);
  ASSERT_EQ(link("\xe0.txt", "hard.txt"), 0);
  for (const char* out : {"soft.txt", "hard.txt"}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(RunConvert(std::string("\xe0.txt ") + out), 1);
    EXPECT_EQ(ReadFile("err.txt"),
              "kopran2: output file cannot have the same name as \\xe0.txt\n");
    EXPECT_EQ(ReadFile("\xe0.txt"), "abc");
    // The menu's C asks again.
    MenuSettings().text_file = "\xe0.txt";
    KeyClear();
    Keys(std::string(out) + "\r\x1b");
    Convert2TANU();
    EXPECT_EQ(RowFrom(24, 1), " Output file cannot have the same name.  Re-enter:");
    EXPECT_EQ(ReadFile("\xe0.txt"), "abc");
  }
}

TEST_F(TanuTest, AFailedConversionKeepsTheFileItWouldHaveReplaced) {
  WriteFile("text.txt", std::string(100000, 'x'));
  mkdir("shared", 0755);
  struct Case {
    const char* name;
    const char* out;      // the name typed
    const char* written;  // the file that holds the output
    bool link;
  } cases[] = {
      {"a file", "old.tan", "old.tan", false},
      {"through a symbolic link", "link.tan", "shared/target.tan", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.written, "previous");
    if (c.link) {
      ASSERT_EQ(symlink("shared/target.tan", c.out), 0);
    }
    const int status = ConvertWithWritesFailing(c.out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the error line was not shown";
    EXPECT_EQ(ReadFile(c.written), "previous");
    EXPECT_EQ(std::filesystem::is_symlink(c.out), c.link);
    // And with room, the output replaces it, the link staying a link.
    Keys(std::string(c.out) + "\r");
    Convert2TANU();
    EXPECT_EQ(ReadFile(c.written).size(), 100000u + 2 * (100000 / 78));
    EXPECT_EQ(std::filesystem::is_symlink(c.out), c.link);
  }
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator("shared")) entries += (void(e), 1);
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

// A text of several megabytes: the conversion starts the writeback of what
// it has written as it goes. Writes that fail after some of that (the file
// limit at 3 MB) still keep the old file and leave no temporary file, and
// with room the whole output is there, byte for byte.
TEST_F(TanuTest, ALongConversionFailingPartWayKeepsTheOldFile) {
  const std::size_t n = 6000000;
  WriteFile("text.txt", std::string(n, 'x'));
  WriteFile("old.tan", "previous");
  const int status = ConvertWithWritesFailing("old.tan", 3 << 20);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the error line was not shown";
  EXPECT_EQ(ReadFile("old.tan"), "previous");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) entries += (void(e), 1);
  EXPECT_EQ(entries, 2) << "a temporary file was left behind";
  Keys("old.tan\r");
  Convert2TANU();
  // 77 letters, then lines of 78, each break a CR LF.
  std::string want(77, 'x');
  for (std::size_t left = n - 77; left > 0; left -= std::min<std::size_t>(left, 78))
    want += "\r\n" + std::string(std::min<std::size_t>(left, 78), 'x');
  EXPECT_TRUE(ReadFile("old.tan") == want) << "the output differs";
}

// A file size limit with its signal left as it is ends the program at the
// write that goes past the limit, as it ends any program, wherever that
// write is made: here past the first megabytes, where the copy goes on
// while its blocks are written. No core file is left (its limit is 0).
TEST_F(TanuTest, AFileSizeLimitWithItsSignalUnchangedEndsTheProgram) {
  WriteFile("text.txt", std::string(6000000, 'x'));
  WriteFile("old.tan", "previous");
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    struct rlimit limit = {3 << 20, 3 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    Keys("old.tan\r");
    Convert2TANU();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the program went on past the limit";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(ReadFile("old.tan"), "previous");
}

// Names of the command line are the file system's bytes, taken as they
// are, whatever their characters and up to a path's length: the output is
// written under the name given, and nothing under another. A name longer
// than a path may be is refused before anything is opened.
TEST_F(TanuTest, NamesFromTheCommandLineAreTakenAsTheyAre) {
  WriteFile("in.txt", "abc");
  WriteFile("x?.tanu", "previous");
  const std::string long_name(100, 'a');
  WriteFile(long_name + ".txt", "abc");
  const std::string too_long(kMaxPathLength + 1, 'b');
  struct Case {
    std::string command;  // after the program's name
    int status;
    std::string message;
    std::string written;  // the file the command writes ("" for none)
  } cases[] = {
      {"--convert in.txt 'x\xe4\xb8\xad.tanu'", 0, "kopran2: Converted to x\xe4\xb8\xad.tanu.\n",
       "x\xe4\xb8\xad.tanu"},
      {"--convert in.txt " + long_name + ".tanu", 0, "kopran2: Converted to " + long_name + ".tanu.\n",
       long_name + ".tanu"},
      {"--convert " + long_name + ".txt out.tanu", 0, "kopran2: Converted to out.tanu.\n", "out.tanu"},
      {"--print " + long_name + ".txt", 0, "kopran2: Printed 1 page to " + std::filesystem::current_path().string() +
       "/cap.prn.\n", "cap.prn"},
      {"--convert in.txt " + too_long, 1,
       "kopran2: can't use the name " + too_long + ": longer than 4095 bytes\n", ""},
      {"--print " + too_long, 1, "kopran2: can't use the name " + too_long + ": longer than 4095 bytes\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 80));
    const int status = std::system((std::string("KOPRAN2_PRINTER=file:cap.prn ") + KOPRAN2_BINARY +
                                    " " + c.command + " </dev/null >/dev/null 2>err.txt")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(ReadFile("err.txt"), c.message);
    if (!c.written.empty()) {
      EXPECT_TRUE(std::filesystem::exists(c.written));
      std::filesystem::remove(c.written);
    }
  }
  // Nothing was written under another name.
  EXPECT_EQ(ReadFile("x?.tanu"), "previous");
  EXPECT_FALSE(std::filesystem::exists(long_name.substr(0, 79)));
  EXPECT_FALSE(std::filesystem::exists("KOPRAN.PAR"));
}

TEST_F(TanuTest, AWriteProtectedOutputIsNotReplaced) {
  // The folder takes new files; the file itself may not be written. Run
  // without root's rights, which would override the file's mode.
  WriteFile("text.txt", "abc");
  WriteFile("ro.tan", "previous");
  chmod("ro.tan", 0444);
  chmod(".", 0777);
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    Keys("ro.tan\r");
    Convert2TANU();
    _exit(RowFrom(20, 15) == "C)  Convert file to TANU format (can't open output file!)" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(".", 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error line, 99: no setuid";
  EXPECT_EQ(ReadFile("ro.tan"), "previous");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) entries += (void(e), 1);
  EXPECT_EQ(entries, 2);
}

TEST_F(TanuTest, AReadErrorOfTheTextIsReportedAndKeepsTheOldOutput) {
  // /proc/self/mem opens, and its first read fails.
  WriteFile("out.tan", "previous");
  EXPECT_EQ(RunConvert("/proc/self/mem out.tan"), 1);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: can't read /proc/self/mem\n");
  EXPECT_EQ(ReadFile("out.tan"), "previous");
  MenuSettings().text_file = "/proc/self/mem";
  WriteMessages();
  Screen.bells = 0;
  Keys("out.tan\r");
  Convert2TANU();
  EXPECT_EQ(RowFrom(6, 15), "N)  File name            = /proc/self/mem (can't read)");
  EXPECT_EQ(Screen.bells, 1u);
  EXPECT_EQ(ReadFile("out.tan"), "previous");
  EXPECT_EQ(MenuSession().text.file(), nullptr);
}

}  // namespace
}  // namespace kopran::test
