// Text files and font files that are damaged, missing, unreadable or odd:
// the job reports it on the menu line of the file, nothing crashes, and the
// next command works.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>

#include "fault_support.h"
#include "output/printjob.h"
#include "shell/jobs.h"
#include "text_support.h"

namespace kopran::test {
namespace {

constexpr char kCantFind[] = " (can't find)";
constexpr char kCantOpen[] = " (can't open)";

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

class FaultFilesTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    MenuSettings().text_file = "text.txt";
    WriteFile("text.txt", "one line\n");
    // A font of the user's own, so that no installed font can stand in.
    MenuSettings().font = 4;
    MenuSettings().font_name = "Faulty";
  }
  // A good font under the name, then P again: the job prints in full.
  void PrintsAfterwards() {
    WriteFile("Faulty.kpf", std::string(51200, '\x11'));
    MenuSession().font.loaded = 0;
    MenuSession().font.downloaded = 0;
    printed.clear();
    Run("P ", {"Q"});
    EXPECT_EQ(printed.compare(0, 2, "\033E"), 0) << "no download";
    EXPECT_EQ(printed.substr(60162, 5), "\033&l8C");
    EXPECT_EQ(printed.back(), '\f');
  }
};

TEST_F(FaultFilesTest, FontFilesThatCannotBeUsedAreNotFound) {
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"missing", [] {}},
      {"a folder", [] { mkdir("Faulty.kpf", 0755); }},
      {"a dangling link", [] { symlink("nowhere.kpf", "Faulty.kpf"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("Faulty.kpf");
    c.make();
    MenuSession().font.loaded = 0;
    MenuSession().font.downloaded = 0;
    printed.clear();
    Screen.bells = 0;
    Run("P ", {"Q"});
    EXPECT_EQ(printed, "") << "nothing goes to the printer";
    EXPECT_EQ(Screen.bells, 1u);
    EXPECT_NE(Row(7).find(std::string("Faulty") + kCantFind), std::string::npos) << Row(7);
    EXPECT_EQ(MenuSession().font.loaded, 0);
    EXPECT_EQ(MenuSession().text.file(), nullptr) << "the text file is closed";
    std::filesystem::remove_all("Faulty.kpf");
    PrintsAfterwards();
  }
}

TEST_F(FaultFilesTest, AnUnreadableFontFileIsNotFound) {
  WriteFile("Faulty.kpf", std::string(51200, '\x22'));
  chmod("Faulty.kpf", 0);
  const int status = RunUnprivileged([this] {
    printed.clear();
    Run("P ", {"Q"});
    const bool told = Row(7).find(std::string("Faulty") + kCantFind) != std::string::npos;
    return (printed.empty() ? 0 : 1) + (told ? 0 : 2) + (MenuSession().text.file() == nullptr ? 0 : 4);
  });
  EXPECT_EQ(status, 0) << "1: printed, 2: no message, 4: text file left open, 99: no setuid";
  std::remove("Faulty.kpf");
  PrintsAfterwards();
}

TEST_F(FaultFilesTest, EmptyAndShortFontsAreDamaged) {
  // Less than 256 glyphs would print blank pages: refused, and nothing
  // reaches the printer.
  for (std::size_t size : {0u, 1u, 199u, 200u, 51199u}) {
    SCOPED_TRACE(size);
    WriteFile("Faulty.kpf", std::string(size, '\x7f'));
    MenuSession().font.loaded = 0;
    MenuSession().font.downloaded = 0;
    printed.clear();
    Screen.bells = 0;
    Run("P ", {"Q"});
    EXPECT_EQ(printed, "");
    EXPECT_EQ(Screen.bells, 1u);
    EXPECT_NE(Row(7).find("Faulty (damaged)"), std::string::npos) << Row(7);
    EXPECT_EQ(Row(7).find(kCantFind), std::string::npos);
    EXPECT_EQ(MenuSession().font.loaded, 0);
    EXPECT_EQ(MenuSession().text.file(), nullptr) << "the text file is closed";
  }
  PrintsAfterwards();
  // A whole font, and one with bytes past the font, print every glyph.
  for (std::size_t size : {51200u, 51300u}) {
    SCOPED_TRACE(size);
    WriteFile("Faulty.kpf", std::string(size, '\x7f'));
    MenuSession().font.loaded = 0;
    MenuSession().font.downloaded = 0;
    printed.clear();
    WriteMessages();
    Run("P ", {"Q"});
    ASSERT_GE(printed.size(), 60162u);
    std::string glyphs;
    for (std::size_t at = printed.find("\033(s216W"); at < 60162;
         at = printed.find("\033(s216W", at + 1))
      glyphs += printed.substr(at + 7 + 16, 200);
    EXPECT_EQ(glyphs, std::string(51200, '\x7f'));
    EXPECT_EQ(printed.back(), '\f');
    EXPECT_EQ(Row(7).find("(damaged)"), std::string::npos);
  }
}

TEST_F(FaultFilesTest, TextFilesThatCannotBeOpened) {
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a folder", [] { mkdir("text.txt", 0755); }},
      {"missing", [] {}},
      {"a dangling link", [] { symlink("nowhere.txt", "text.txt"); }},
  };
  WriteFile("Faulty.kpf", std::string(51200, '\x11'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("text.txt");
    c.make();
    printed.clear();
    Screen.bells = 0;
    Run("P ", {"Q"});
    EXPECT_EQ(printed, "");
    EXPECT_EQ(Screen.bells, 1u);
    EXPECT_EQ(RowFrom(6, 15), std::string("N)  File name            = text.txt") + kCantOpen);
    EXPECT_EQ(MenuSession().text.file(), nullptr);
    // The conversion reports the same and writes nothing.
    Run("Cout.tan\rQ");
    EXPECT_FALSE(std::filesystem::exists("out.tan"));
    std::filesystem::remove_all("text.txt");
    WriteFile("text.txt", "back again\n");
    PrintsAfterwards();
  }
}

TEST_F(FaultFilesTest, AnUnreadableTextFileCannotBeOpened) {
  WriteFile("Faulty.kpf", std::string(51200, '\x11'));
  chmod("text.txt", 0);
  const int status = RunUnprivileged([this] {
    printed.clear();
    Run("P ", {"Q"});
    const bool told = RowFrom(6, 15).find(kCantOpen) != std::string::npos;
    return (printed.empty() ? 0 : 1) + (told ? 0 : 2);
  });
  EXPECT_EQ(status, 0) << "1: printed, 2: no message, 99: no setuid";
  chmod("text.txt", 0644);
  PrintsAfterwards();
}

TEST_F(FaultFilesTest, AReadErrorOfTheTextIsReportedNotTakenForItsEnd) {
  // /proc/self/mem opens, and its first read fails.
  WriteFile("Faulty.kpf", std::string(51200, '\x11'));
  MenuSettings().text_file = "/proc/self/mem";
  WriteMessages();
  Screen.bells = 0;
  Run("P ", {"Q"});
  EXPECT_EQ(RowFrom(6, 15), std::string("N)  File name            = /proc/self/mem (can't read)"));
  EXPECT_EQ(Screen.bells, 1u);
  EXPECT_EQ(MenuSession().text.file(), nullptr);
  MenuSettings().text_file = "text.txt";
  PrintsAfterwards();
}

// The keyboard of a run whose memory runs out when the job looks for a
// key at its second page end (an allocation on the job's thread failing).
class KeysOutOfMemory : public ScriptDriver {
 public:
  void FillKeys(bool block) override {
    if (!block && armed && --polls == 0) {
      armed = false;
      throw std::bad_alloc();
    }
    ScriptDriver::FillKeys(block);
  }
  bool armed = false;
  int polls = 0;
};

// A job that runs out of memory says so on the file's line, not that the
// file could not be read; the pages before went out whole.
TEST_F(FaultFilesTest, MemoryThatRunsOutIsToldOnTheFilesLine) {
  WriteFile("Faulty.kpf", std::string(51200, '\x11'));
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  WriteFile("text.txt", text);
  KeysOutOfMemory keys;
  SetConsoleDriver(&keys);
  MenuSession().font.downloaded = 1;  // no download: the polls are the page ends'
  Keys("P ");
  keys.later.push_back("Q");
  keys.armed = true;
  keys.polls = 2;
  Screen.bells = 0;
  printed.clear();
  ServiceCommands();
  SetConsoleDriver(&driver);
  EXPECT_FALSE(keys.armed);
  EXPECT_EQ(RowFrom(6, 15), "N)  File name            = text.txt (out of memory)");
  EXPECT_EQ(Screen.bells, 1u);
  EXPECT_EQ(Count(printed, "\f"), 2u);
  EXPECT_EQ(printed.back(), '\f');
  EXPECT_EQ(MenuSession().text.file(), nullptr);
  PrintsAfterwards();
}

TEST_F(FaultFilesTest, TextFileDeletedBetweenTheChoiceAndThePrint) {
  WriteFile("Faulty.kpf", std::string(51200, '\x11'));
  WriteFile("chosen.txt", "chosen\n");
  Run("Nchosen.txt\rQ");
  ASSERT_EQ(MenuSettings().text_file, "chosen.txt");
  std::remove("chosen.txt");
  printed.clear();
  Run("P ", {"Q"});
  EXPECT_EQ(printed, "");
  EXPECT_EQ(RowFrom(6, 15), std::string("N)  File name            = chosen.txt") + kCantOpen);
  // Put back, it prints, and the settings were never touched.
  WriteFile("chosen.txt", "chosen\n");
  printed.clear();
  Run("P ", {"Q"});
  EXPECT_NE(printed.find("chosen"), std::string::npos);
  EXPECT_EQ(printed.back(), '\f');
}

TEST_F(FaultFilesTest, BinaryTextPrintsEveryByteAsAPrintableCode) {
  // Named as VISCII, as --encoding names it: unnamed, it is refused.
  NamedEncoding viscii("viscii");
  ASSERT_TRUE(viscii.named());
  WriteFile("Faulty.kpf", std::string(51200, '\x11'));
  std::string binary;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  WriteFile("text.txt", binary);
  printed.clear();
  Run("P ", {"Q"});
  ASSERT_GT(printed.size(), 60162u);
  const std::string job = printed.substr(60162);
  // The two set-up commands are the only escape sequences of the job.
  EXPECT_EQ(Count(job, "\033"), 2u);
  for (unsigned char b : job.substr(job.find('P') + 1)) {
    const bool control = b == '\r' || b == '\n' || b == '\f' || b == 0x0E || b == 0x0F;
    EXPECT_TRUE(control || (b >= 32 && b < 128) || b >= 160) << int(b);
  }
  EXPECT_EQ(printed.back(), '\f');
  EXPECT_EQ(MenuSession().text.file(), nullptr);
}

// A file that is no text is refused on its line, as one that cannot be
// opened is; named as VISCII it prints.
TEST_F(FaultFilesTest, AFileThatIsNoTextIsRefusedOnItsLine) {
  WriteFile("Faulty.kpf", std::string(51200, '\x11'));
  std::string binary;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  WriteFile("text.txt", binary);
  printed.clear();
  Screen.bells = 0;
  Run("P ", {"Q"});
  EXPECT_EQ(printed, "");
  EXPECT_EQ(Screen.bells, 1u);
  EXPECT_EQ(RowFrom(6, 15), "N)  File name            = text.txt (not text)");
  EXPECT_EQ(MenuSession().text.file(), nullptr);
  Run("Cout.tan\rQ");
  EXPECT_FALSE(std::filesystem::exists("out.tan"));
  EXPECT_EQ(MenuSession().text.file(), nullptr);
  NamedEncoding viscii("viscii");
  ASSERT_TRUE(viscii.named());
  printed.clear();
  Run("P ", {"Q"});
  EXPECT_GT(printed.size(), binary.size());
  EXPECT_EQ(printed.back(), '\f');
}

TEST_F(FaultFilesTest, AVeryLargeTextFilePrintsToTheEnd) {
  // 64 MiB of one long line without line feeds, then a last short line,
  // printed to a device that takes everything. The line is of NUL bytes,
  // so the file is named VISCII to be taken as text.
  NamedEncoding viscii("viscii");
  ASSERT_TRUE(viscii.named());
  WriteFile("Faulty.kpf", std::string(51200, '\x11'));
  {
    std::FILE* f = std::fopen("text.txt", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), 64 << 20), 0);
    std::fseek(f, 0, SEEK_END);
    std::fputs("\nthe end\n", f);
    std::fclose(f);
  }
  MenuJobsTo(nullptr);
  setenv("KOPRAN2_PRINTER", "file:/dev/null", 1);
  Run("P ", {"Q"});
  unsetenv("KOPRAN2_PRINTER");
  EXPECT_EQ(Row(21).find("not ready"), std::string::npos) << Row(21);
  EXPECT_EQ(MenuSession().text.file(), nullptr);
  EXPECT_EQ(MenuSession().font.downloaded, 1);
  // And the next job, to a capture, is whole.
  MenuJobsTo(&printed);
  WriteFile("text.txt", "small\n");
  printed.clear();
  Run("P ", {"Q"});
  EXPECT_NE(printed.find("small"), std::string::npos);
}

}  // namespace
}  // namespace kopran::test
