// A long text is read, decoded and made into lines ahead of the print job,
// on threads of their own. The job must come out as the job that reads its
// text a block at a time: the same bytes, the same events in the same order,
// the same summary and the same report of the text's decoding, wherever the
// parts of the text are cut and whatever stops the job.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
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

// Where no thread, or not all of them, can be started (a user at the limit
// of their processes), the job reads and prepares the parts itself or with
// the threads it got, with the same result; so does the conversion.
TEST_F(AheadTest, AtTheLimitOfProcessesTheJobLosesNothing) {
  chmod(dir.path().c_str(), 0755);  // the unprivileged child must get in
  WriteFile("text.txt", PartEndsAtLastPage());
  settings.encoding = "viscii";
  settings.top_margin = 2;
  settings.bottom_margin = 3;
  settings.spacing = 3;
  const auto convert = [](int workers) {
    std::FILE* in = std::fopen("text.txt", "rb");
    std::FILE* out = std::tmpfile();
    TextReader reader;
    reader.Start(in, "viscii");
    const bool done = ConvertStream(reader, out, nullptr, workers);
    std::string bytes(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    const bool whole = std::fread(bytes.data(), 1, bytes.size(), out) == bytes.size();
    std::fclose(in);
    std::fclose(out);
    return done && whole ? bytes : std::string();
  };
  // The processes this user may have: one (this one, no thread at all) to
  // four (three of the five threads the job asks for).
  for (const rlim_t limit : {1, 2, 3, 4}) {
    SCOPED_TRACE(std::to_string(limit) + " processes");
    const int status = RunUnprivileged([&] {
      const Result alone = Job(0, 0);
      const std::string converted = convert(0);
      rlimit at{limit, limit};
      if (setrlimit(RLIMIT_NPROC, &at) != 0) return 2;
      if (limit == 1) {
        try {
          std::thread([] {}).join();
          return 3;  // threads can still be started
        } catch (const std::system_error&) {
        }
      }
      const Result ahead = Job(3, 0);
      const bool same = ahead.outcome == alone.outcome && ahead.printed == alone.printed &&
                        ahead.log == alone.log && ahead.pages == alone.pages &&
                        ahead.at_last_page == alone.at_last_page && alone.at_last_page;
      if (!same) return 1;
      return !converted.empty() && convert(3) == converted ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
  }
}

// A thread starter that starts `allowed` threads and then fails as a system
// at its limit does.
ThreadStarter StartsOnly(int allowed) {
  auto left = std::make_shared<int>(allowed);
  return [left](std::function<void()> body) {
    if ((*left)-- <= 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
}

// The parts of a text read ahead, one after another, as the job takes them.
struct ReadAhead {
  std::string text;  // VISCII, as decoded
  int parts = 0, threads = 0;
  bool out_of_memory = false;
};

// Reads the file name in `encoding` ahead on three workers with threads
// from start; prepare (when given) runs on each part after its decoding.
ReadAhead ReadAll(const char* name, const char* encoding, ThreadStarter start,
                  std::function<void(AheadPart&)> prepare = {}) {
  std::FILE* in = std::fopen(name, "rb");
  TextReader reader;
  reader.Start(in, encoding);
  reader.BeginParts(nullptr, 0);
  ReadAhead r;
  {
    Ahead ahead(
        reader, 1 << 15, 3, [] { return std::make_unique<AheadPart>(); },
        [&prepare](AheadPart& part) {
          if (prepare) prepare(part);
        },
        std::move(start));
    r.threads = ahead.Threads();
    while (AheadPart* part = ahead.Next()) {
      r.text += part->text.text;
      ++r.parts;
    }
    r.out_of_memory = ahead.OutOfMemory();
  }
  std::fclose(in);
  return r;
}

// The whole text read a block at a time.
std::string ReadAlone(const char* name, const char* encoding) {
  std::FILE* in = std::fopen(name, "rb");
  TextReader reader;
  reader.Start(in, encoding);
  std::string text;
  unsigned char block[4096];
  while (const std::size_t got = reader.Read(block, sizeof block)) text.append(reinterpret_cast<char*>(block), got);
  std::fclose(in);
  return text;
}

// However many of its threads start, the job gets every part of the text,
// in order: with no worker or no reader it reads them itself, with some of
// the workers it goes on with those; no part is read before that is
// settled (a reader started first would have read parts that the job,
// reading on alone, never got).
TEST_F(AheadTest, EveryPartComesThroughWhateverThreadsStart) {
  struct Case {
    int allowed;  // of the four asked: three workers and the reader
    int threads;  // those that run
  } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 4}};
  for (const bool utf8 : {false, true}) {
    WriteFile("text.txt", utf8 ? Utf8Lines(600 * 1024, 3) : VisciiLines(600 * 1024, 3));
    const char* encoding = utf8 ? "utf-8" : "viscii";
    const std::string whole = ReadAlone("text.txt", encoding);
    ASSERT_GT(whole.size(), 250u * 1024);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(encoding) + ", " + std::to_string(c.allowed) + " threads started");
      const ReadAhead r = ReadAll("text.txt", encoding, StartsOnly(c.allowed));
      EXPECT_EQ(r.threads, c.threads);
      EXPECT_GT(r.parts, 10);
      EXPECT_FALSE(r.out_of_memory);
      EXPECT_EQ(r.text.size(), whole.size());
      EXPECT_TRUE(r.text == whole) << "the text differs";
    }
  }
}

// Memory that runs out preparing a part ends the reading there, on a
// worker or where the job reads alone: the job gets the parts before it,
// in order, then the end, and is told why; nothing waits for ever.
TEST_F(AheadTest, MemoryThatRunsOutEndsTheReadingAndIsTold) {
  WriteFile("text.txt", VisciiLines(600 * 1024, 4));
  const std::string whole = ReadAlone("text.txt", "viscii");
  for (const int allowed : {0, 4}) {
    SCOPED_TRACE(std::to_string(allowed) + " threads started");
    auto prepared = std::make_shared<std::atomic<int>>(0);
    const ReadAhead r = ReadAll("text.txt", "viscii", StartsOnly(allowed), [prepared](AheadPart&) {
      if (++*prepared == 6) throw std::bad_alloc();
    });
    EXPECT_TRUE(r.out_of_memory);
    // The sixth part prepared is not always the sixth of the text: the
    // workers prepare the parts in flight side by side.
    EXPECT_LT(r.parts, 6 + allowed);
    EXPECT_GT(r.text.size(), 0u);
    EXPECT_EQ(whole.compare(0, r.text.size(), r.text), 0) << "not the text's start";
    EXPECT_LT(r.text.size(), whole.size() / 2);
  }
}

}  // namespace
}  // namespace kopran::test
