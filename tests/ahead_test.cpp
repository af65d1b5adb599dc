// A long text is read, decoded and made into lines ahead of the print job,
// on threads of their own. The job must come out as the job that reads its
// text a block at a time: the same bytes, the same events in the same order,
// the same summary and the same report of the text's decoding, wherever the
// parts of the text are cut and whatever stops the job.
#include <cstdlib>
#include <random>
#include <system_error>
#include <thread>
#include <string>

#include <sys/resource.h>

#include "fault_support.h"
#include "harness.h"
#include "output/ahead.h"
#include "output/printjob.h"
#include "output/tanu.h"
#include "printer/softfont.h"
#include "text/viscii.h"

namespace kopran::test {
namespace {

class Recorder : public JobEvents {
 public:
  explicit Recorder(int stop_after) : stop_after_(stop_after) {}
  void PageDone(int page) override {
    log += "page " + std::to_string(page) + "\n";
    last_page_ = page;
  }
  bool StopWanted() override { return stop_after_ != 0 && last_page_ >= stop_after_; }
  void LineCut(int line) override { log += "cut " + std::to_string(line) + "\n"; }
  void Failed(PrintOutcome outcome, const std::string& reason) override {
    log += "failed " + std::to_string(outcome) + ": " + reason + "\n";
  }
  std::string log;

 private:
  int stop_after_;
  int last_page_ = 0;
};

// About `size` bytes of VISCII lines of every kind: short and long ones
// (some longer than the page, one longer than a part read ahead), blank
// ones, tabs, bare CRs, and characters of both soft fonts, so that lines
// end in either font.
std::string VisciiLines(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  const std::string pieces[] = {"a", "Z", " ", " ", "\t", "\r", "\xe0", "\xb8", "\x02", "\xff", "\x80", "7"};
  std::string text;
  while (text.size() < size) {
    const unsigned kind = rng() % 20;
    std::size_t len = kind == 0 ? 0 : kind < 15 ? rng() % 90 : rng() % 400;
    // One line longer than a part, without the CRs that would set a
    // conversion's column back.
    const bool longest = text.size() > size / 2 && text.size() < size / 2 + 400;
    if (longest) len = 300 * 1024;
    if (rng() % 40 == 0) text += '\f';  // a form feed now and then, some inside a line
    if (longest) text += "\f";
    for (std::size_t i = 0; i < len; ++i) {
      const std::string& piece = pieces[rng() % std::size(pieces)];
      if (!longest || piece != "\r") text += piece;
    }
    text += '\n';
  }
  return text;
}

// The same kinds of lines in UTF-8, with decomposed letters, marks at the
// start of a line, a byte-order mark and zero widths inside the text,
// characters not in VISCII and bytes that are no UTF-8.
std::string Utf8Lines(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  const std::string pieces[] = {"a",      "Z",    " ",       "\t",           "\r",       "\xc4\x90",
                                "\xe1\xba\xa1", "a\xcc\x81", "\xcc\x81", "\xe1\xbb\x87", "\xef\xbb\xbf",
                                "\xe2\x80\x8b", "\xe2\x82\xac", "\xff", "\xe1\xba", "\xe2\x80\x94", "\xc3\xa0"};
  std::string text;
  while (text.size() < size) {
    const std::size_t len = rng() % 8 == 0 ? rng() % 600 : rng() % 60;
    for (std::size_t i = 0; i < len; ++i) text += pieces[rng() % std::size(pieces)];
    text += '\n';
  }
  return text;
}

// Lines of 216 bytes, more than 9999 pages of two lines: page 9999 ends
// with the last line of a part read ahead (606 lines in 128 KB), and more
// parts follow.
std::string PartEndsAtLastPage() {
  std::string text;
  for (int i = 0; i < 21000; ++i) text += std::string(215, static_cast<char>('a' + i % 26)) + "\n";
  return text;
}

class AheadTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("Courier.kpf", std::string(51200, '\x33'));
    settings.font_file = "Courier.kpf";
    settings.text_file = settings.metadata.title = "text.txt";
  }
  struct Result {
    PrintOutcome outcome;
    std::string printed, log, report;
    int pages, stopped_after, cut, wrapped;
    bool at_last_page;
    bool text_closed;
  };
  Result Job(int workers, int stop_after) {
    // A session of its own: nothing loaded, nothing downloaded.
    PrintSession session(MemoryDestination(printed));
    session.ahead_workers = workers;
    printed.clear();
    Recorder recorder(stop_after);
    JobSummary summary;
    Result r;
    r.outcome = RunPrintJob(settings, session, recorder, summary);
    r.printed = printed;
    r.log = recorder.log;
    r.report = session.text.ReadReport();
    r.text_closed = session.text.file() == nullptr;
    r.pages = summary.Pages;
    r.stopped_after = summary.StoppedAfter;
    r.cut = summary.CutLines;
    r.wrapped = summary.WrappedLines;
    r.at_last_page = summary.StoppedAtLastPage;
    return r;
  }
  // The job read ahead against the job read a block at a time.
  void Same(int stop_after = 0) {
    const Result alone = Job(0, stop_after);
    ASSERT_EQ(alone.outcome, PrintDone);
    for (int workers : {1, 3}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const Result ahead = Job(workers, stop_after);
      EXPECT_EQ(ahead.outcome, alone.outcome);
      EXPECT_EQ(ahead.printed.size(), alone.printed.size());
      EXPECT_TRUE(ahead.printed == alone.printed) << "the bytes differ";
      EXPECT_EQ(ahead.log, alone.log);
      EXPECT_EQ(ahead.report, alone.report);
      EXPECT_EQ(ahead.pages, alone.pages);
      EXPECT_EQ(ahead.stopped_after, alone.stopped_after);
      EXPECT_EQ(ahead.cut, alone.cut);
      EXPECT_EQ(ahead.wrapped, alone.wrapped);
      EXPECT_EQ(ahead.at_last_page, alone.at_last_page);
      EXPECT_TRUE(ahead.text_closed) << "the text file is closed";
    }
  }
  TempDir dir;
  JobSettings settings;
};

TEST_F(AheadTest, ALongTextComesOutAsReadABlockAtATime) {
  struct Case {
    const char* what;
    const char* encoding;
    bool utf8;
    int paging, tab_stop, left_offset;
    bool header;
    Int starting_page;
  } cases[] = {
      {"VISCII, the default layout", "viscii", false, 0, 0, 10, false, 1},
      {"VISCII, page numbers, a header, tab stops, no offset, from page 3", "viscii", false, 1, 4, 0, true, 3},
      {"UTF-8, told", "utf-8", true, 0, 0, 10, false, 1},
      {"UTF-8, detected, page numbers and tab stops", "auto", true, 1, 6, 3, false, 2},
  };
  settings.layout = LayoutSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("text.txt", c.utf8 ? Utf8Lines(1500 * 1024, 7) : VisciiLines(1500 * 1024, 7));
    settings.encoding = c.encoding;
    settings.paging = static_cast<Int>(c.paging);
    settings.layout.tab_stop = c.tab_stop;
    settings.layout.header = c.header;
    settings.left_offset = static_cast<Int>(c.left_offset);
    settings.starting_page = c.starting_page;
    Same();
  }
}

// Laid out, a long text is read ahead from its start: wrapped, at a right
// margin, with form feeds that make pages, and with a header. (A job
// stopped early counts the wrapped and cut lines of the text it has read,
// which differs; these jobs print their texts whole.)
TEST_F(AheadTest, ALongTextLaidOutComesOutAsReadABlockAtATime) {
  struct Case {
    const char* what;
    bool utf8, wrap, form_feeds, header;
    int right, tab_stop, paging;
    const char* end;  // what the text ends with
  } cases[] = {
      {"wrapped", false, true, false, false, 0, 0, 0, ""},
      {"wrapped, form feeds, a header, page numbers", false, true, true, true, 0, 4, 1, "\f"},
      {"a right margin, form feeds", false, false, true, false, 50, 0, 0, "no line end"},
      {"UTF-8 wrapped at a right margin, tab stops", true, true, false, false, 60, 8, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("text.txt", (c.utf8 ? Utf8Lines(1500 * 1024, 9) : VisciiLines(1500 * 1024, 9)) + c.end);
    settings.encoding = c.utf8 ? "auto" : "viscii";
    settings.layout.wrap = c.wrap;
    settings.layout.form_feeds = c.form_feeds;
    settings.layout.header = c.header;
    settings.layout.right = c.right;
    settings.layout.tab_stop = c.tab_stop;
    settings.paging = static_cast<Int>(c.paging);
    Same();
    const Result r = Job(3, 0);
    EXPECT_GT(r.pages, 10);
    EXPECT_GT(c.wrap ? r.wrapped : r.cut, 100);
  }
  SCOPED_TRACE("a long text that lays out to nothing");
  WriteFile("text.txt", std::string(200000, '\r') + "\f");
  settings.layout = LayoutSettings();
  settings.layout.form_feeds = true;
  Same();
  EXPECT_EQ(Job(3, 0).pages, 0);
}

TEST_F(AheadTest, AJobStopsAtTheSamePage) {
  WriteFile("text.txt", VisciiLines(1200 * 1024, 11));
  settings.encoding = "viscii";
  SCOPED_TRACE("told to stop after page 40");
  Same(40);
  // The page range's last page, 9999, with text left after it: pages of
  // two lines.
  WriteFile("text.txt", VisciiLines(2500 * 1024, 11));
  settings.top_margin = 2;
  settings.bottom_margin = 3;
  settings.spacing = 3;
  SCOPED_TRACE("pages of two lines, to page 9999");
  Same();
  EXPECT_TRUE(Job(3, 0).at_last_page);
  SCOPED_TRACE("pages of two lines, page 9999 ending with a part");
  WriteFile("text.txt", PartEndsAtLastPage());
  Same();
  EXPECT_TRUE(Job(3, 0).at_last_page);
  SCOPED_TRACE("pages of two lines, to page 9999 of a text that ends there");
  std::string lines;
  for (int i = 0; i < 2 * 9999; ++i) lines += "line " + std::to_string(i) + std::string(60, '.') + "\n";
  WriteFile("text.txt", lines);
  Same();
  EXPECT_FALSE(Job(3, 0).at_last_page);
}

TEST_F(AheadTest, AUtf8TextWithoutAPlaceToCutIsDecodedAsItIsRead) {
  // Every line begins with a mark that joins the line feed before it: no
  // part of the text can be decoded on its own.
  std::string text;
  while (text.size() < 2500 * 1024) text += "\xcc\x81" "abc \xe1\xba\xa1 a\xcc\x81\n";
  WriteFile("text.txt", text);
  settings.encoding = "utf-8";
  Same();
}

// The conversion reads a long text ahead in the same way: the same TANU
// bytes and the same counts, to a file (written on the writer's thread) and
// to a pipe.
TEST_F(AheadTest, ALongConversionComesOutAsReadABlockAtATime) {
  struct Converted {
    std::string bytes;
    TextCounts counts;
  };
  const auto convert = [](const std::string& text, const char* encoding, int workers, bool to_pipe) {
    WriteFile("in.txt", text);
    std::FILE* in = std::fopen("in.txt", "rb");
    std::FILE* out = to_pipe ? popen("cat > out.tan", "w") : std::fopen("out.tan", "wb");
    TextReader reader;
    reader.Start(in, encoding);
    Converted c;
    EXPECT_TRUE(ConvertStream(reader, out, nullptr, workers));
    c.counts = reader.counts();
    std::fclose(in);
    if (to_pipe) {
      pclose(out);
    } else {
      std::fclose(out);
    }
    c.bytes = ReadFile("out.tan");
    return c;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* encoding;
  } cases[] = {
      {"VISCII", VisciiLines(1500 * 1024, 5), "viscii"},
      {"UTF-8", Utf8Lines(1500 * 1024, 5), "auto"},
  };
  for (const Case& c : cases) {
    for (bool to_pipe : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (to_pipe ? ", to a pipe" : ", to a file"));
      const Converted alone = convert(c.text, c.encoding, 0, to_pipe);
      const Converted ahead = convert(c.text, c.encoding, 3, to_pipe);
      EXPECT_GT(alone.bytes.size(), c.text.size() / 2);
      EXPECT_TRUE(ahead.bytes == alone.bytes) << ahead.bytes.size() << " bytes, not " << alone.bytes.size();
      EXPECT_EQ(ahead.counts.not_in_viscii, alone.counts.not_in_viscii);
      EXPECT_EQ(ahead.counts.malformed, alone.counts.malformed);
      EXPECT_EQ(ahead.counts.look_alikes, alone.counts.look_alikes);
      EXPECT_EQ(ahead.counts.left_out, alone.counts.left_out);
    }
  }
}

// Where no thread can be started (a user at the limit of their processes),
// the job reads and prepares each part itself, with the same result.
TEST_F(AheadTest, WithoutThreadsTheJobReadsAheadItself) {
  chmod(dir.path().c_str(), 0755);  // the unprivileged child must get in
  WriteFile("text.txt", PartEndsAtLastPage());
  settings.encoding = "viscii";
  settings.top_margin = 2;
  settings.bottom_margin = 3;
  settings.spacing = 3;
  const int status = RunUnprivileged([&] {
    const Result alone = Job(0, 0);
    rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) return 2;
    try {
      std::thread([] {}).join();
      return 3;  // threads can still be started
    } catch (const std::system_error&) {
    }
    const Result ahead = Job(3, 0);
    const bool same = ahead.outcome == alone.outcome && ahead.printed == alone.printed &&
                      ahead.log == alone.log && ahead.pages == alone.pages &&
                      ahead.at_last_page == alone.at_last_page && alone.at_last_page;
    return same ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kopran::test
