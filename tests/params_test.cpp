// Start-up: KOPRAN.PAR, the command-line name, ResetFileParams; saving.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "harness.h"
#include "text/viscii.h"
#include "shell/menu.h"
#include "shell/startup.h"
#include "settings_ui/editors.h"

namespace kopran::test {
namespace {

class ParamsTest : public ProgramTest {
 protected:
  void Start(const std::string& par, const char* arg = nullptr) {
    if (!par.empty()) WriteFile("KOPRAN.PAR", par);
    char arg0[] = "kopran2";
    std::string a = arg ? arg : "";
    char* argv[] = {arg0, a.data(), nullptr};
    Initialize(arg ? 2 : 1, argv);
  }
  std::string Stored() {
    return std::to_string(MenuSettings().font) + " " + std::to_string(MenuSettings().pitch) + " " +
           std::to_string(MenuSettings().left_offset) + " " + std::to_string(MenuSettings().spacing) + " " +
           std::to_string(MenuSettings().starting_page) + " " + std::to_string(MenuSettings().ending_page) + " " +
           std::to_string(MenuSettings().first_page) + " " + std::to_string(MenuSettings().top_margin) + " " +
           std::to_string(MenuSettings().bottom_margin) + " " + std::to_string(MenuSettings().paging) + " " +
           std::to_string(MenuSettings().page_num_column) + " " + std::to_string(MenuSettings().paper) + " " + MenuSettings().text_file;
  }
  TempDir dir;
};

constexpr char kDefaults[] = "0 1 10 0 1 9999 1 3 57 0 39 0 none";

// A first run: the defaults, and the first run's layout, which KOPRAN.PAR
// keeps in a second line after the 34-byte first line that it has always
// held; the next run lays out as the first.
TEST_F(ParamsTest, NoFileNoArgumentGivesTheDefaultsAndThe34ByteLine) {
  Start("");
  EXPECT_EQ(Stored(), kDefaults);
  EXPECT_EQ(MenuSettings().font_name, "Courier");
  EXPECT_TRUE(MenuSettings().layout.wrap);
  EXPECT_EQ(MenuSettings().layout.tab_stop, 8);
  EXPECT_TRUE(MenuSettings().layout.form_feeds);
  EXPECT_FALSE(MenuSettings().layout.header);
  EXPECT_EQ(MenuSettings().layout.right, 0);
  EXPECT_EQ(Menu().stored_layout, MenuSettings().layout);
  EXPECT_TRUE(SaveEnvironment());
  const std::string par = ReadFile("KOPRAN.PAR");
  EXPECT_EQ(par, std::string(kDefaults) + "\nlong-lines=wrap tabs=8 form-feeds=page\n");
  EXPECT_EQ(par.find('\n'), 34u);
  const LayoutSettings first = MenuSettings().layout;
  ResetSettings();
  Start("");
  EXPECT_EQ(Stored(), kDefaults);
  EXPECT_EQ(MenuSettings().layout, first);
  EXPECT_FALSE(Menu().first_run);
}

// A KOPRAN.PAR of one line, as every earlier version wrote it: the layout
// that the program always had (every layout setting at its default), and
// saved again it stays one line, byte for byte.
TEST_F(ParamsTest, OneLineKeepsTheLayoutItAlwaysHad) {
  for (const char* par : {kDefaults, "3 0 12 4 2 30 1 5 30 1 50 2 story.txt"}) {
    SCOPED_TRACE(par);
    ResetSettings();
    Start(par);
    EXPECT_TRUE(MenuSettings().layout.IsDefault());
    EXPECT_TRUE(Menu().stored_layout.IsDefault());
    EXPECT_FALSE(Menu().first_run);
    ASSERT_TRUE(SaveEnvironment());
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), par);
  }
}

TEST_F(ParamsTest, FileContents) {
  struct Case {
    const char* name;
    std::string par;
    const char* stored;
    const char* font;
  } cases[] = {
      {"a full line", "3 0 12 4 2 30 1 5 30 1 50 2 story.txt",
       "3 0 12 4 2 30 1 5 30 1 50 2 story.txt", "Prestige"},
      {"one field per line, hand edited", "1\n0\n12\n4\n2\n30\n1\n5\n30\n1\n50\n2\nstory.txt\n",
       "1 0 12 4 2 30 1 5 30 1 50 2 story.txt", "Chancery"},
      {"tabs and CR LF", "2\t0\r\n11 1 1 9999 1 3 48 0 39 1\t\tfile.txt\r\n",
       "2 0 11 1 1 9999 1 3 48 0 39 1 file.txt", "Palatino"},
      {"only two fields", "2 0", "2 0 10 0 1 9999 1 3 57 0 39 0 none", "Palatino"},
      {"garbled third field", "1 0 x 4 2", "1 0 10 0 1 9999 1 3 57 0 39 0 none", "Chancery"},
      {"a number glued to letters stops the next field", "0 1 12abc 3",
       "0 1 12 0 1 9999 1 3 57 0 39 0 none", "Courier"},
      {"signs", "0 +0 +5 0 1 9999 -0 3 57 0 39 0 x", "0 0 5 0 1 9999 1 3 57 0 39 0 x",
       "Courier"},
      // What the editors allow: pages 1 to 9999, offset 0 to 95, the page
      // number column up to the paper's width (85 at Elite), lines within
      // the paper (60 at Letter, 6 lines per inch), numbering 0 or 1.
      {"numbers beyond what the editors allow are clamped",
       "0 1 32767 0 -4 32767 32767 0 32767 7 32767 0 x", "0 1 95 0 1 9999 9999 1 60 1 85 0 x",
       "Courier"},
      {"negative numbers are clamped", "0 1 -5 0 0 -1 -32768 -3 -9 -1 -2 0 x",
       "0 1 0 0 1 1 1 1 1 0 0 0 x", "Courier"},
      {"a number past 16 bits does not parse", "0 1 40000 3", "0 1 10 0 1 9999 1 3 57 0 39 0 none",
       "Courier"},
      {"huge number", "0 1 10 0 1 99999999999999999999 7", "0 1 10 0 1 9999 1 3 57 0 39 0 none",
       "Courier"},
      {"Ctrl-Z ends the file", "1 0\x1a 5 0", "1 0 10 0 1 9999 1 3 57 0 39 0 none", "Chancery"},
      {"binary bytes", std::string("\x00\xff\x01 2 3", 7), kDefaults, "Courier"},
      {"table rows out of range become defaults", "7 -1 10 9 1 9999 1 3 57 0 39 4 a.txt",
       "0 1 10 0 1 9999 1 3 57 0 39 0 a.txt", "Courier"},
      {"font row 4 gives no font name", "4 1 10 0 1 9999 1 3 57 0 39 0 a.txt",
       "4 1 10 0 1 9999 1 3 57 0 39 0 a.txt", ""},
      {"a name with spaces is the rest of its line", "0 1 10 0 1 9999 1 3 57 0 39 0 my story.txt  \nrest",
       "0 1 10 0 1 9999 1 3 57 0 39 0 my story.txt", "Courier"},
      {"twelve fields and no name", "0 1 10 0 1 9999 1 3 57 0 39 0", kDefaults, "Courier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    Start(c.par);
    EXPECT_EQ(Stored(), c.stored);
    EXPECT_EQ(MenuSettings().font_name, c.font);
  }
}

TEST_F(ParamsTest, AnOverlongNameIsCutTo79) {
  Start("0 1 10 0 1 9999 1 3 57 0 39 0 " + std::string(10000, 'n'));
  EXPECT_EQ(MenuSettings().text_file, std::string(79, 'n'));
  EXPECT_EQ(MenuSettings().page_num_column, 39);
}

TEST_F(ParamsTest, CommandLineName) {
  struct Case {
    const char* name;
    std::string par;
    const char* arg;
    const char* file;
    const char* pages;  // start, end, first
  } cases[] = {
      {"same name in another case keeps the page range", "0 1 10 0 5 20 3 3 57 0 39 0 Story.TXT",
       "story.txt", "story.txt", "5 20 3"},
      {"another name resets it", "0 1 10 0 5 20 3 3 57 0 39 0 story.txt", "other.txt", "other.txt",
       "1 9999 1"},
      {"no parameter file: compared with none", "", "NONE", "NONE", "1 9999 1"},
      {"no parameter file, another name", "", "a.txt", "a.txt", "1 9999 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    std::remove("KOPRAN.PAR");
    Start(c.par, c.arg);
    EXPECT_EQ(MenuSettings().text_file, c.file);
    EXPECT_EQ(std::to_string(MenuSettings().starting_page) + " " + std::to_string(MenuSettings().ending_page) + " " +
                  std::to_string(MenuSettings().first_page),
              c.pages);
  }
}

TEST_F(ParamsTest, ResetFileParamsRedrawsItsThreeLines) {
  MenuSettings().starting_page = 4;
  MenuSettings().ending_page = 8;
  MenuSettings().first_page = 2;
  ResetFileParams(MenuSettings());
  EXPECT_EQ(RowFrom(11, 15), "3)  Start at page        = first");
  EXPECT_EQ(RowFrom(12, 15), "4)  End after page       = last");
  EXPECT_EQ(RowFrom(13, 15), "5)  First page number    = 1");
}

TEST_F(ParamsTest, VietnameseNamesSurviveARestart) {
  // "Truyện Kiều.txt": UTF-8 on the command line and inside, VISCII in the
  // parameter file's first line, as it has always been there.
  const char utf8[] = "Truy\xe1\xbb\x87n Ki\xe1\xbb\x81u.txt";
  Start("", utf8);
  EXPECT_EQ(MenuSettings().text_file, utf8);
  ASSERT_TRUE(SaveEnvironment());
  const std::string par = ReadFile("KOPRAN.PAR");
  std::string viscii;
  ASSERT_TRUE(Utf8ToViscii(utf8, viscii));
  EXPECT_EQ(viscii.size(), std::strlen("Truyen Kieu.txt"));
  EXPECT_EQ(par.substr(0, par.find('\n')), std::string("0 1 10 0 1 9999 1 3 57 0 39 0 ") + viscii);
  ResetSettings();
  Start("");
  EXPECT_EQ(MenuSettings().text_file, utf8);
}

// The second line of key=value settings: a file of one line reads and is
// written back as before, the keys this version knows are read, and the
// ones it does not know come back as they were.
TEST_F(ParamsTest, TheSecondLineRoundTrip) {
  struct Case {
    const char* name;
    std::string par;
    const char* stored;
    const char* font;   // the font name after the start
    std::string saved;  // KOPRAN.PAR after a save at once
  } cases[] = {
      {"one line", "4 1 10 0 1 9999 1 3 57 0 39 0 story.txt", "4 1 10 0 1 9999 1 3 57 0 39 0 story.txt",
       "", "4 1 10 0 1 9999 1 3 57 0 39 0 story.txt"},
      {"the others font", "4 0 8 0 1 9999 1 3 57 0 33 0 story.txt\nother-font=NotoMono\n",
       "4 0 8 0 1 9999 1 3 57 0 33 0 story.txt", "NotoMono",
       "4 0 8 0 1 9999 1 3 57 0 33 0 story.txt\nother-font=NotoMono\n"},
      {"kept while a named font is chosen", "2 1 10 0 1 9999 1 3 57 0 39 0 a b.txt\r\nother-font=Mine\r\n",
       "2 1 10 0 1 9999 1 3 57 0 39 0 a b.txt", "Palatino",
       "2 1 10 0 1 9999 1 3 57 0 39 0 a b.txt\nother-font=Mine\n"},
      {"unknown keys are kept, in their order",
       "4 1 10 0 1 9999 1 3 57 0 39 0 x\nwrap=on other-font=My\\ Font tabs=4\\ 8 odd\n",
       "4 1 10 0 1 9999 1 3 57 0 39 0 x", "My Font",
       "4 1 10 0 1 9999 1 3 57 0 39 0 x\nother-font=My\\ Font wrap=on tabs=4\\ 8 odd\n"},
      {"a third line is not read", "0 1 10 0 1 9999 1 3 57 0 39 0 x\n\nzoom=2\nother-font=No\n",
       "0 1 10 0 1 9999 1 3 57 0 39 0 x", "Courier", "0 1 10 0 1 9999 1 3 57 0 39 0 x\nzoom=2\n"},
      // A bare key is an entry of its own: kept, unless a text-layout
      // setting is written under it.
      {"bare keys", "4 1 10 0 1 9999 1 3 57 0 39 0 x\nother-font other-font=Mine long-lines long-lines=wrap\n",
       "4 1 10 0 1 9999 1 3 57 0 39 0 x", "Mine",
       "4 1 10 0 1 9999 1 3 57 0 39 0 x\nother-font=Mine long-lines=wrap other-font\n"},
      // The compressed pitch: the first line holds Elite, the second the
      // pitch; its wider range of the left offset is read with it.
      {"the compressed pitch", "0 1 120 0 1 9999 1 3 57 0 39 0 x\npitch=16.67\n",
       "0 2 120 0 1 9999 1 3 57 0 39 0 x", "Courier", "0 1 120 0 1 9999 1 3 57 0 39 0 x\npitch=16.67\n"},
      {"120 columns at Elite are 95", "0 1 120 0 1 9999 1 3 57 0 39 0 x", "0 1 95 0 1 9999 1 3 57 0 39 0 x",
       "Courier", "0 1 95 0 1 9999 1 3 57 0 39 0 x"},
      {"a pitch the first line holds is no entry of the second", "0 0 10 0 1 9999 1 3 57 0 39 0 x\npitch=12\n",
       "0 0 10 0 1 9999 1 3 57 0 39 0 x", "Courier", "0 0 10 0 1 9999 1 3 57 0 39 0 x\npitch=12\n"},
      {"a short first line has no second", "4 1 10\nother-font=NotoMono\n",
       "4 1 10 0 1 9999 1 3 57 0 39 0 none", "", "4 1 10 0 1 9999 1 3 57 0 39 0 none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    Start(c.par);
    EXPECT_EQ(Stored(), c.stored);
    EXPECT_EQ(MenuSettings().font_name, c.font);
    ASSERT_TRUE(SaveEnvironment());
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), c.saved);
    // Read again, the saved file gives the same settings.
    ResetSettings();
    Start("");
    EXPECT_EQ(Stored(), c.stored);
    EXPECT_EQ(MenuSettings().font_name, c.font);
  }
}

// The second line is read up to 65536 bytes, and of the entries this
// version does not know at most 64, of 16384 bytes in all, are kept: those
// that fit, in their order. What is dropped is said in one line; what is
// kept is written back, and the file written reads back whole.
TEST_F(ParamsTest, TheSecondLineIsReadWithinItsBounds) {
  const std::string head = "4 1 10 0 1 9999 1 3 57 0 39 0 x";
  std::string entries65, kept64;
  for (int i = 1; i <= 65; ++i) {
    const std::string entry = "k" + std::to_string(i) + "=v";
    entries65 += entry + " ";
    if (i <= 64) kept64 += " " + entry;
  }
  const std::string known = "other-font=Mine";
  // A line of exactly 65536 bytes ending in a text-layout setting, and the
  // same one byte longer, which cuts that setting.
  const std::string padded = known + std::string(65536 - known.size() - 15, ' ') + "long-lines=wrap";
  // Entries " a" past the bound: those wholly within it are read.
  std::string many_a, kept_a;
  for (int i = 0; i < 40000; ++i) many_a += " a";
  for (int i = 0; i < 64; ++i) kept_a += " a";
  const std::size_t read_a = (65536 - known.size()) / 2;
  struct Case {
    const char* name;
    std::string second;  // KOPRAN.PAR's second line
    std::string saved;   // the second line written back
    std::string note;
  } cases[] = {
      {"64 unknown entries are kept, the 65th is not", entries65, "other-font=Mine" + kept64,
       "KOPRAN.PAR: 1 entry this version does not know is dropped, from \"k65\" on (at most 64 are "
       "kept, 16384 bytes in all)"},
      {"entries too long for the bytes kept are dropped, those that fit after them kept",
       "a=" + std::string(8000, 'a') + " b=" + std::string(8000, 'b') + " c=" + std::string(8000, 'c') + " d=1",
       "other-font=Mine a=" + std::string(8000, 'a') + " b=" + std::string(8000, 'b') + " d=1",
       "KOPRAN.PAR: 1 entry this version does not know is dropped, from \"c\" on (at most 64 are kept, "
       "16384 bytes in all)"},
      {"a dropped key is quoted short, its control characters escaped",
       entries65.substr(0, entries65.rfind("k65")) + "\x1b]0;" + std::string(40, 'K') + "=v",
       "other-font=Mine" + kept64,
       "KOPRAN.PAR: 1 entry this version does not know is dropped, from \"\\e]0;" + std::string(28, 'K') +
           "\u2026\" on (at most 64 are kept, 16384 bytes in all)"},
      {"a line of exactly the bound is read whole", padded, "other-font=Mine long-lines=wrap", ""},
      {"past the bound, the setting it cuts is dropped, not read short", padded + "x",
       "other-font=Mine",
       "KOPRAN.PAR: the second line is longer than 65536 bytes: the entries past them are dropped"},
      {"one token of 200 KB", known + " " + std::string(200000, 't'), "other-font=Mine",
       "KOPRAN.PAR: the second line is longer than 65536 bytes: the entries past them are dropped"},
      {"short entries past the bound", known + many_a, "other-font=Mine" + kept_a,
       "KOPRAN.PAR: " + std::to_string(read_a - 64) +
           " entries this version does not know are dropped, from \"a\" on (at most 64 are kept, 16384 "
           "bytes in all); the second line is longer than 65536 bytes: the entries past them are dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    const std::string second = c.second.rfind(known, 0) == 0 ? c.second : known + " " + c.second;
    Start(head + "\n" + second + "\n");
    EXPECT_EQ(MenuSettings().font_name, "Mine");
    EXPECT_EQ(ParamFileNote(), c.note);
    ASSERT_TRUE(SaveEnvironment());
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), head + "\n" + c.saved + "\n");
    ResetSettings();
    Start("");
    EXPECT_EQ(ParamFileNote(), "") << "the file written is read whole";
  }
}

// A run of the program in the current folder with one more variable in its
// environment and arguments args, its output in out.txt and err.txt: its
// exit status (-1 when a signal ended it), and the most memory it held
// resident, in KB. (That measure counts the pages of this process that the
// child held between the fork and the exec, so it is at least the
// resident size of this process.)
int RunMeasured(const std::string& env, const std::vector<std::string>& args, long* peak_kb) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    putenv(const_cast<char*>(env.c_str()));
    std::vector<char*> argv = {const_cast<char*>(KOPRAN2_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KOPRAN2_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  *peak_kb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes KOPRAN.PAR as first, a line end and a second line of count times
// piece, a megabyte at a time (this process holds no copy of it).
void WriteLongParamFile(const std::string& first, const std::string& piece, std::size_t count) {
  std::ofstream out("KOPRAN.PAR", std::ios::binary);
  out << first << '\n';
  std::string block;
  const std::size_t per_block = std::max<std::size_t>(1, (1 << 20) / piece.size());
  for (std::size_t i = 0; i < per_block; ++i) block += piece;
  for (std::size_t done = 0; done < count; done += per_block)
    out.write(block.data(), static_cast<std::streamsize>(piece.size() * std::min(per_block, count - done)));
  out << '\n';
}

// A second line of any size takes little memory in a run of --print: the
// program reads what it keeps of it, says what it dropped, and prints.
TEST_F(ParamsTest, AHugeSecondLineTakesLittleMemoryInABatchRun) {
  struct Case {
    const char* name;
    std::string piece;
    std::size_t count;
  } cases[] = {
      {"100 MB of two-byte entries", "a ", 50'000'000},
      {"one token of 200 MB", "t", 200'000'000},
  };
  WriteFile("text.txt", "text\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = "0 1 10 0 1 9999 1 3 57 0 39 0 text.txt";
    WriteLongParamFile(first, c.piece, c.count);
    long peak_kb = 0;
    EXPECT_EQ(RunMeasured("KOPRAN2_PRINTER=file:out.prn", {"--print", "text.txt"}, &peak_kb), 0)
        << ReadFile("err.txt");
    EXPECT_LT(peak_kb, 64 * 1024) << "KB resident at the most";
    const std::string err = ReadFile("err.txt");
    EXPECT_NE(err.find("kopran2: KOPRAN.PAR: "), std::string::npos) << err;
    EXPECT_NE(err.find("the second line is longer than 65536 bytes"), std::string::npos) << err;
    EXPECT_NE(err.find("kopran2: Printed 1 page to "), std::string::npos) << err;
    EXPECT_NE(ReadFile("out.prn").find("text"), std::string::npos);
    // The batch modes leave KOPRAN.PAR as it is.
    EXPECT_EQ(std::filesystem::file_size("KOPRAN.PAR"), first.size() + 1 + c.piece.size() * c.count + 1);
  }
  std::remove("KOPRAN.PAR");
}

// The menu shows what the start dropped on its prompt line, until the first
// key, and saves what it kept.
TEST_F(ParamsTest, TheMenuSaysWhatItDroppedOfTheSecondLine) {
  std::string second = "other-font=Mine";
  for (int i = 1; i <= 66; ++i) second += " k" + std::to_string(i) + "=\x1b" "v";
  Start("4 1 10 0 1 9999 1 3 57 0 39 0 x\n" + second + "\n");
  WriteMessages();
  Keys("Q");
  ServiceCommands();
  EXPECT_EQ(RowFrom(24, 1) + RowFrom(25, 1),
            " KOPRAN.PAR: 2 entries this version does not know are dropped, from \"k65\" on (at most 64"
            " are kept, 16384 bytes in all)");
  ASSERT_TRUE(SaveEnvironment());
  const std::string saved = ReadFile("KOPRAN.PAR");
  EXPECT_EQ(saved, "4 1 10 0 1 9999 1 3 57 0 39 0 x\n" + second.substr(0, second.find(" k65=")) + "\n");
}

// A font typed in the font editor's "others" is the font of the next run,
// of the menu and of --print.
TEST_F(ParamsTest, TheOthersFontIsKeptBetweenRuns) {
  Start("");
  WriteFile("NotoMono.kpf", std::string(51200, '\x33'));
  WriteFile("text.txt", "text\n");
  Keys("O" "NotoMono\r");
  SelectFontName(MenuSettings());
  EXPECT_EQ(MenuSettings().font, 4);
  ASSERT_TRUE(SaveEnvironment());
  ResetSettings();
  Start("");
  EXPECT_EQ(MenuSettings().font_name, "NotoMono");
  WriteMessages();
  EXPECT_EQ(RowFrom(7, 15), "F)  Font name            = NotoMono");
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:out.prn", "--print text.txt"), 0) << ReadFile("err.txt");
  EXPECT_EQ(ReadFile("err.txt").rfind("kopran2: Printed 1 page to ", 0), 0u) << ReadFile("err.txt");
}

// The program ending in the middle of a name's entry (a signal) saves the
// settings as the menu last accepted them: neither a half-typed file name
// nor a half-typed "others" font.
TEST_F(ParamsTest, AHalfTypedNameIsNeverSaved) {
  const std::string par = "4 1 10 0 1 9999 1 3 57 0 39 0 story.txt\nother-font=Mine\n";
  for (void (*editor)(JobSettings&) : {&SelectFontName, &EnterFileName}) {
    ResetSettings();
    Start(par);
    KeepAcceptedSettings();
    Keys(editor == &SelectFontName ? "\rab" : "ab");  // Enter on "others", then a name
    EXPECT_THROW(editor(MenuSettings()), KeysExhausted);
    RestoreAcceptedSettings();
    ASSERT_TRUE(SaveEnvironment());
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), par);
  }
}

TEST_F(ParamsTest, SaveWritesTheNameWholeAndKeepsTheOldFileOnFailure) {
  MenuSettings().text_file = "a name with spaces.txt";
  ASSERT_TRUE(SaveEnvironment());
  EXPECT_EQ(ReadFile("KOPRAN.PAR"), "0 1 10 0 1 9999 1 3 57 0 39 0 a name with spaces.txt");
  // A folder named KOPRAN.PAR cannot be replaced: the save fails, the
  // folder stays and no temporary file is left behind.
  std::remove("KOPRAN.PAR");
  mkdir("KOPRAN.PAR", 0755);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SaveEnvironment());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\r\nProblem:  Cannot save environment.");
  EXPECT_TRUE(std::filesystem::is_directory("KOPRAN.PAR"));
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) entries += (void(e), 1);
  EXPECT_EQ(entries, 1);
}

TEST_F(ParamsTest, ReadOnlyFolderKeepsThePreviousSettings) {
  WriteFile("KOPRAN.PAR", kDefaults);
  chmod("KOPRAN.PAR", 0444);  // nor the file itself
  MenuSettings().left_offset = 20;
  // The save runs in a child that cannot write the folder: as root it gives
  // up root for an unprivileged user, otherwise the folder is made read-only.
  chmod(".", geteuid() == 0 ? 0755 : 0555);
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    freopen("/dev/null", "w", stderr);
    _exit(SaveEnvironment() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(".", 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save should have failed";
  EXPECT_EQ(ReadFile("KOPRAN.PAR"), kDefaults);
}

// Runs fn in a child, as the unprivileged user nobody when the test runs as
// root, and returns its exit status (-1 when it did not exit, 98 when killed
// by the alarm that keeps a hang from stopping the tests).
int InChild(const std::function<int()>& fn, bool unprivileged) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);
    if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    _exit(fn());
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return 98;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ParamsTest, AParameterFileThatIsNoRegularFileCountsAsMissing) {
  // A FIFO would keep the start waiting for a writer that never comes.
  ASSERT_EQ(mkfifo("KOPRAN.PAR", 0644), 0);
  const int status = InChild(
      [this] {
        Start("");
        return Stored() == kDefaults ? 0 : 1;
      },
      false);
  EXPECT_EQ(status, 0) << "1: not the defaults, 98: the start hung";
  // A folder is not read either.
  std::remove("KOPRAN.PAR");
  mkdir("KOPRAN.PAR", 0755);
  Start("");
  EXPECT_EQ(Stored(), kDefaults);
}

TEST_F(ParamsTest, ASymbolicLinkIsSavedThroughAndStays) {
  mkdir("shared", 0755);
  WriteFile("shared/settings", kDefaults);
  ASSERT_EQ(symlink("shared/settings", "KOPRAN.PAR"), 0);
  Start("");
  MenuSettings().left_offset = 20;
  ASSERT_TRUE(SaveEnvironment());
  EXPECT_TRUE(std::filesystem::is_symlink("KOPRAN.PAR"));
  EXPECT_EQ(ReadFile("shared/settings"), "0 1 20 0 1 9999 1 3 57 0 39 0 none");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator("shared")) entries += (void(e), 1);
  EXPECT_EQ(entries, 1) << "no temporary file is left beside the target";
  // A link to a file that is not there yet creates it.
  std::remove("KOPRAN.PAR");
  ASSERT_EQ(symlink("shared/new", "KOPRAN.PAR"), 0);
  ASSERT_TRUE(SaveEnvironment());
  EXPECT_TRUE(std::filesystem::is_symlink("KOPRAN.PAR"));
  EXPECT_EQ(ReadFile("shared/new"), "0 1 20 0 1 9999 1 3 57 0 39 0 none");
}

TEST_F(ParamsTest, AWritableFileInAFolderThatIsNotIsSavedInPlace) {
  WriteFile("KOPRAN.PAR", kDefaults);
  chmod("KOPRAN.PAR", 0666);
  chmod(".", geteuid() == 0 ? 0755 : 0555);
  const int status = InChild(
      [] {
        freopen("/dev/null", "w", stderr);
        MenuSettings().left_offset = 20;
        return SaveEnvironment() ? 0 : 1;
      },
      true);
  chmod(".", 0755);
  EXPECT_EQ(status, 0) << "the save failed";
  EXPECT_EQ(ReadFile("KOPRAN.PAR"), "0 1 20 0 1 9999 1 3 57 0 39 0 none");
}

TEST_F(ParamsTest, StaleTemporaryFilesOfASaveAreRemoved) {
  // Left by saves that were killed before they wrote, and after...
  WriteFile("KOPRAN.PAR.a1B2c3", "");
  WriteFile("KOPRAN.PAR.x7Y8z9", "0 1 10 0 1 9999 1 3 57 0 39 0 no");
  // ...a copy of the user's own under another name, one that a running
  // save holds, and files of other names.
  WriteFile("KOPRAN.PAR.bak", "0 1 10 0 1 9999 1 3 57 0 39 0 no");
  WriteFile("KOPRAN.PAR.q7R8s9", "");
  const int held = open("KOPRAN.PAR.q7R8s9", O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  WriteFile("KOPRAN.PAR.old", "");
  WriteFile("KOPRAN.PAR.a1B2c3d", "");
  ASSERT_TRUE(SaveEnvironment());
  close(held);
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"KOPRAN.PAR", "KOPRAN.PAR.bak", "KOPRAN.PAR.q7R8s9",
                                          "KOPRAN.PAR.old", "KOPRAN.PAR.a1B2c3d"}));
  EXPECT_EQ(ReadFile("KOPRAN.PAR.bak"), "0 1 10 0 1 9999 1 3 57 0 39 0 no");
}

}  // namespace
}  // namespace kopran::test
