// Printing from a script: kopran2 --print FILE.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <vector>

#include "harness.h"
#include "port/printer_port.h"

namespace kopran::test {
namespace {

// Runs the built kopran2 as a separate process and judges it by its exit status, its one-line
// message in err.txt and the bytes it leaves in a capture file, socket or PDF. A test first writes
// the fonts, text and, where it matters, the stored settings under relative names, then starts the
// program. Short jobs go through RunProgram, which gives back the exit status. The lock and signal
// tests fork instead, because they must act while the job is still running, and they then have to
// reap the child themselves.
class BatchPrintTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(BatchPrintTest, PrintsWithTheStoredSettingsFromPageOne) {
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteFile("Palatino.kpf", std::string(51200, '\x22'));
  WriteFile("a.txt", "one\ntwo\n");
  // Stored: Palatino, Pica, offset 0, 3 lines/inch, pages 3 to 4 of another
  // file, top line 1, bottom line 1.
  WriteFile("KOPRAN.PAR", "2 0 0 3 3 4 1 1 1 0 39 0 other.txt");
  ASSERT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print a.txt"), 0) << ReadFile("err.txt");
  const std::string cap = ReadFile("cap.prn");
  // The size is asserted first because the substr calls below throw when their offset lies past
  // the end of the string.
  ASSERT_EQ(cap.size(), 60162u + std::string("\x1b&l16C\x1b&l33Pone\r\n\ftwo\r\n\f\f").size());
  // The length is given because the expected text begins with a NUL byte, at which a plain C
  // string would end.
  EXPECT_EQ(cap.substr(18 + 16, 2), std::string("\x00\x78", 2));  // Pica pitch byte
  EXPECT_EQ(cap.substr(4000, 1), "\x22");                               // Palatino's glyphs
  // With one line to a page, "one", "two" and the empty rest after the last line feed give three
  // form feeds, hence the 3 pages in the message. The stored range of 3 to 4 would have left out
  // page one.
  EXPECT_EQ(cap.substr(60162), "\x1b&l16C\x1b&l33Pone\r\n\ftwo\r\n\f\f");
  EXPECT_EQ(ReadFile("KOPRAN.PAR"), "2 0 0 3 3 4 1 1 1 0 39 0 other.txt");  // not written
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: Printed 3 pages to " +
                                     std::filesystem::current_path().string() + "/cap.prn.\n");
}

// A text longer than the 9,999 pages the program numbers: the line says
// that the rest was not printed; a text that ends on page 9999 says nothing
// more. Pages of one line each.
TEST_F(BatchPrintTest, ATextLongerThanTheLastPageSaysTextWasLeft) {
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteFile("KOPRAN.PAR", "0 0 0 3 1 9999 1 1 1 0 39 0 other.txt");
  const std::string printed = "kopran2: Printed 9999 pages to " + std::filesystem::current_path().string() + "/cap.prn.";
  const struct {
    int lines;
    std::string err;
  } cases[] = {
      {9999, printed + "\n"},
      {10000, printed + " The job stopped at page 9999, the last page the program numbers; the rest of the text was not printed.\n"},
      {12345, printed + " The job stopped at page 9999, the last page the program numbers; the rest of the text was not printed.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    std::string text;
    for (int i = 0; i < c.lines; ++i) text += "x\n";
    WriteFile("a.txt", text);
    std::remove("cap.prn");
    ASSERT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print a.txt"), 0) << ReadFile("err.txt");
    EXPECT_EQ(ReadFile("err.txt"), c.err);
  }
}

TEST_F(BatchPrintTest, FailuresAreOneLineAndStatusOne) {
  WriteFile("a.txt", "x");
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print missing.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: can't open missing.txt: no such file\n");
  // Without a Courier.kpf here the built fonts serve; a stored font row of
  // "others" has no name, which no folder has.
  WriteFile("KOPRAN.PAR", "4 1 10 0 1 9999 1 3 57 0 39 0 a.txt");
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print a.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: can't find font file .kpf\n");
  EXPECT_FALSE(std::filesystem::exists("cap.prn"));
  WriteFile("KOPRAN.PAR", "0 1 10 0 1 9999 1 3 57 0 39 0 a.txt");
  WriteFile("Courier.kpf", std::string(51199, '\0'));
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print a.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: font file Courier.kpf is damaged\n");
  EXPECT_FALSE(std::filesystem::exists("cap.prn"));
  WriteFile("Courier.kpf", std::string(51200, '\0'));
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:/nonexistent/dir/cap.prn", "--print a.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt").rfind("kopran2: printer not ready: ", 0), 0u) << ReadFile("err.txt");
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:/dev/full", "--print a.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt").rfind("kopran2: printer not ready: ", 0), 0u) << ReadFile("err.txt");
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--print /proc/self/mem"), 1);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: can't read /proc/self/mem\n");
}

// True when /proc/locks shows pid waiting for a flock.
bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  // A blocked request is marked with "->" in /proc/locks. The spaces around the number keep pid
  // 123 from matching 1234.
  while (std::getline(locks, line))
    if (line.find("-> FLOCK") != std::string::npos &&
        line.find(" " + std::to_string(pid) + " ") != std::string::npos)
      return true;
  return false;
}

TEST_F(BatchPrintTest, AJobWaitsForTheCaptureFileThatAnotherJobHolds) {
  WriteFile("Courier.kpf", std::string(51200, '\0'));
  WriteFile("a.txt", "mine\n");
  // Another job holds the capture file.
  const int held = open("cap.prn", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  // A flock lasts until every descriptor of the same open file is closed. O_CLOEXEC drops the
  // child's inherited copy at exec; otherwise close(held) below would not free the lock and the
  // job would wait for good.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("KOPRAN2_PRINTER", "file:cap.prn", 1);
    execl(KOPRAN2_BINARY, "kopran2", "--print", "a.txt", static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the test program's exit handlers in the child, and
    // 127 then shows up in the status check.
    _exit(127);
  }
  bool waited = false, ended = false;
  int status = 0;
  // Polls for about 10 seconds at most (2000 times 5 ms) and stops early if the job ends without
  // waiting.
  for (int i = 0; i < 2000 && !waited && !ended; ++i) {
    waited = WaitsForALock(child);
    // A match here has already reaped the child, so ended must keep the code below from waiting
    // for it again.
    ended = !waited && waitpid(child, &status, WNOHANG) == child;
    if (!waited && !ended) usleep(5000);
  }
  EXPECT_TRUE(waited) << "the job did not wait for the capture file";
  if (waited) {
    // While it waits, the job must not have written anything to the file.
    EXPECT_EQ(ReadFile("cap.prn"), "");
    // The other job's end: its bytes, then the lock goes.
    ASSERT_EQ(write(held, "other job\f", 10), 10);
    close(held);
    ASSERT_EQ(waitpid(child, &status, 0), child);
  } else {
    // The lock has to go before the wait, or a job that blocks on it late would never end.
    close(held);
    if (!ended) waitpid(child, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string cap = ReadFile("cap.prn");
  EXPECT_EQ(cap.substr(0, 10), "other job\f");
  // The escape is octal because in "\x1bE" the E would be read as one more hex digit.
  EXPECT_EQ(cap.compare(10, 2, "\033E"), 0) << "the job's own bytes follow whole";
  EXPECT_EQ(cap.back(), '\f');
}

// Starts kopran2 --print FILE with the printer given, in the background.
pid_t StartPrint(const std::string& printer, const char* file) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("KOPRAN2_PRINTER", printer.c_str(), 1);
    freopen("err.txt", "w", stderr);
    execl(KOPRAN2_BINARY, "kopran2", "--print", file, static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// True once the process catches sig (its handler is installed).
bool Catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // SigCgt is a hexadecimal mask in which signal n has bit n - 1: SIGTERM, 15, is bit 14, or
  // 0x4000.
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// A missing file counts as 0 bytes, so a caller can poll before the job has created it.
std::size_t FileSize(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// 12,000 pages of 55 lines at the stored settings (no page numbers).
void WriteLongText() {
  // 61 bytes with the line feed, or 62 once printed with CR LF. The whole file is 12000 * 55 * 61
  // = 40,260,000 bytes.
  std::string line = "Lorem ipsum dolor sit amet, consectetur adipiscing elit sed.\n";
  std::string page;
  for (int i = 0; i < 55; ++i) page += line;
  std::FILE* f = std::fopen("long.txt", "wb");
  for (int i = 0; i < 12000; ++i) std::fwrite(page.data(), 1, page.size(), f);
  std::fclose(f);
}

TEST_F(BatchPrintTest, ASignalEndsTheJobAfterWholePagesAndTheRunFails) {
  WriteFile("Courier.kpf", std::string(51200, '\0'));
  WriteLongText();
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    // Without this the capture of the signal before would satisfy the size wait at once.
    std::remove("cap.prn");
    const pid_t child = StartPrint("file:cap.prn", "long.txt");
    // Well into the job, far from its end.
    for (int i = 0; i < 4000 && FileSize("cap.prn") < 200000; ++i) usleep(1000);
    // 200000 bytes is well past the 60162 that precede the text, so some pages are out. If the
    // wait gave up after its 4000 rounds, the size check below fails.
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal, not ended by it";
    // The shell's convention for a run ended by a signal: 143 for SIGTERM, 129 for SIGHUP, 130 for
    // SIGINT.
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    const std::string cap = ReadFile("cap.prn");
    ASSERT_GT(cap.size(), 200000u);
    // Whole pages: each ends in a form feed, all pages after the first are
    // alike, and the job stopped before its end.
    EXPECT_EQ(cap.back(), '\f');
    std::vector<std::size_t> ends;
    // The search starts behind the font data, where a byte of value 12 would not be the end of a
    // page.
    for (std::size_t at = cap.find('\f', 60162); at != std::string::npos; at = cap.find('\f', at + 1))
      ends.push_back(at);
    // Three ends are the fewest that give two distances to compare. The first page is left out of
    // the comparison, as setup codes precede its text.
    ASSERT_GE(ends.size(), 3u);
    EXPECT_LT(ends.size(), 12000u);
    for (std::size_t i = 2; i < ends.size(); ++i)
      ASSERT_EQ(ends[i] - ends[i - 1], ends[1] - ends[0]) << "page " << i + 1;
    // It says how far it came.
    const std::string pages = std::to_string(ends.size());
    // The count reported must equal the form feeds found in the capture, not the pages the job had
    // meant to print.
    EXPECT_EQ(ReadFile("err.txt"), "kopran2: Printed " + pages + " pages to " +
                                       std::filesystem::current_path().string() +
                                       "/cap.prn. Stopped after page " + pages + ".\n");
  }
}

TEST_F(BatchPrintTest, ASignalClosesTheConnectionToANetworkPrinterCleanly) {
  WriteFile("Courier.kpf", std::string(51200, '\0'));
  WriteLongText();
  // A network printer on a loopback port.
  const LoopbackListener network = ListenOnLoopback();
  ASSERT_GE(network.fd, 0);
  const int listener = network.fd;
  const pid_t child = StartPrint(network.uri, "long.txt");
  const int printer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(printer, 0);
  timeval wait{20, 0};
  setsockopt(printer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::size_t got = 0;
  bool signalled = false;
  char buf[65536];
  ssize_t r;
  while ((r = recv(printer, buf, sizeof buf, 0)) > 0) {
    got += static_cast<std::size_t>(r);
    if (!signalled && got > 200000) {
      kill(child, SIGTERM);
      signalled = true;
    }
  }
  const int err = errno;
  close(printer);
  EXPECT_TRUE(signalled);
  EXPECT_EQ(r, 0) << "not an orderly end of the connection: " << std::strerror(err);
  EXPECT_LT(got, 12000u * 55 * 62) << "the job went on to its end";
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal, not ended by it";
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

TEST_F(BatchPrintTest, ASignalLeavesAVirtualPrinterPdfOfThePagesPrintedSoFar) {
  WriteFile("Courier.kpf", std::string(51200, '\0'));
  WriteLongText();
  const pid_t child = StartPrint("pdf:out.pdf", "long.txt");
  // Before the handler is installed SIGTERM would simply kill the process, so the test waits for
  // it, for about 10 seconds at most.
  for (int i = 0; i < 10000 && !Catches(child, SIGTERM); ++i) usleep(1000);
  usleep(500000);  // some pages into the job
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal, not ended by it";
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  std::FILE* info = popen("pdfinfo out.pdf 2>&1", "r");
  ASSERT_NE(info, nullptr);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, info)) text += buf;
  // pclose returns pdfinfo's exit status, and 0 shows that it could read the PDF as a finished
  // file.
  EXPECT_EQ(pclose(info), 0) << text;
  const std::size_t at = text.find("Pages:");
  ASSERT_NE(at, std::string::npos) << text;
  // 6 is the length of "Pages:"; atoi skips the blanks after it.
  const int pages = std::atoi(text.c_str() + at + 6);
  EXPECT_GE(pages, 1);
  EXPECT_LT(pages, 12000);
}

// An argument that begins with "-" and is no option, or an encoding that
// no text can be read in, is refused with the usage and status 2, before
// anything is read or written; a file of such a
// name is given as ./-name or after "--".
TEST_F(BatchPrintTest, UnknownOptionsAreRefusedWithTheUsage) {
  WriteFile("KOPRAN.PAR", "0 1 10 0 3 7 1 3 57 0 39 0 kept.txt");
  const std::string unknown =
      ": unknown encoding (not auto, viscii, utf-8 or a name the system's iconv knows)";
  const struct {
    const char* args;
    std::string why;
  } refused[] = {
      {"-h", "unknown option -h"},
      {"--bogus", "unknown option --bogus"},
      {"--encodings=utf-8 a.txt", "unknown option --encodings=utf-8"},
      {"--print a.txt --wrap=yes", "--wrap takes no value"},
      {"--encoding utf-8 --encoding viscii a.txt", "--encoding is given twice"},
      // A name of no encoding that iconv knows, and names with blanks,
      // control codes or iconv's flags, which iconv is not asked about.
      {"--encoding no-such-charset --print a.txt", "--encoding no-such-charset" + unknown},
      {"--encoding ' ' --print a.txt", "--encoding  " + unknown},
      {"--encoding 'utf-8\n' --print a.txt", "--encoding utf-8\\n" + unknown},
      {"--encoding 'UTF-8//IGNORE' a.txt", "--encoding UTF-8//IGNORE" + unknown},
      {"--print -h", "unknown option -h"},
      {"--print a.txt --bogus", "unknown option --bogus"},
      {"--convert -x out.tan", "unknown option -x"},
      {"--print --convert a.txt b.tan", "one of --print and --convert, once"},
      {"a.txt -v", "unknown option -v"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(RunProgram("", c.args), 2);
    const std::string err = ReadFile("err.txt");
    EXPECT_EQ(err.rfind(std::string("kopran2: ") + c.why + "\n\nUsage: kopran2 [FILE]", 0), 0u) << err;
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), "0 1 10 0 3 7 1 3 57 0 39 0 kept.txt");
  }
  // Files whose names begin with "-".
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteFile("-h", "dash\n");
  for (const char* args : {"--print ./-h", "--print -- -h"}) {
    SCOPED_TRACE(args);
    std::remove("cap.prn");
    EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", args), 0) << ReadFile("err.txt");
    EXPECT_NE(ReadFile("cap.prn").find("dash"), std::string::npos);
  }
  // After "--" even --print is a name: the menu's, which needs a terminal.
  EXPECT_EQ(RunProgram("", "-- --print -h"), 2);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: needs an interactive terminal\n");
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn", "--convert -- -h out.tan"), 0) << ReadFile("err.txt");
  EXPECT_EQ(ReadFile("out.tan"), "dash\n");
}

// A text file that does not open is reported with the system's reason.
TEST_F(BatchPrintTest, ATextFileThatDoesNotOpenIsReportedWithTheReason) {
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteFile("secret.txt", "secret\n");
  chmod("secret.txt", 0);
  // Linux lets a folder be opened for reading and fails only the read, so a failed open alone
  // would not reveal this case.
  mkdir("folder.txt", 0755);
  // Root reads any file: the unreadable one is tried as nobody.
  const std::string as_user =
      geteuid() == 0 ? "KOPRAN2_PRINTER=file:/dev/null setpriv --reuid=65534 --regid=65534 --clear-groups"
                     : "KOPRAN2_PRINTER=file:/dev/null";
  // Lets the other user into the working folder; without that, access would be denied for the
  // folder and not for the mode of secret.txt.
  chmod(".", 0755);
  const struct {
    const char* args;
    // May hold more than variables: for root, as_user also puts setpriv in front of the program.
    std::string env;
    const char* line;
  } cases[] = {
      {"--print nothere.txt", "", "kopran2: can't open nothere.txt: no such file\n"},
      {"--print no/such/folder.txt", "", "kopran2: can't open no/such/folder.txt: no such file\n"},
      {"--print folder.txt", "", "kopran2: can't open folder.txt: is a folder\n"},
      {"--print secret.txt", as_user, "kopran2: can't open secret.txt: permission denied\n"},
      {"--convert nothere.txt out.tan", "", "kopran2: can't open nothere.txt: no such file\n"},
      {"--convert secret.txt /dev/null", as_user, "kopran2: can't open secret.txt: permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(RunProgram(c.env, c.args), 1);
    EXPECT_EQ(ReadFile("err.txt"), c.line);
  }
}

TEST_F(BatchPrintTest, InteractiveRunNeedsATerminal) {
  EXPECT_EQ(RunProgram("", "a.txt"), 2);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: needs an interactive terminal\n");
  // The refusal comes before any settings are saved.
  EXPECT_FALSE(std::filesystem::exists("KOPRAN.PAR"));
  // Help and version need no terminal; they go to standard output with status 0.
  EXPECT_EQ(RunProgram("", "--help"), 0);
  EXPECT_NE(ReadFile("out.txt").find("Usage: kopran2 [FILE]"), std::string::npos);
  EXPECT_EQ(RunProgram("", "--version"), 0);
  EXPECT_EQ(ReadFile("out.txt").rfind("kopran2 ", 0), 0u);
}

// The program run with a limit of the shell's first ("ulimit -v 20000"),
// its jobs to printer, its standard input empty and its output in out.txt
// and err.txt: its exit status, or -1 when a signal ended it.
int RunLimited(const std::string& limit, const std::string& printer, const std::string& args) {
  const std::string command = limit + "; KOPRAN2_PRINTER=" + printer + " exec " + std::string(KOPRAN2_BINARY) +
                              " " + args + " </dev/null >out.txt 2>err.txt";
  const int status = std::system(("sh -c '" + command + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// a.txt: 4 MB of UTF-8 lines, long enough to be read ahead.
void WriteLongUtf8Text() {
  std::string text;
  for (int i = 0; text.size() < 4000000; ++i)
    text += "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t l\xc3\xa0 ng\xc3\xb4n ng\xe1\xbb\xaf " + std::to_string(i) + "\n";
  WriteFile("a.txt", text);
}

// No hidden temporary file is left in the current folder.
void ExpectNoTemporaryLeft() {
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left: " << entry.path();
}

// Under a limit of the address space (ulimit -v), memory runs out on the
// threads that read a long UTF-8 text ahead, or the threads cannot be
// started, at limits that depend on the machine: every run either prints
// and converts the whole text, or says "out of memory" with status 1, the
// capture holding whole pages and the old conversion kept with no
// temporary left. None ends on a signal.
TEST_F(BatchPrintTest, MemoryThatRunsOutIsSaidWithWholePages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteLongUtf8Text();
  WriteOneLineParamFile();
  ASSERT_EQ(RunProgram("KOPRAN2_PRINTER=file:whole.prn", "--print a.txt"), 0) << ReadFile("err.txt");
  ASSERT_EQ(RunProgram("", "--convert a.txt whole.tan"), 0) << ReadFile("err.txt");
  const std::string whole = ReadFile("whole.prn"), converted = ReadFile("whole.tan");
  const auto limited = [](int kb, const std::string& args) {
    return RunLimited("ulimit -v " + std::to_string(kb), "file:cap.prn", args);
  };
  int short_of_memory = 0;
  for (int kb = 20000; kb <= 90000; kb += 2500) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kb));
    std::remove("cap.prn");
    const int printed = limited(kb, "--print a.txt");
    const std::string cap = ReadFile("cap.prn"), err = ReadFile("err.txt");
    if (printed == 0) {
      EXPECT_TRUE(cap == whole) << cap.size() << " bytes, not " << whole.size() << "; " << err;
    } else {
      ++short_of_memory;
      EXPECT_EQ(printed, 1) << err;
      EXPECT_EQ(err, "kopran2: can't read a.txt: out of memory\n");
      EXPECT_LT(cap.size(), whole.size());
      if (!cap.empty()) EXPECT_EQ(cap.back(), '\f') << "a cut page";
    }
    WriteFile("out.tan", "previous");
    const int status = limited(kb, "--convert a.txt out.tan");
    const std::string out = ReadFile("out.tan");
    if (status == 0) {
      EXPECT_TRUE(out == converted) << out.size() << " bytes, not " << converted.size();
    } else {
      ++short_of_memory;
      EXPECT_EQ(status, 1);
      EXPECT_EQ(ReadFile("err.txt"), "kopran2: can't read a.txt: out of memory\n");
      EXPECT_EQ(out, "previous");
    }
    ExpectNoTemporaryLeft();
  }
  std::printf("%d of the runs were short of memory\n", short_of_memory);
}

// The same to the virtual printer, where memory runs out too while it
// renders the pages the job sends it: every run either prints the whole
// PDF, or says "out of memory" with status 1. Run out reading the text, the
// PDF is completed with the pages sent; run out in the virtual printer, the
// PDF is dropped and the old one kept. No temporary is left, and none ends
// on a signal.
TEST_F(BatchPrintTest, MemoryThatRunsOutInTheVirtualPrinterDropsItsPdf) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteLongUtf8Text();
  ASSERT_EQ(RunProgram("KOPRAN2_PRINTER=pdf:whole.pdf", "--print a.txt"), 0) << ReadFile("err.txt");
  const std::string whole = ReadFile("whole.pdf");
  int completed = 0, dropped = 0;
  for (int kb = 15000; kb <= 60000; kb += 1500) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kb));
    WriteFile("cap.pdf", "previous");
    const int status = RunLimited("ulimit -v " + std::to_string(kb), "pdf:cap.pdf", "--print a.txt");
    ASSERT_NE(status, -1) << "ended by a signal: " << ReadFile("err.txt");
    const std::string pdf = ReadFile("cap.pdf"), err = ReadFile("err.txt");
    if (status == 0) {
      EXPECT_TRUE(pdf == whole) << pdf.size() << " bytes, not " << whole.size() << "; " << err;
    } else if (err == "kopran2: can't read a.txt: out of memory\n") {
      ++completed;
      EXPECT_EQ(status, 1);
      EXPECT_LT(pdf.size(), whole.size());
      EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    } else {
      ++dropped;
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err, "kopran2: printer not ready: " + dir.path() + "/cap.pdf: out of memory; no page went out whole\n");
      EXPECT_EQ(pdf, "previous");
    }
    ExpectNoTemporaryLeft();
  }
  std::printf("%d runs completed their PDF short of memory, %d dropped it\n", completed, dropped);
}

// Lines enough for many pages, with no form feed in them.
std::string ManyPages() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of a text that fills many pages\n";
  return text;
}

// Past the limit of file sizes (ulimit -f) the program is not ended by the
// signal: the write fails. A capture says how far it got, the last page
// that went out whole (the one before the cut); a conversion says "file
// too large", keeps the old file and leaves no temporary.
TEST_F(BatchPrintTest, PastTheFileSizeLimitTheLastWholePageIsSaid) {
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteFile("a.txt", ManyPages());
  WriteFile("old.tan", "previous");
  const auto limited = [](const std::string& args) { return RunLimited("ulimit -f 200", "file:cap.prn", args); };
  ASSERT_EQ(limited("--print a.txt"), 1) << ReadFile("err.txt");
  const std::string cap = ReadFile("cap.prn");
  EXPECT_GT(cap.size(), 60000u);  // the limit, in the blocks of the shell
  const auto whole = std::count(cap.begin(), cap.end(), '\f');
  ASSERT_GT(whole, 10);
  EXPECT_NE(cap.back(), '\f');
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: printer not ready: " + dir.path() + "/cap.prn: file too large; page " +
                                     std::to_string(whole) + " is the last whole page\n");
  ASSERT_EQ(limited("--convert a.txt old.tan"), 1);
  EXPECT_EQ(ReadFile("err.txt"), "kopran2: can't write output file old.tan: file too large\n");
  EXPECT_EQ(ReadFile("old.tan"), "previous");
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left: " << entry.path();
}

// A signal while the job waits on a FIFO whose reader has stopped reading:
// the job says where it stopped, as for any signal, and the run ends with
// 128 + the signal's number; the pages it names are those in the pipe.
TEST_F(BatchPrintTest, ASignalWhileTheReaderHasStoppedSaysWhereTheJobStopped) {
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteFile("a.txt", ManyPages());
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // A reader that never reads: the pipe fills and the job's write waits.
  const int reader = open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("KOPRAN2_PRINTER", "file:fifo", 1);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    execl(KOPRAN2_BINARY, KOPRAN2_BINARY, "--print", "a.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The pipe is full when what it holds stops growing.
  int held = -1, was = -2;
  for (int i = 0; i < 200 && (held != was || held <= 0); ++i) {
    usleep(20000);
    was = held;
    ioctl(reader, FIONREAD, &held);
  }
  ASSERT_GT(held, 51200) << "the job did not fill the pipe";
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::string got;
  char buf[65536];
  for (ssize_t r; (r = read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(r));
  close(reader);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  const auto pages = std::count(got.begin(), got.end(), '\f');
  std::string want = "kopran2: Printed " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + " to " +
                     std::filesystem::current_path().string() + "/fifo.";
  if (pages > 0) want += " Stopped after page " + std::to_string(pages) + ".";
  EXPECT_EQ(ReadFile("err.txt"), want + "\n");
}

// A signal while a network printer has stopped taking bytes: the job says
// where it stopped, as for any signal (not that the printer timed out), and
// the run ends with 128 + the signal's number.
TEST_F(BatchPrintTest, ASignalWhileANetworkPrinterStallsSaysWhereTheJobStopped) {
  WriteFile("Courier.kpf", std::string(51200, '\x11'));
  WriteFile("a.txt", ManyPages());
  const LoopbackListener network = ListenOnLoopback(4096);
  ASSERT_GE(network.fd, 0);
  const int listener = network.fd;
  const std::string where = "127.0.0.1:" + std::to_string(network.port);
  const pid_t child = StartPrint(network.uri, "a.txt");
  const int printer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(printer, 0);
  // The printer reads nothing: the job stalls on the full connection.
  int queued = -1, was = -2;
  for (int i = 0; i < 200 && (queued != was || queued <= 0); ++i) {
    usleep(50000);
    was = queued;
    ioctl(printer, FIONREAD, &queued);
  }
  ASSERT_GT(queued, 0);
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(printer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  const std::string err = ReadFile("err.txt");
  EXPECT_EQ(err.rfind("kopran2: Printed ", 0), 0u) << err;
  EXPECT_NE(err.find(" to printer " + where + "."), std::string::npos) << err;
  EXPECT_EQ(err.find("timed out"), std::string::npos) << err;
}

// The usage names every kind of destination that the port takes, in the
// port's own words, wrapped within the line.
TEST_F(BatchPrintTest, TheUsageNamesTheDestinationsOfThePort) {
  ASSERT_EQ(RunProgram("", "--help"), 0);
  const std::string usage = ReadFile("out.txt");
  std::string flowed;  // the usage with each line end and its indent one blank
  for (std::size_t i = 0; i < usage.size(); ++i) {
    if (usage[i] != '\n') {
      flowed += usage[i];
      continue;
    }
    std::size_t next = i + 1;
    while (next < usage.size() && usage[next] == ' ') ++next;
    if (next - i - 1 > 4) {
      flowed += ' ';
      i = next - 1;
    } else {
      flowed += '\n';
    }
  }
  EXPECT_NE(flowed.find("where print jobs go: " + DestinationKinds() + "; default pdf:kopran2.pdf\n"),
            std::string::npos)
      << usage;
  // The environment's lines fit in 79 columns.
  std::size_t widest = 0;
  for (std::size_t at = usage.find("Environment:\n"), end; at < usage.size(); at = end + 1) {
    end = usage.find('\n', at);
    widest = std::max(widest, end - at);
  }
  EXPECT_GT(widest, 60u);
  EXPECT_LE(widest, 79u);
}

}  // namespace
}  // namespace kopran::test
