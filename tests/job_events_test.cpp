// A print job runs on a JobSettings of its own and tells what happens only
// through its JobEvents: an observer that records every event sees the
// download, each page, each question whether to stop, each cut line and
// each failure with its reason, in order.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "output/printjob.h"
#include "printer/softfont.h"

namespace kopran::test {
namespace {

class Recorder : public JobEvents {
 public:
  explicit Recorder(int stop_after = 0) : stop_after_(stop_after) {}
  void DownloadBegins() override { log.push_back("download"); }
  void DownloadMark() override { ++marks; }
  void DownloadEnds() override { log.push_back("downloaded, marks " + std::to_string(marks)); }
  void Printing() override { log.push_back("printing"); }
  void PageDone(int page) override {
    log.push_back("page " + std::to_string(page));
    last_page_ = page;
  }
  bool StopWanted() override {
    const bool stop = stop_after_ != 0 && last_page_ >= stop_after_;
    log.push_back(stop ? "stop" : "go on");
    return stop;
  }
  void LineCut(int line) override { log.push_back("cut on line " + std::to_string(line)); }
  void Failed(PrintOutcome outcome, const std::string& reason) override {
    log.push_back("failed " + std::to_string(outcome) + ": " + reason);
  }
  std::vector<std::string> log;
  int marks = 0;

 private:
  int stop_after_;
  int last_page_ = 0;
};

std::string Lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::string Join(const std::vector<std::string>& log) {
  std::string s;
  for (const std::string& e : log) s += e + "\n";
  return s;
}

class JobEventsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("Courier.kpf", std::string(51200, '\x33'));
    settings.font_name = "Courier";
    settings.font_file = "Courier.kpf";
    settings.text_file = "text.txt";
    settings.metadata.title = "text.txt";
    settings.encoding = "viscii";
  }
  TempDir dir;
  JobSettings settings;
  JobSummary summary;
};

struct EventCase {
  const char* what;
  std::string text;
  int stop_after;       // the recorder asks to stop once this page is done (0: never)
  const char* printer;  // KOPRAN2_PRINTER, or nullptr for the capture
  PrintOutcome outcome;
  std::vector<std::string> log;
  int pages, stopped_after, cut;
};

TEST_F(JobEventsTest, AnObserverSeesEveryEventOfAJob) {
  // 55 lines fill a page of the default layout (lines 3 to 57).
  const std::string long_line(200, 'x');
  const EventCase cases[] = {
      {"three pages, stopped after page 2", Lines(3 * 55 - 5), 2, nullptr, PrintDone,
       {"download", "download", "downloaded, marks 9", "printing", "page 1", "go on", "page 2", "stop"},
       2, 2, 0},
      {"three pages to the end", Lines(3 * 55 - 5), 0, nullptr, PrintDone,
       {"download", "download", "downloaded, marks 9", "printing", "page 1", "go on", "page 2", "go on", "page 3"},
       3, 0, 0},
      {"a cut line, then the last line cut without a line end",
       "short\n" + long_line + "\nshort\n" + long_line, 0, nullptr, PrintDone,
       {"download", "download", "downloaded, marks 9", "printing", "cut on line 4", "cut on line 6", "page 1"},
       1, 0, 2},
      {"a printer that is a folder", "text\n", 0, "file:.", PrintNoPrinter,
       {"download", "failed 4: printer not ready: is a folder"}, 0, 0, 0},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("text.txt", c.text);
    // A session of its own, nothing downloaded: to the printer, or to printed.
    PrintSession session(c.printer ? PortOptions{c.printer} : MemoryDestination(printed));
    Recorder recorder(c.stop_after);
    EXPECT_EQ(RunPrintJob(settings, session, recorder, summary), c.outcome);
    EXPECT_EQ(Join(recorder.log), Join(c.log));
    EXPECT_EQ(summary.Pages, c.pages);
    EXPECT_EQ(summary.StoppedAfter, c.stopped_after);
    EXPECT_EQ(summary.CutLines, c.cut);
    EXPECT_EQ(session.text.file(), nullptr) << "the text file is closed";
  }
}

TEST_F(JobEventsTest, FailuresBeforeThePrinterAreToldWithTheirReason) {
  WriteFile("text.txt", "text\n");
  WriteFile("Short.kpf", std::string(100, '\x33'));
  struct Case {
    const char* text_file;
    const char* font;
    const char* font_file;
    PrintOutcome outcome;
    const char* log;
  } cases[] = {
      {"missing.txt", "Courier", "Courier.kpf", PrintNoText, "failed 1: can't open missing.txt: no such file"},
      {"text.txt", "Nofont", "", PrintNoFont, "download\nfailed 2: can't find font file Nofont.kpf"},
      {"text.txt", "Short", "Short.kpf", PrintBadFont, "download\nfailed 3: font file Short.kpf is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    PrintSession session(MemoryDestination(printed));
    printed.clear();
    settings.text_file = settings.metadata.title = c.text_file;
    settings.font_name = c.font;
    settings.font_file = c.font_file;
    Recorder recorder;
    EXPECT_EQ(RunPrintJob(settings, session, recorder, summary), c.outcome);
    EXPECT_EQ(Join(recorder.log), std::string(c.log) + "\n");
    EXPECT_EQ(printed, "") << "nothing reaches the printer";
    EXPECT_EQ(session.text.file(), nullptr);
  }
}

// Asks to stop from its `from`-th question on; counts the questions.
class StopLater : public JobEvents {
 public:
  explicit StopLater(int from) : from_(from) {}
  bool StopWanted() override { return ++asked >= from_; }
  int asked = 0;

 private:
  int from_;
};

// A line that never ends, from a FIFO: `piece` written over and over (up to
// `limit` bytes, so that a job that cannot be stopped ends the test with
// its text instead of hanging it) until the job closes its end.
class EndlessLine {
 public:
  EndlessLine(const char* path, std::string piece, std::size_t limit) : path_(path) {
    ::unlink(path);
    EXPECT_EQ(::mkfifo(path, 0600), 0);
    previous_ = ::signal(SIGPIPE, SIG_IGN);
    writer_ = std::thread([this, piece, limit] {
      const int fd = ::open(path_, O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      std::string block;
      while (block.size() < (1u << 16)) block += piece;
      for (std::size_t sent = 0; sent < limit;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n <= 0) break;  // the job has closed the text
        sent += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  ~EndlessLine() {
    writer_.join();
    ::signal(SIGPIPE, previous_);
    ::unlink(path_);
  }

 private:
  const char* path_;
  std::thread writer_;
  void (*previous_)(int);
};

TEST_F(JobEventsTest, ALineThatNeverEndsIsStoppedWithinAPartOfItsText) {
  // No line end, so no page end: the job asks between the parts it reads.
  // Told to stop, it ends the line and the page where it has come to.
  struct Case {
    const char* what;
    const char* piece;  // the line's text, over and over from a FIFO (nullptr: a sparse file of NULs)
    const char* encoding;
    int workers;
    int right;  // lines cut at this column by the layout (0: none)
  } cases[] = {
      {"VISCII, a block at a time", "Vi\xea\xe7t ", "viscii", 0, 0},
      {"UTF-8, read ahead", "Việt Nam ", "utf-8", 2, 0},
      {"UTF-8 laid out, cut at a right margin", "Việt Nam ", "utf-8", 0, 40},
      {"a file of 1 GB laid out, read ahead from its start", nullptr, "viscii", 2, 40},
  };
  constexpr std::size_t kLimit = 64u << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.text_file = settings.metadata.title = "endless";
    settings.encoding = c.encoding;
    settings.layout.right = c.right;
    printed.clear();
    std::optional<EndlessLine> line;
    if (c.piece) {
      line.emplace("endless", c.piece, kLimit);
    } else {
      WriteFile("endless", "");
      ASSERT_EQ(::truncate("endless", off_t{1} << 30), 0);
    }
    PrintSession session(MemoryDestination(printed));
    session.ahead_workers = c.workers;
    StopLater events(3);
    EXPECT_EQ(RunPrintJob(settings, session, events, summary), PrintDone);
    EXPECT_EQ(events.asked, 3);
    EXPECT_EQ(summary.Pages, 1);
    EXPECT_EQ(summary.StoppedAfter, 1);
    EXPECT_EQ(summary.CutLines, 1) << "the one line, cut at the page's edge";
    EXPECT_EQ(session.text.file(), nullptr) << "the text file is closed";
    // Promptly: within a few parts of the text (a UTF-8 one with no place
    // to cut runs to a megabyte), far from the writer's limit.
    EXPECT_LT(printed.size(), 8u << 20);
    line.reset();
    // The line ended, then the one page: its form feed is the last byte,
    // and the only one after the set-up.
    ASSERT_GT(printed.size(), 3u);
    EXPECT_EQ(printed.substr(printed.size() - 3), "\r\n\f");
    const std::size_t text_start = printed.rfind("\033&l");
    ASSERT_NE(text_start, std::string::npos);
    EXPECT_EQ(printed.find('\f', text_start), printed.size() - 1);
  }
  std::remove("endless");
}

// Events that run out of memory at one of their calls, as an allocation on
// the job's own thread would (the menu's, while it makes a line or takes a
// key): std::bad_alloc from the call.
class RunsOutOfMemory : public Recorder {
 public:
  RunsOutOfMemory(const char* at, int nth) : at_(at), nth_(nth) {}
  void DownloadMark() override {
    Recorder::DownloadMark();
    Maybe("mark");
  }
  void Printing() override {
    Recorder::Printing();
    Maybe("printing");
  }
  void PageDone(int page) override {
    Recorder::PageDone(page);
    Maybe("page");
  }
  bool StopWanted() override {
    Maybe("stop?");
    return Recorder::StopWanted();
  }
  void LineCut(int line) override {
    Recorder::LineCut(line);
    Maybe("cut");
  }

 private:
  void Maybe(const std::string& call) {
    if (call == at_ && --nth_ == 0) throw std::bad_alloc();
  }
  std::string at_;
  int nth_;
};

// The form feeds after the download (none before it has ended).
std::size_t Sheets(const std::string& job) {
  const std::size_t from = job.find("\033&l");
  if (from == std::string::npos) return 0;
  return static_cast<std::size_t>(std::count(job.begin() + static_cast<std::ptrdiff_t>(from), job.end(), '\f'));
}

// Memory that runs out on the job's thread, wherever the job is, ends it as
// a read error with "out of memory": the pages sent are whole (the page
// begun is ended), the port is closed, the text file too, and the next job
// of the session prints in full. Read ahead or not.
TEST_F(JobEventsTest, MemoryThatRunsOutOnTheJobsThreadEndsWithWholePages) {
  const std::string long_line(200, 'x');
  std::string text = Lines(55 + 20) + long_line + "\n" + Lines(55 + 10);  // a cut line on page 2, 3 pages
  std::string ahead;  // long enough to be read ahead: 20 pages and more
  for (int i = 0; ahead.size() < 200000; ++i) ahead += "line " + std::to_string(i) + " of a longer text\n";
  struct Case {
    const char* at;
    int nth;
    bool read_ahead;
    std::size_t sheets;  // whole pages sent
  } cases[] = {
      {"mark", 3, false, 0},     // in the download
      {"printing", 1, false, 0}, // before the first page
      {"page", 2, false, 2},     // as page 2 ends
      {"stop?", 1, false, 1},    // asked after page 1, page 2 not begun
      {"cut", 1, false, 2},      // in the middle of page 2
      {"page", 5, true, 5},      // reading ahead
      {"stop?", 3, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.at) + " " + std::to_string(c.nth) + (c.read_ahead ? ", read ahead" : ""));
    WriteFile("text.txt", c.read_ahead ? ahead : text);
    PrintSession whole_session(MemoryDestination(printed));
    whole_session.ahead_workers = c.read_ahead ? 2 : 0;
    printed.clear();
    Recorder all;
    ASSERT_EQ(RunPrintJob(settings, whole_session, all, summary), PrintDone);
    const std::string whole = printed;

    PrintSession session(MemoryDestination(printed));
    session.ahead_workers = c.read_ahead ? 2 : 0;
    printed.clear();
    RunsOutOfMemory events(c.at, c.nth);
    EXPECT_EQ(RunPrintJob(settings, session, events, summary), PrintNoRead);
    ASSERT_FALSE(events.log.empty());
    EXPECT_EQ(events.log.back(), "failed 5: can't read text.txt: out of memory");
    EXPECT_EQ(session.text.file(), nullptr) << "the text file is closed";
    EXPECT_EQ(Sheets(printed), c.sheets);
    EXPECT_EQ(summary.Pages, static_cast<int>(c.sheets));
    if (c.sheets > 0) {
      EXPECT_EQ(printed.back(), '\f') << "a cut page";
      // What went out is the whole job's up to the page that was ended.
      const std::size_t last = printed.size() - 1;
      EXPECT_EQ(printed.substr(0, last), whole.substr(0, last));
    } else {
      EXPECT_EQ(whole.compare(0, printed.size(), printed), 0);
    }
    // The session goes on: the next job prints the text whole.
    printed.clear();
    Recorder next;
    EXPECT_EQ(RunPrintJob(settings, session, next, summary), PrintDone);
    EXPECT_EQ(Sheets(printed), Sheets(whole));
    EXPECT_EQ(printed.compare(printed.size() - 200, 200, whole, whole.size() - 200, 200), 0);
  }
}

}  // namespace
}  // namespace kopran::test
