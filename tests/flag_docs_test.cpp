// Every flag of the command line is told of in the three places a user
// looks: kopran2 --help, the manual page and the README.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "job/setting_rows.h"
#include "shell/layout_flags.h"
#include "shell_support.h"

namespace kopran::test {
namespace {

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(KOPRAN2_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The manual page's text as it reads: "\-" a hyphen, no font changes
// ("\fB", "\fI", "\fR", "\fP").
std::string ManualText() {
  std::string troff = SourceFile("docs/kopran2.1"), text;
  for (std::size_t i = 0; i < troff.size(); ++i) {
    if (troff[i] == '\\' && i + 1 < troff.size()) {
      if (troff[i + 1] == '-') {
        text += '-';
        ++i;
        continue;
      }
      if (troff[i + 1] == 'f' && i + 2 < troff.size()) {
        i += 2;
        continue;
      }
    }
    text += troff[i];
  }
  return text;
}

// flag ("--wrap") stands in text as itself, not as the head of a longer
// flag ("--wrapped") nor the tail of one ("--no-wrap" holds "-wrap", not
// "--wrap").
bool Mentions(const std::string& text, const std::string& flag) {
  for (std::size_t at = text.find(flag); at != std::string::npos; at = text.find(flag, at + 1)) {
    const std::size_t end = at + flag.size();
    const bool longer = end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-');
    const bool inside = at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '-');
    if (!longer && !inside) return true;
  }
  return false;
}

// The flags: each row's with one, the --no- forms that getopt_long is
// given for them, and the front end's own.
std::vector<std::string> AllFlags() {
  std::vector<std::string> flags;
  for (const auto rows : {SettingRows(), LayoutRows()})
    for (const SettingRow* row : rows)
      if (row->flag) flags.push_back(row->flag);
  for (const option& o : SettingOptions()) flags.push_back(std::string("--") + o.name);
  for (const char* own : {"--print", "--convert", "--encoding", "--help", "--version", "--printer", "--copies",
                          "--duplex"})
    flags.push_back(own);
  return flags;
}

TEST(FlagDocsTest, EveryFlagIsInTheHelpTheManualAndTheReadme) {
  int rc = -1;
  const std::string help = Shell(std::string(KOPRAN2_BINARY) + " --help", &rc);
  ASSERT_EQ(rc, 0);
  const std::string manual = ManualText(), readme = SourceFile("README.md");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(readme.empty());
  const std::vector<std::string> flags = AllFlags();
  // The rows that have flags are all there: the page's, the layout's and
  // their --no- forms.
  for (const char* some : {"--font", "--pages", "--wrap", "--no-wrap", "--no-page-numbers"})
    EXPECT_NE(std::find(flags.begin(), flags.end(), some), flags.end()) << some;
  for (const std::string& flag : flags) {
    EXPECT_TRUE(Mentions(help, flag)) << flag << " is not in kopran2 --help";
    EXPECT_TRUE(Mentions(manual, flag)) << flag << " is not in docs/kopran2.1";
    EXPECT_TRUE(Mentions(readme, flag)) << flag << " is not in README.md";
  }
}

// The manual's synopsis names every flag too, not only its options.
TEST(FlagDocsTest, TheSynopsisHasEveryFlag) {
  const std::string manual = ManualText();
  const std::size_t from = manual.find(".SH SYNOPSIS"), to = manual.find(".SH DESCRIPTION");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string synopsis = manual.substr(from, to - from);
  for (const std::string& flag : AllFlags()) EXPECT_TRUE(Mentions(synopsis, flag)) << flag;
}

// The pages the build makes are dated on their .TH line (the source's
// commit, or SOURCE_DATE_EPOCH), and tell every exit status, as --help does.
TEST(FlagDocsTest, TheBuiltPagesAreDatedAndTellEveryExitStatus) {
  for (const char* page : {"/docs/kopran2.1", "/docs/kopran2-filter.8"}) {
    SCOPED_TRACE(page);
    std::ifstream in(std::string(KOPRAN2_BUILD_DIR) + page);
    std::string th;
    std::getline(in, th);
    const std::size_t q = th.find('"');
    ASSERT_NE(q, std::string::npos) << th;
    const std::string date = th.substr(q + 1, 10);
    EXPECT_EQ(date.size(), 10u);
    for (std::size_t i = 0; i < date.size(); ++i)
      EXPECT_TRUE(i == 4 || i == 7 ? date[i] == '-' : std::isdigit(static_cast<unsigned char>(date[i]))) << th;
    EXPECT_EQ(th.find('@'), std::string::npos) << th;
  }
  const std::string manual = ManualText();
  const std::size_t exit = manual.find(".SH EXIT STATUS");
  ASSERT_NE(exit, std::string::npos);
  const std::string statuses = manual.substr(exit, manual.find(".SH", exit + 1) - exit);
  for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n", "128+"})
    EXPECT_NE(statuses.find(status), std::string::npos) << status;
  const std::string help = Shell(std::string(KOPRAN2_BINARY) + " --help");
  EXPECT_NE(help.find("Exit status: 0 "), std::string::npos);
  EXPECT_NE(help.find("128 + N"), std::string::npos);
}

// The word test itself: a flag inside a longer one is not a mention.
TEST(FlagDocsTest, AFlagInsideALongerOneIsNoMention) {
  struct Case {
    const char* text;
    const char* flag;
    bool mentioned;
  } cases[] = {
      {"use --wrap here", "--wrap", true},       {"(--wrap)", "--wrap", true},
      {"`--wrap`,", "--wrap", true},             {"--no-wrap only", "--wrap", false},
      {"--pages-x", "--pages", false},           {"--page-numbers[=COLUMN]", "--page-numbers", true},
      {"--tabs=4", "--tabs", true},              {"--no-page-numbers", "--page-numbers", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Mentions(c.text, c.flag), c.mentioned) << c.text << " " << c.flag;
}

}  // namespace
}  // namespace kopran::test
