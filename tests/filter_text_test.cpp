// The filter as a function: FilterText run in the tests' own process on a
// real text and the real models, its messages captured and its cancel check
// the test's own. A job prints as `kopran2 --print` prints it; a cancelled
// one stops at a page end with whole pages out (the LaserJet) or nothing
// (the PDF model, whose PDF is dropped); and the process is left as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download_expectation.h"
#include "filter/filter.h"
#include "harness.h"
#include "printer/softfont.h"

namespace kopran::test {
namespace {

namespace fs = std::filesystem;

const std::string kBuild = KOPRAN2_BUILD_DIR;

using Lines = std::vector<std::pair<std::string, std::string>>;

// The lines with this prefix, their texts.
std::vector<std::string> With(const Lines& lines, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& [p, text] : lines)
    if (p == prefix) found.push_back(text);
  return found;
}

// The PAGE: texts of pages 1 to n, each made copies times.
std::vector<std::string> PageTexts(int n, int copies) {
  std::vector<std::string> pages;
  for (int p = 1; p <= n; ++p) pages.push_back(std::to_string(p) + " " + std::to_string(copies));
  return pages;
}

// A LaserJet job's bytes up to the end of its n-th page: the download and
// the setup, then n pages, each to its form feed. npos when it has fewer.
std::size_t EndOfPage(const std::string& pcl, int n) {
  std::size_t at = DownloadEnd(pcl);
  for (int p = 0; p < n; ++p) {
    at = pcl.find('\f', at);
    if (at == std::string::npos) return at;
    ++at;
  }
  return at;
}

int FormFeeds(const std::string& pcl) {
  int n = 0;
  for (std::size_t i = DownloadEnd(pcl); i < pcl.size(); ++i) n += pcl[i] == '\f';
  return n;
}

class FilterFunction : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sample text three times over, 390 lines: 8 pages of 55 lines on Letter.
    const std::string sample = ReadFile(std::string(KOPRAN2_SOURCE_DIR) + "/examples/vanban.txt");
    std::string text = sample + sample + sample;
    std::size_t lines = 0, at = 0;
    for (; at < text.size() && lines < 390; ++at) lines += text[at] == '\n';
    text_ = text.substr(0, at);
    WriteFile(dir_.path() + "/job.txt", text_);
    fs::create_directories(tmp_);
  }

  // The data of a job of job.txt on a model: the fonts of the build, the
  // test's own temporary folder, every line into log_.
  FilterData Data(const std::string& model = "laserjet", const std::string& options = "") {
    FilterData data;
    data.job_id = "1";
    data.user = "user";
    data.title = "job.txt";
    data.copies = "1";
    data.options = options;
    data.file = dir_.path() + "/job.txt";
    data.ppd = kBuild + "/cups/kopran2-" + model + ".ppd";
    data.fonts = kBuild + "/fonts";
    data.tmp_dir = tmp_;
    data.log = [this](const char* prefix, const std::string& text) { log_.emplace_back(prefix, text); };
    return data;
  }

  // FilterText with its output into a file; its exit status, the output in *out.
  int Run(const FilterData& data, std::string* out, int in_fd = -1) {
    log_.clear();
    const std::string file = dir_.path() + "/out.bin";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    const int status = FilterText(in_fd, fd, data);
    close(fd);
    *out = ReadFile(file);
    return status;
  }

  // kopran2 --print of job.txt with these stored settings (KOPRAN.PAR),
  // and these flags.
  std::string Reference(const char* settings, const std::string& flags = "") {
    const std::string ref = dir_.path() + "/ref";
    fs::create_directories(ref);
    WriteFile(ref + "/job.txt", text_);
    WriteFile(ref + "/KOPRAN.PAR", std::string(settings) + " job.txt");
    const std::string command = "cd " + ref + " && env KOPRAN2_FONTS=" + kBuild + "/fonts " +
                                "KOPRAN2_PRINTER=file:cap.prn " + KOPRAN2_BINARY +
                                " " + flags + " --print job.txt >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string bytes = ReadFile(ref + "/cap.prn");
    fs::remove_all(ref);
    return bytes;
  }

  // The files left in the temporary folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_)) names.push_back(e.path().filename().string());
    return names;
  }

  // A cancel check that fires once so many PAGE: lines have been given.
  std::function<bool()> CancelAfterPages(int n) {
    return [this, n] { return static_cast<int>(With(log_, "PAGE").size()) >= n; };
  }

  TempDir dir_;
  const std::string tmp_ = dir_.path() + "/tmp";
  std::string text_;
  Lines log_;
};

TEST_F(FilterFunction, PrintsAsKopranPrintDoes) {
  const struct {
    const char* options;
    const char* settings;
  } cases[] = {
      {"", "0 1 10 0 1 9999 1 3 57 0 39 0"},
      {"media=A4 cpi=10", "0 0 8 0 1 9999 1 3 61 0 33 1"},
      {"kopran-font=Chancery page-ranges=2", "1 1 10 0 2 2 1 3 57 0 39 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string out;
    EXPECT_EQ(Run(Data("laserjet", c.options), &out), 0);
    const std::string expected = Reference(c.settings);
    ASSERT_GT(expected.size(), 60000u);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_TRUE(With(log_, "ERROR").empty());
    EXPECT_EQ(With(log_, "PAGE"), PageTexts(FormFeeds(expected), 1));
  }
}

// A UTF-8 text of a tree listing and a table in box drawing, and a few
// Han characters, prints through the filter as through --print: each
// character on the printer's own extra soft fonts (their headers in the
// stream), nothing as "?".
TEST_F(FilterFunction, BoxDrawingAndHanPrintAsKopranPrintDoes) {
  text_ = "\u251c\u2500\u2500 docs\n\u2502   \u2514\u2500\u2500 README\n\u250c\u2500\u252c\u2500\u2510 "
          "\u6f22\u5b57 Vi\u1ec7t\n";
  WriteFile(dir_.path() + "/job.txt", text_);
  std::string out;
  EXPECT_EQ(Run(Data("laserjet"), &out), 0);
  const std::string expected = Reference("0 1 10 0 1 9999 1 3 57 0 39 0");
  EXPECT_TRUE(out == expected);
  EXPECT_NE(out.find("KOPRAN2 U+2500"), std::string::npos);
  EXPECT_NE(out.find("KOPRAN2 U+6F00 W"), std::string::npos);
  EXPECT_EQ(With(log_, "INFO"), std::vector<std::string>{"read as UTF-8; 14 characters from other faces"});
}

// The LaserJet does landscape and two pages a sheet itself: the job's
// options print the bytes that the flags do, ESC & l 1 O among them, and
// the lines of the turned page (45 at 6 lines an inch on Letter, so 42 of
// text) make more pages than the portrait's 55; two up, fewer sheets.
TEST_F(FilterFunction, LandscapeAndTwoUpPrintAsTheFlagsDo) {
  const char* const kDefaults = "0 1 10 0 1 9999 1 3 57 0 39 0";
  const struct {
    const char* options;
    const char* flags;
    int pages, sheets;
  } cases[] = {
      {"landscape", "--landscape", 10, 10},
      {"orientation-requested=4", "--landscape", 10, 10},
      {"kopran-landscape=True", "--landscape", 10, 10},
      {"number-up=2", "--2up", 10, 5},
      {"number-up=2 landscape=true", "--landscape --2up", 10, 5},
      {"orientation-requested=3 number-up=1", "", 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string out;
    EXPECT_EQ(Run(Data("laserjet", c.options), &out), 0);
    const std::string expected = Reference(kDefaults, c.flags);
    ASSERT_GT(expected.size(), 60000u);
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(out.find("\033&l1O") != std::string::npos, c.pages == 10);
    // The sheets: the form feeds after the commands that begin the pages.
    const std::size_t begun = out.rfind("\033&l");
    ASSERT_NE(begun, std::string::npos);
    EXPECT_EQ(std::count(out.begin() + static_cast<long>(begun), out.end(), '\f'), c.sheets);
    EXPECT_EQ(With(log_, "PAGE").size(), static_cast<std::size_t>(c.pages));
  }
}

// The text from in_fd when the job names no file: a pipe is read to its
// end, and prints as the file does.
TEST_F(FilterFunction, TheTextComesFromInFdWithoutAFile) {
  std::string from_file;
  ASSERT_EQ(Run(Data(), &from_file), 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::thread writer([&] {
    const std::string text = text_;
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t w = write(p[1], text.data() + at, std::min<std::size_t>(4096, text.size() - at));
      if (w <= 0) break;
      at += static_cast<std::size_t>(w);
    }
    close(p[1]);
  });
  FilterData data = Data();
  data.file.clear();
  std::string from_pipe;
  const int status = Run(data, &from_pipe, p[0]);
  writer.join();
  close(p[0]);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(from_pipe == from_file) << from_pipe.size() << " bytes, not " << from_file.size();
  // Its private copy is gone.
  EXPECT_TRUE(Leftovers().empty());
}

// A cancel is taken at the page end after it: the LaserJet has the job's
// first pages, each as the whole job prints it, and the job fails with its
// one line. With copies, a page goes out once with the copies command;
// collated copies are whole jobs, and the cancel stops the copy it falls in.
TEST_F(FilterFunction, ACancelStopsTheJobAtAPageEnd) {
  std::string whole;
  ASSERT_EQ(Run(Data(), &whole), 0);
  const int pages = FormFeeds(whole);
  ASSERT_EQ(pages, 8);
  const struct {
    const char* options;
    const char* copies;
    int cancel_after;  // PAGE: lines
    std::string expected;
    int copies_per_page;
    std::vector<std::string> info;  // the INFO: lines: how the text was read, of a whole copy
  } cases[] = {
      {"", "1", 1, whole.substr(0, EndOfPage(whole, 1)), 1, {}},
      {"", "1", 3, whole.substr(0, EndOfPage(whole, 3)), 1, {}},
      {"", "1", 7, whole.substr(0, EndOfPage(whole, 7)), 1, {}},
      {"collate=true", "2", pages + 2, whole + whole.substr(0, EndOfPage(whole, 2)), 1,
       {"read as VISCII"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " cancelled after " + std::to_string(c.cancel_after));
    FilterData data = Data("laserjet", c.options);
    data.copies = c.copies;
    data.cancelled = CancelAfterPages(c.cancel_after);
    std::string out;
    EXPECT_EQ(Run(data, &out), 1);
    EXPECT_EQ(out.size(), c.expected.size());
    EXPECT_TRUE(out == c.expected);
    EXPECT_EQ(With(log_, "PAGE"), PageTexts(c.cancel_after, c.copies_per_page));
    EXPECT_EQ(With(log_, "ERROR"), std::vector<std::string>{"job cancelled"});
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back().second, "job cancelled");
    EXPECT_EQ(With(log_, "INFO"), c.info);
  }
  // The printer's copies command: the pages as before, each made three times.
  FilterData data = Data();
  data.copies = "3";
  data.cancelled = CancelAfterPages(2);
  std::string out;
  EXPECT_EQ(Run(data, &out), 1);
  const std::string command = "\033&l3X";
  const std::size_t at = out.find(command);
  ASSERT_NE(at, std::string::npos);
  EXPECT_TRUE(out.erase(at, command.size()) == whole.substr(0, EndOfPage(whole, 2)));
  EXPECT_EQ(With(log_, "PAGE"), PageTexts(2, 3));
}

// A job cancelled before its first page sends nothing on either model.
TEST_F(FilterFunction, AJobCancelledBeforeItPrintsSendsNothing) {
  for (const char* model : {"laserjet", "pdf"}) {
    SCOPED_TRACE(model);
    FilterData data = Data(model);
    data.cancelled = [] { return true; };
    bool passed = false;
    data.pass_pdf = [&](int fd, int) {
      close(fd);
      passed = true;
      return 0;
    };
    std::string out;
    EXPECT_EQ(Run(data, &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(passed);
    EXPECT_EQ(log_, (Lines{{"ERROR", "job cancelled"}}));
    EXPECT_TRUE(Leftovers().empty());
  }
}

// The PDF model: the finished PDF goes to pass_pdf, whose status is the
// job's, or else to out_fd; pdftopdf counts its pages, the filter does not.
// A cancelled job's PDF goes nowhere, and no file of it stays.
TEST_F(FilterFunction, ThePdfModelPassesItsPdfOnOrDropsItWhenCancelled) {
  std::string passed;
  FilterData data = Data("pdf", "media=A4");
  data.pass_pdf = [&](int fd, int) {
    char buf[65536];
    for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;) passed.append(buf, static_cast<std::size_t>(r));
    close(fd);
    return 7;
  };
  std::string out;
  EXPECT_EQ(Run(data, &out), 7);
  EXPECT_EQ(out, "");
  ASSERT_EQ(passed.compare(0, 5, "%PDF-"), 0);
  EXPECT_NE(passed.find("%%EOF"), std::string::npos);
  EXPECT_TRUE(With(log_, "PAGE").empty());
  EXPECT_TRUE(With(log_, "ERROR").empty());
  EXPECT_TRUE(Leftovers().empty());

  data.pass_pdf = nullptr;
  EXPECT_EQ(Run(data, &out), 0);
  ASSERT_EQ(out.compare(0, 5, "%PDF-"), 0);
  EXPECT_EQ(out.size(), passed.size());
  EXPECT_TRUE(Leftovers().empty());

  // Cancelled at the third question, a page end: nothing is sent.
  int asked = 0;
  data.cancelled = [&asked] { return ++asked >= 3; };
  bool handed = false;
  data.pass_pdf = [&](int fd, int) {
    close(fd);
    handed = true;
    return 0;
  };
  EXPECT_EQ(Run(data, &out), 1);
  EXPECT_GE(asked, 3);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(handed);
  EXPECT_EQ(log_, (Lines{{"ERROR", "job cancelled"}}));
  EXPECT_TRUE(Leftovers().empty());
}

// A job that must fail says why in one ERROR: line, and sends nothing.
TEST_F(FilterFunction, ABadJobFailsWithItsOneErrorLine) {
  const std::string none = dir_.path() + "/nofonts";
  fs::create_directories(none);
  const struct {
    const char* options;
    std::string fonts;   // the font folder
    std::string text;    // the job's text; empty: the sample
    std::string error;   // how the line begins
  } cases[] = {
      {"charset=no-such-charset", "", "", "charset=no-such-charset: unknown encoding"},
      {"charset='utf-8\n'", "", "", "charset=utf-8\\n: unknown encoding"},
      {"charset='utf 8'", "", "", "charset=utf 8: unknown encoding"},
      {"", "", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20), "the job is not text"},
      // Fonts only where the filter is told: here, none.
      {"", none, "", "can't find font file Courier.kpf in " + none + " (KOPRAN2_FONTS), "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FilterData data = Data("laserjet", c.options);
    if (!c.fonts.empty()) data.fonts = c.fonts;
    if (!c.text.empty()) {
      data.file = dir_.path() + "/bad.txt";
      WriteFile(data.file, c.text);
    }
    std::string out;
    EXPECT_EQ(Run(data, &out), 1);
    EXPECT_EQ(out, "");
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].first, "ERROR");
    EXPECT_EQ(log_[0].second.rfind(c.error, 0), 0u) << log_[0].second;
  }
  // An empty job, and a file that is none.
  FilterData data = Data();
  data.file = dir_.path() + "/empty.txt";
  WriteFile(data.file, "");
  std::string out;
  EXPECT_EQ(Run(data, &out), 1);
  EXPECT_EQ(log_, (Lines{{"ERROR", "the job is empty: there is nothing to print"}}));
  data.file = dir_.path() + "/none.txt";
  EXPECT_EQ(Run(data, &out), 1);
  EXPECT_EQ(log_, (Lines{{"ERROR", "can't open the job's file: no such file"}}));
  data.file = dir_.path();
  EXPECT_EQ(Run(data, &out), 1);
  EXPECT_EQ(log_, (Lines{{"ERROR", "the job's file is not a regular file"}}));
}

// A value that cannot print, or an option that PCL cannot do on text,
// never fails the job: it prints as the job without it (or with the
// queue's default in its place), and one WARNING: line names the option
// and its value.
TEST_F(FilterFunction, AValueThatCannotPrintIsLeftOutWithAWarning) {
  const struct {
    const char* options;
    const char* without;  // the same job without the value
    const char* warning;
  } cases[] = {
      {"cpi=11", "", "cpi=11: not a pitch of the menu (10, 12 or 16.67 characters per inch)"},
      {"cpi=11 lpi=4", "lpi=4", "cpi=11: not a pitch of the menu (10, 12 or 16.67 characters per inch)"},
      {"number-up=4 cpi=10", "cpi=10", "number-up=4: one or two pages a sheet, or more on a PDF printer"},
      {"orientation-requested=6", "", "orientation-requested=6: the text is printed upright (3) or in landscape (4) only"},
      {"kopran-font=NoSuchFont", "", "kopran-font=NoSuchFont: no such font"},
      {"sides=both", "", "sides=both: the sides are one-sided, two-sided-long-edge or two-sided-short-edge"},
      {"sides=both Duplex=DuplexTumble", "Duplex=DuplexTumble",
       "sides=both: the sides are one-sided, two-sided-long-edge or two-sided-short-edge"},
      // The left edge beyond the page at Pica is the offset's fault, not
      // the right margin's, which the job does not give.
      {"KopranPitch=10 KopranLeftOffset=95", "KopranPitch=10",
       "KopranLeftOffset=95: the left edge offset must lie between 0 and 79 columns"},
      {"cpi=10 kopran-page-numbers=on kopran-page-number-column=80", "cpi=10 kopran-page-numbers=on",
       "kopran-page-number-column=80: the page-number column must lie between 0 and 70"},
      {"KopranTopLine=58", "", "KopranTopLine=58: the top line would lie below the bottom line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string out, expected;
    ASSERT_EQ(Run(Data("laserjet", c.without), &expected), 0);
    ASSERT_TRUE(With(log_, "WARNING").empty());
    EXPECT_EQ(Run(Data("laserjet", c.options), &out), 0);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(With(log_, "WARNING"), std::vector<std::string>{std::string(c.warning) + "; printed without it"});
    EXPECT_TRUE(With(log_, "ERROR").empty());
  }
}

// Option values hold what the job's sender chose, line feeds and terminal
// commands included: each comes back escaped in its one WARNING: or ERROR:
// line, so that no line of the filter's is two, nor a line that the
// scheduler would take for an order of its own (ATTR:, PPD:).
TEST_F(FilterFunction, AValueWithControlsComesBackEscapedInOneLine) {
  const struct {
    const char* options;
    const char* error;
  } cases[] = {
      {"cpi='1x\nATTR: printer-info=PWNED\nPPD: DefaultKopranPitch=10'",
       "cpi=1x\\nATTR: printer-info=PWNED\\nPPD: DefaultKopranPitch=10: not a pitch of the menu (10, 12 or 16.67 "
       "characters per inch)"},
      {"charset='\x1b]0;PWNED\a'",
       "charset=\\e]0;pwned\\a: unknown encoding (not auto, viscii, utf-8 or a name the system's iconv knows)"},
      {"media='A4\r\x9b" "2J'", "media=A4\\r\\x9b2J: not a paper of the menu (Letter, Legal, Executive, A4)"},
      {"number-up='\xc2\x9b'", "number-up=\\u009b: one or two pages a sheet, or more on a PDF printer"},
      {"page-ranges='1\n2'", "page-ranges=1\\n2: not ranges of pages A-B from 1 with A at most B"},
      {"kopran-font='A\x1b[2J\x7f'", "kopran-font=A\\e[2J\\x7f: no such font"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::string out;
    // An unknown character set fails the job; any other value is left out.
    const bool fails = std::strncmp(c.options, "charset=", 8) == 0;
    EXPECT_EQ(Run(Data("laserjet", c.options), &out), fails ? 1 : 0);
    EXPECT_EQ(out.empty(), fails);
    if (fails) {
      EXPECT_EQ(log_, (Lines{{"ERROR", c.error}}));
    } else {
      EXPECT_EQ(With(log_, "WARNING"), std::vector<std::string>{std::string(c.error) + "; printed without it"});
      EXPECT_TRUE(With(log_, "ERROR").empty());
    }
    for (const auto& [prefix, text] : log_) EXPECT_EQ(text.find_first_of("\n\r\x1b"), std::string::npos) << text;
  }
}

// PCL's copies command makes at most 32767 copies: more are the job again
// for the rest, each job whole with its fonts, so that every copy asked for
// comes out; the PAGE: lines count them all, and an INFO: line says why the
// job goes out more than once. A number that is no count of copies is one.
TEST_F(FilterFunction, CopiesPastPclsMostAreTheJobAgain) {
  FilterData data = Data();
  data.file = dir_.path() + "/one.txt";
  WriteFile(data.file, "Xin chào\n");
  // The job as one run makes it with the copies command of n copies.
  const auto job_of = [&](const char* copies) {
    FilterData one = data;
    one.copies = copies;
    std::string out;
    EXPECT_EQ(Run(one, &out), 0);
    return out;
  };
  const std::string most = job_of("32767"), single = job_of("1"), rest = job_of("4466");
  ASSERT_EQ(FormFeeds(single), 1);
  ASSERT_EQ(most.size(), single.size() + std::string("\033&l32767X").size());
  const struct {
    const char* copies;
    std::string expected;
    std::vector<std::string> commands;  // the copies commands, in order
    std::vector<std::string> pages;     // the PAGE: lines
    bool told;                          // an INFO: line of the jobs
  } cases[] = {
      {"32767", most, {"32767"}, {"1 32767"}, false},
      {"32768", most + single, {"32767"}, {"1 32767", "2 1"}, true},
      {"70000", most + most + rest, {"32767", "32767", "4466"}, {"1 32767", "2 32767", "3 4466"}, true},
      {"0", single, {}, {"1 1"}, false},
      {"-40000", single, {}, {"1 1"}, false},
      {"many", single, {}, {"1 1"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copies);
    data.copies = c.copies;
    std::string out;
    EXPECT_EQ(Run(data, &out), 0);
    EXPECT_EQ(out.size(), c.expected.size());
    EXPECT_TRUE(out == c.expected);
    std::vector<std::string> commands;
    for (std::size_t at = 0; (at = out.find("\033&l", at)) != std::string::npos; at += 4) {
      const std::size_t end = out.find_first_not_of("0123456789", at + 3);
      if (end != std::string::npos && end > at + 3 && out[end] == 'X')
        commands.push_back(out.substr(at + 3, end - at - 3));
    }
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(With(log_, "PAGE"), c.pages);
    const std::vector<std::string> info = With(log_, "INFO");
    const std::string told = std::string(c.copies) + " copies go to the printer as ";
    EXPECT_EQ(!info.empty() && info.front().rfind(told, 0) == 0, c.told) << (info.empty() ? "" : info.front());
    EXPECT_TRUE(With(log_, "ERROR").empty());
  }
  // A cancel between the jobs ends the copies there.
  data.copies = "70000";
  data.cancelled = CancelAfterPages(1);
  std::string out;
  EXPECT_EQ(Run(data, &out), 1);
  EXPECT_TRUE(out == most);
  EXPECT_EQ(With(log_, "PAGE"), std::vector<std::string>{"1 32767"});
  EXPECT_EQ(With(log_, "ERROR"), std::vector<std::string>{"job cancelled"});
}

// A font file in the current folder is no font of a filter's job, and the
// job looks for fonts in the folder its data names, never in the folder
// that the process's environment names; the environment stays as it was.
TEST_F(FilterFunction, TheFontSearchIsTheJobsOwn) {
  WriteFile(dir_.path() + "/Rieng.kpf", std::string(51200, '\x33'));
  setenv("KOPRAN2_FONTS", dir_.path().c_str(), 1);
  std::string out, courier;
  ASSERT_EQ(Run(Data("laserjet", ""), &courier), 0);
  EXPECT_EQ(Run(Data("laserjet", "kopran-font=Rieng"), &out), 0);
  EXPECT_TRUE(out == courier);  // printed in the default font
  EXPECT_EQ(With(log_, "WARNING"), std::vector<std::string>{"kopran-font=Rieng: no such font; printed without it"});
  EXPECT_EQ(std::string(std::getenv("KOPRAN2_FONTS")), dir_.path());
  // Given as the filter's font folder, the font prints.
  FilterData data = Data("laserjet", "kopran-font=Rieng");
  data.fonts = dir_.path();
  EXPECT_EQ(Run(data, &out), 0);
  EXPECT_GT(out.size(), 60000u);
  unsetenv("KOPRAN2_FONTS");
}

// The scheduler's title is the page header's name, shown as itself: a
// decomposed one composed, its controls written out; characters VISCII
// lacks as themselves, or as look-alikes where no face draws them.
TEST_F(FilterFunction, TheTitleIsTheHeadersName) {
  const struct {
    std::string title;
    std::string itself, lookalike;  // the header's name in the PDF's text
  } cases[] = {
      {"Tom\u2019s notes.txt", "Tom\u2019s notes.txt", "Tom's notes.txt"},
      {"Ba\xcc\x81o ca\xcc\x81o \u2013 cuo\xcc\x82\xcc\x81i.txt", "B\u00e1o c\u00e1o \u2013 cu\u1ed1i.txt",
       "B\u00e1o c\u00e1o - cu\u1ed1i.txt"},
      {"\u62a5\u544a \U0001F600", "\u62a5\u544a \U0001F600", "?? ?"},
      {"one\ntwo", "one\\ntwo", "one\\ntwo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.itself);
    FilterData data = Data("pdf", "prettyprint=True page-ranges=1");
    data.title = c.title;
    std::string out;
    ASSERT_EQ(Run(data, &out), 0);
    ASSERT_EQ(out.compare(0, 5, "%PDF-"), 0);
    const std::string pdf = dir_.path() + "/title.pdf";
    WriteFile(pdf, out);
    ASSERT_EQ(std::system(("pdftotext -l 1 -layout " + pdf + " " + dir_.path() + "/title.txt").c_str()), 0);
    const std::string text = ReadFile(dir_.path() + "/title.txt");
    const std::string header = text.substr(0, text.find('\n'));
    EXPECT_TRUE(header.find(c.itself) == 0 || header.find(c.lookalike) == 0) << header;
    EXPECT_NE(header.find("page 1"), std::string::npos) << header;
  }
}

}  // namespace
}  // namespace kopran::test
