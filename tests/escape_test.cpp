// Control characters shown escaped in messages: EscapeControls on its own,
// and the program's lines on standard error for names and values of the
// command line and the environment that hold terminal commands.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "text/escape.h"
#include "text/viscii.h"

namespace kopran::test {
namespace {

using namespace std::string_literals;

// True when a terminal shows text as it is: well-formed UTF-8 with no C0
// control, no DEL and no C1 control, the line feeds at allowed included when
// lines is true.
bool OnlyShows(const std::string& text, bool lines = false) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const int len = DecodeUtf8(s + i, text.size() - i, &c);
    if (len <= 0) return false;
    if ((c < 0x20 && !(lines && c == '\n')) || (c >= 0x7F && c <= 0x9F)) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

const struct {
  std::string text, shown;
} kEscapes[] = {
    {"", ""},
    {"can't open a.txt: no such file", "can't open a.txt: no such file"},
    // Vietnamese, a no-break space, a copyright sign and a character beyond
    // the first plane stay as they are.
    {"Tiếng Việt là ngôn ngữ.txt", "Tiếng Việt là ngôn ngữ.txt"},
    {"\xc2\xa0\xc2\xa9 \xf0\x9f\x98\x80", "\xc2\xa0\xc2\xa9 \xf0\x9f\x98\x80"},
    {"\x1b]0;PWNED\a\x1b[31mred.txt", "\\e]0;PWNED\\a\\e[31mred.txt"},
    {"cpi=1x\nATTR: printer-info=PWNED\r\n\t", "cpi=1x\\nATTR: printer-info=PWNED\\r\\n\\t"},
    {"\x01\x08\x0b\x0c\x1f\x7f", "\\x01\\x08\\x0b\\x0c\\x1f\\x7f"},
    {"a\0b"s, "a\\x00b"},
    // C1 controls written in UTF-8.
    {"\xc2\x9b" "31m", "\\u009b31m"},
    {"\xc2\x80\xc2\x85\xc2\x9f", "\\u0080\\u0085\\u009f"},
    // Bytes that are not UTF-8: alone, overlong, a surrogate, above
    // U+10FFFF, and a sequence that the end or the next byte cuts.
    {"\x9b" "31m", "\\x9b31m"},
    {"\xff\xfe", "\\xff\\xfe"},
    {"\xc0\xaf", "\\xc0\\xaf"},
    {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"Vi\xe1\xbb", "Vi\\xe1\\xbb"},
    {"\xe1\xbbz\xe1\xbb\x87", "\\xe1\\xbbzệ"},
    // A C1 control cut in two is two bytes that are not UTF-8.
    {"\xc2" "\x1b" "\x9b", "\\xc2\\e\\x9b"},
    // A backslash is no control: it stays.
    {"C:\\new\\e.txt", "C:\\new\\e.txt"},
};

TEST(EscapeControls, ShowsControlsAsEscapesAndLeavesTheRest) {
  for (const auto& c : kEscapes) {
    SCOPED_TRACE(c.shown);
    const std::string shown = EscapeControls(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(OnlyShows(shown));
    // Escaped once is escaped for good.
    EXPECT_EQ(EscapeControls(shown), shown);
  }
}

// Every string of one or two bytes, and every byte between two letters:
// what comes out only shows, and a string that only shows comes out as it
// went in.
TEST(EscapeControls, NoStringOfBytesKeepsAControl) {
  for (int a = 0; a < 256; ++a) {
    for (int b = -1; b < 256; ++b) {
      std::string text(1, static_cast<char>(a));
      if (b >= 0) text += static_cast<char>(b);
      const std::string shown = EscapeControls(text);
      ASSERT_TRUE(OnlyShows(shown)) << a << " " << b << ": " << shown;
      if (OnlyShows(text)) ASSERT_EQ(shown, text) << a << " " << b;
      else ASSERT_NE(shown, text) << a << " " << b;
    }
    const std::string shown = EscapeControls("x" + std::string(1, static_cast<char>(a)) + "y");
    ASSERT_TRUE(OnlyShows(shown)) << a;
    ASSERT_EQ(shown.front(), 'x');
    ASSERT_EQ(shown.back(), 'y');
  }
}

// The escapes are the shell's: bash's $'...' reads each shown text back as
// the bytes it came from (a text without NUL, backslash or quote, which
// $'...' would end or read otherwise).
TEST(EscapeControls, TheShellReadsTheEscapesBack) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  TempDir dir;
  int checked = 0;
  for (const auto& c : kEscapes) {
    if (c.text.find_first_of("\\'"s + '\0') != std::string::npos) continue;
    SCOPED_TRACE(c.shown);
    const std::string command = "LC_ALL=C.UTF-8 /bin/bash -c \"printf %s \\$'" + c.shown + "'\" >back.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile("back.txt"), c.text);
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

// A file name, an --encoding value, a layout flag's value, an option, the
// printer's name and a character that VISCII lacks reach standard error
// escaped, each in its one line; Vietnamese names stay as they are.
TEST(ProgramMessages, NamesAndValuesAreShownEscaped) {
  TempDir dir;
  // ASCII, which reads as VISCII as it stands: no line of how it was read.
  WriteFile("Tiếng Việt.txt", "Xin chao\n");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string err;  // all of standard error, or its first line when the usage follows
  } cases[] = {
      {{"--print", "\x1b]0;PWNED\a\x1b[31mred.txt"}, {}, 1,
       "kopran2: can't open \\e]0;PWNED\\a\\e[31mred.txt: no such file\n"},
      {{"--print", "\xc2\x9b" "31mx.txt"}, {}, 1,
       "kopran2: can't open \\u009b31mx.txt: no such file\n"},
      // A name of the command line that is not UTF-8 is the file's own
      // bytes: the stray one written out.
      {{"--convert", "Tiếng Việt.txt", "\x1b[2Jout\x9b.tanu"}, {}, 0,
       "kopran2: Converted to \\e[2Jout\\x9b.tanu.\n"},
      {{"--encoding", "x\x1b[31m\n", "--print", "Tiếng Việt.txt"}, {}, 2,
       "kopran2: --encoding x\\e[31m\\n: unknown encoding (not auto, viscii, utf-8 or a name the "
       "system's iconv knows)\n"},
      {{"--tabs", "\x1b[2J"}, {}, 1, ""},
      {{"-\x1b[2J"}, {}, 2, "kopran2: unknown option -\\e[2J\n"},
      {{"--print", "Tiếng Việt.txt"}, {"KOPRAN2_PRINTER=file:cap\x1b[31m.prn"}, 0,
       "kopran2: Printed 1 page to " + dir.path() + "/cap\\e[31m.prn.\n"},
      {{"--print", "Việt Nam.txt"}, {}, 1, "kopran2: can't open Việt Nam.txt: no such file\n"},
      {{"--convert", "Tiếng Việt.txt", "Việt.tanu"}, {}, 0, "kopran2: Converted to Việt.tanu.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(EscapeControls(c.args.back()));
    std::string err;
    EXPECT_EQ(RunProgramExactly(c.args, c.env, &err), c.status) << err;
    EXPECT_TRUE(OnlyShows(err, true)) << err;
    if (c.status == 2) err = err.substr(0, err.find('\n') + 1);
    if (c.err.empty()) {
      // One line, whatever its words.
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
      EXPECT_EQ(err.rfind("kopran2: ", 0), 0u) << err;
      EXPECT_NE(err.find("\\e[2J"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, c.err);
    }
  }
}

}  // namespace
}  // namespace kopran::test
