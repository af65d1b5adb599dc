// The print job with the text-layout settings, byte for byte: wrapped
// lines, tab stops, form feeds as pages, the header and the right margin.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "harness.h"
#include "job_fixtures.h"
#include "output/printjob.h"
#include "output/text_layout.h"
#include "shell/jobs.h"
#include "shell/menu.h"
#include "text/decoder.h"
#include "text/viscii.h"

namespace kopran::test {
namespace {

// Small pages as in the job's own tests; 95 columns fit after the offset.
class LayoutJobTest : public SmallPageTest {
 protected:
  // The job's bytes after the set-up commands, the file dated 24 December
  // 2026 at noon (the same day in every time zone within 11 hours of UTC).
  std::string Job(const std::string& text) {
    WriteFile("text.txt", text);
    std::tm noon{};
    noon.tm_year = 126;
    noon.tm_mon = 11;
    noon.tm_mday = 24;
    noon.tm_hour = 12;
    const time_t t = timegm(&noon);
    const utimbuf times{t, t};
    utime("text.txt", &times);
    printed.clear();
    MenuSession().font.active = 0;
    EXPECT_EQ(RunPrintJob(), PrintDone);
    const std::string setup = kSetup;
    EXPECT_EQ(printed.compare(0, setup.size(), setup), 0);
    return printed.substr(std::min(setup.size(), printed.size()));
  }
};

TEST_F(LayoutJobTest, TextsUnderEachSetting) {
  struct Case {
    const char* name;
    LayoutSettings layout;
    std::string text;
    int paging, bottom, start;
    std::string expected;
    int wrapped, cut;
  };
  LayoutSettings wrap2, wrap5, tabs4, ff, header, cut3;
  wrap2.wrap = wrap5.wrap = true;
  wrap2.right = 2;
  wrap5.right = 5;
  tabs4.tab_stop = 4;
  ff.form_feeds = true;
  header.header = true;
  header.right = 30;
  cut3.right = 3;
  const Case cases[] = {
      {"wrapped at the last blank", wrap5, "aa bb cc\n", 0, 3, 1, "\r\n aa bb\r\n cc\r\n\f\r\n \f", 1, 0},
      {"continuation lines end pages", wrap2, "aaaaaa\n", 0, 3, 1,
       "\r\n aa\r\n aa\r\n\f\r\n aa\r\n \f", 1, 0},
      {"continuation lines count for the page range", wrap2, "aaaa\nb\n", 0, 3, 2, "\r\n b\r\n \f", 1, 0},
      {"continuation lines count for the page numbers", wrap2, "aaaa\n", 1, 3, 1,
       "\r\n aa\r\n aa\r\n   1\f\r\n \r\n\r\n   2\f", 1, 0},
      {"tab stops every 4", tabs4, "a\tb\n", 0, 3, 1, "\r\n a   b\r\n \f", 0, 0},
      {"tab stops counted from the first printed column", tabs4, "abcd\te\n\tx", 0, 3, 1,
       "\r\n abcd    e\r\n     x\f", 0, 0},
      {"tab stop after a character of the secondary font", tabs4, "\xc5\tb\n", 0, 3, 1,
       "\r\n \x0e \x0f   b\r\n \f", 0, 0},
      {"tab stops in a continuation line", [] {
         LayoutSettings s;
         s.wrap = true;
         s.tab_stop = 4;
         s.right = 6;
         return s;
       }(), "aaaa bb\tc\n", 0, 3, 1, "\r\n aaaa\r\n bb  c\r\n\f\r\n \f", 1, 0},
      {"a form feed starts a page", ff, "a\fb\n", 0, 3, 1, "\r\n a\f\r\n b\r\n \f", 0, 0},
      {"a form feed with page numbers", ff, "a\fb", 1, 3, 1,
       "\r\n a\r\n\r\n   1\f\r\n b\r\n\r\n   2\f", 0, 0},
      {"a form feed at the end makes no page", ff, "a\n\f", 0, 3, 1, "\r\n a\r\n \f", 0, 0},
      {"a form feed from the secondary font", ff, "\xc5\f" "b", 0, 3, 1, "\r\n \x0e \f\r\n\x0f b\f", 0, 0},
      {"form feeds count for the page range", ff, "a\fb\fc", 0, 3, 3, "\r\n c\f", 0, 0},
      {"header on every page", header, "a\nb\nc\n", 0, 5, 1,
       "\r\n text.txt    2026-12-24  page 1\r\n \r\n a\r\n b\r\n\f"
       "\r\n text.txt    2026-12-24  page 2\r\n \r\n c\r\n \f",
       0, 0},
      {"header lines count for the page range", header, "a\nb\nc\n", 0, 5, 2,
       "\r\n text.txt    2026-12-24  page 2\r\n \r\n c\r\n \f", 0, 0},
      {"header lines count on every skipped page", header, "a\nb\nc\nd\ne\n", 0, 5, 3,
       "\r\n text.txt    2026-12-24  page 3\r\n \r\n e\r\n \f", 0, 0},
      {"right margin cuts", cut3, "abcdefg\nab\n", 0, 3, 1, "\r\n abc\r\n ab\r\n\f\r\n \f", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuSettings().layout = c.layout;
    MenuSettings().paging = static_cast<Int>(c.paging);
    MenuSettings().bottom_margin = static_cast<Int>(c.bottom);
    MenuSettings().starting_page = static_cast<Int>(c.start);
    EXPECT_EQ(Job(c.text), c.expected);
    EXPECT_EQ(LastJob.WrappedLines, c.wrapped);
    EXPECT_EQ(LastJob.CutLines, c.cut);
  }
}

TEST_F(LayoutJobTest, TheLineLeftAfterAJobCountsWrappedLines) {
  MenuSettings().bottom_margin = 30;
  MenuSettings().layout.wrap = true;
  MenuSettings().layout.right = 4;
  struct Case {
    std::string text, part;
  } cases[] = {
      {"ab cd\n", " 1 line was wrapped."},
      {"ab cd\nef gh\nij kl\n", " 3 lines were wrapped."},
      {"ab\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Job(c.text);
    EXPECT_EQ(JobEndLine(false), " Printed 1 page to " + LastJob.Where + "." + c.part);
  }
}

// Wrapping counts characters after they are composed: the same text in
// VISCII, in precomposed UTF-8 and in UTF-8 with combining marks prints
// the same, and no letter is parted from its marks.
TEST_F(LayoutJobTest, WrappingIsTheSameForEveryEncoding) {
  MenuSettings().bottom_margin = 30;
  MenuSettings().layout.wrap = true;
  MenuSettings().layout.right = 5;
  std::string viscii;
  ASSERT_TRUE(Utf8ToViscii("ti\u1EBFng\nvi\u1EC7t\n", viscii));
  MenuSettings().layout = LayoutSettings{};
  const std::string want = Job(viscii);
  MenuSettings().layout.wrap = true;
  MenuSettings().layout.right = 5;
  for (const std::string& text : {std::string("ti\u1EBFng vi\u1EC7t\n"),
                                  std::string("tie\u0302\u0301ng vie\u0323\u0302t\n")}) {
    EXPECT_EQ(Job(text), want);
    EXPECT_EQ(LastJob.WrappedLines, 1);
  }
}

// A job that stops at page 9999, the last it numbers, with text left has
// read further than it printed: its counts are those of what it printed,
// whether it read ahead or a block at a time.
class LastPageCountsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("Courier.kpf", std::string(51200, '\x33'));
    settings.font_file = "Courier.kpf";
    settings.text_file = settings.metadata.title = "text.txt";
    settings.encoding = "utf-8";
    // Pages of two lines; each line of the text wraps onto a second one.
    settings.top_margin = 2;
    settings.bottom_margin = 3;
    settings.spacing = 3;
    settings.layout.wrap = true;
    settings.layout.right = 2;
  }
  TempDir dir;
  JobSettings settings;
};

TEST_F(LastPageCountsTest, CountOnlyWhatWasPrinted) {
  struct Case {
    const char* what;
    std::string line;  // four characters, and the line feed
    std::uint64_t not_in_viscii, malformed;  // in each line
    std::uint64_t other_faces = 0;           // ... and those drawn from other faces
  } cases[] = {
      {"no place to cut: each line begins with a character that may join the line feed", "中文中文\n", 4, 0},
      {"parts decoded on their own", "ab\xff文\n", 1, 1},
      {"nothing replaced: only the layout's counts", "abcd\n", 0, 0},
      {"characters beyond VISCII drawn from the system's faces", "αβγδ\n", 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (int i = 0; i < 100000; ++i) text += c.line;
    WriteFile("text.txt", text);
    // 9999 pages of two lines: the first 9999 lines of the text.
    TextCounts printed_counts;
    printed_counts.read_as = "UTF-8";
    printed_counts.not_in_viscii = 9999 * c.not_in_viscii;
    printed_counts.malformed = 9999 * c.malformed;
    printed_counts.beyond_viscii = c.other_faces > 0;
    printed_counts.other_faces = 9999 * c.other_faces;
    const std::string expected = DecodingReport(printed_counts, "printed");
    for (int workers : {0, 3}) {
      SCOPED_TRACE(std::to_string(workers) + " threads reading ahead");
      std::string printed;
      PrintSession session(MemoryDestination(printed));
      session.ahead_workers = workers;
      // The other cases count what a printer with no face for the
      // characters beyond VISCII prints of them.
      session.beyond_viscii = c.other_faces > 0;
      JobEvents events;
      JobSummary summary;
      ASSERT_EQ(RunPrintJob(settings, session, events, summary), PrintDone);
      EXPECT_EQ(summary.Pages, 9999);
      EXPECT_TRUE(summary.StoppedAtLastPage);
      EXPECT_EQ(summary.WrappedLines, 9999);
      EXPECT_EQ(session.text.ReadReport(), expected);
    }
  }
}

}  // namespace
}  // namespace kopran::test
