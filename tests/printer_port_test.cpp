// The printer port against real destinations: capture files, devices,
// FIFOs, loopback TCP listeners and the virtual printer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "job_bytes.h"
#include "port_support.h"

namespace {

using namespace kopran;
using namespace kopran::test;

// A folder made for one test and removed with all it holds when the object goes out of scope. When
// mkdtemp fails, path stays empty and the destructor removes nothing.
struct TempDir {
  std::string path;
  TempDir() {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char tmpl[] = "/tmp/kopran2-port-XXXXXX";
    const char* p = mkdtemp(tmpl);
    if (p) path = p;
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failure there and does not throw a filesystem error
    // out of the destructor.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  // Binds tighter than +, so "file:" + dir / "out.prn" puts the prefix before the whole path.
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A file that cannot be opened reads as an empty string, so a comparison with "" does not tell a
// missing file from an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Replaces what the file held. The temporary stream is closed at the end of the statement, so
  // the bytes are in the file when the function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

void UsePrinter(const std::string& dest) { setenv("KOPRAN2_PRINTER", dest.c_str(), 1); }

// Sends a job in pieces of varying size, the way the channels do.
void PutInPieces(const std::string& bytes) {
  std::size_t i = 0, step = 1;
  while (i < bytes.size()) {
    std::size_t n = std::min(step, bytes.size() - i);
    PortPut(bytes.data() + i, n);
    i += n;
    // The steps run 1, 4, 13, 40, 121 and so on up to 29524, then wrap to 18572. The + 1 keeps the
    // step from being 0, which would make the loop endless, and the largest possible step is
    // 70001.
    step = step * 3 % 70001 + 1;
  }
}

// ---------------------------------------------------------------------------
// Files and devices

TEST(PrinterPortFile, TwoJobsAreAppendedToTheCaptureFile) {
  TempDir dir;
  const std::string out = dir / "capture.prn";
  // Bytes from before the first job: they must still be at the front at the end, so the port may
  // neither truncate the file nor write from its start.
  WriteFile(out, "earlier run\n");
  const std::string job1 = JobBytes(3000, 1);
  const std::string job2 = JobBytes(200000, 2);  // more than the buffer holds

  UsePrinter(out);
  EXPECT_TRUE(PortKeepsFonts());
  ASSERT_TRUE(PortOpen("first.txt")) << PortReason();
  PutInPieces(job1);
  PortFlush();
  ASSERT_TRUE(PortClose()) << PortReason();

  // The same file named with the file: prefix, so the second job must land behind the first
  // whichever way the path is written.
  UsePrinter("file:" + out);
  ASSERT_TRUE(PortOpen("second.txt")) << PortReason();
  EXPECT_TRUE(PortKeepsFonts());
  PutInPieces(job2);
  ASSERT_TRUE(PortClose()) << PortReason();
  EXPECT_FALSE(PortFailed());

  EXPECT_EQ(ReadFile(out), "earlier run\n" + job1 + job2);
}

TEST(PrinterPortFile, NewCaptureFileIsCreatedWithTheUmask) {
  TempDir dir;
  const std::string out = dir / "new.prn";
  // The mask counts when the file is created, so it is changed only around the open. Mode 0666
  // with the bits of 027 cleared is the 0640 checked below.
  mode_t old = umask(027);
  UsePrinter("file://" + out);  // file:///tmp/... is the same path
  bool opened = PortOpen("t");
  // Put back before the first ASSERT, which would leave the function and keep the narrow mask for
  // the tests that follow.
  umask(old);
  ASSERT_TRUE(opened) << PortReason();
  PortPut("x", 1);
  ASSERT_TRUE(PortClose());
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadFile(out), "x");
}

TEST(PrinterPortFile, BytesWaitInTheBufferUntilAFlush) {
  TempDir dir;
  const std::string out = dir / "buffered.prn";
  UsePrinter(out);
  ASSERT_TRUE(PortOpen("t"));
  PortPut("\033E", 2);
  PortPut("abc", 3);
  EXPECT_EQ(ReadFile(out), "");
  PortFlush();
  EXPECT_EQ(ReadFile(out), "\033Eabc");
  PortPut("\f", 1);
  // A form feed on its own does not empty the buffer: it reaches the file only through the close.
  EXPECT_EQ(ReadFile(out), "\033Eabc");
  ASSERT_TRUE(PortClose());
  EXPECT_EQ(ReadFile(out), "\033Eabc\f");
}

TEST(PrinterPortFile, UnusableDestinationsAreRefusedPlainly) {
  TempDir dir;
  // Nobody opens the reading end. An ordinary blocking open for writing would wait here for ever,
  // so the port has to notice the missing reader and refuse.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string dest;
    std::string reason;
  } cases[] = {
      {dir / "missing/out.prn", "no such file"},
      {"file:" + dir / "missing/out.prn", "no such file"},
      {dir.path, "is a folder"},
      {"file:", "no file name"},
      {dir / "fifo", "no reader"},
      // The value and every kind the port takes, from its table.
      {"lpd://printer.example/queue",
       "unknown kind of printer lpd://printer.example/queue (it takes " + DestinationKinds() + ")"},
      {"ipp://", "no host"},
      {"ipps:///ipp/print", "no host"},
      {"socket://", "no host"},
      {"socket://:9100", "no host"},
      {"socket://127.0.0.1:99999", "bad port"},
      {"socket://127.0.0.1:0", "bad port"},
      {"socket://127.0.0.1:lpt", "bad port"},
      {"socket://[::1", "bad address"},
      {"pdf:", "no file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    UsePrinter(c.dest);
    EXPECT_FALSE(PortOpen("t"));
    EXPECT_EQ(std::string(PortReason()), c.reason);
    PortPut("lost", 4);  // nothing is open: dropped
    // A refused open is told by PortOpen and PortReason alone. PortFailed speaks of a job under
    // way, and there is none.
    EXPECT_FALSE(PortFailed());
  }
  // The port must not create the missing parent folder of a destination.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(PrinterPortFile, ReadOnlyFileIsPermissionDenied) {
  TempDir dir;
  // mkdtemp makes the folder for its owner only. Without this the child, no longer root, would be
  // stopped at the folder, and the mode of the file itself would not be tested.
  chmod(dir.path.c_str(), 0755);
  const std::string out = dir / "locked.prn";
  WriteFile(out, "keep");
  chmod(out.c_str(), 0444);
  // Root writes anywhere: the open runs in a child that gives root up.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is given up first, because after setuid the process would no longer have the right
    // to change it. A test not run as root keeps its user.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    UsePrinter(out);
    // _exit ends the child without the exit handlers and buffered output it inherited from the
    // test program. The parent reads the outcome from the status.
    if (PortOpen("t")) _exit(1);
    _exit(std::strcmp(PortReason(), "permission denied") == 0 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: another reason, 3: could not drop root";
  EXPECT_EQ(ReadFile(out), "keep");
}

TEST(PrinterPortFile, FullDeviceFailsAtTheFirstFlush) {
  // Linux lets this device be opened and fails every write to it with "no space left", so the
  // error can show only when the buffer is written out.
  UsePrinter("/dev/full");
  EXPECT_FALSE(PortKeepsFonts());
  ASSERT_TRUE(PortOpen("t")) << PortReason();
  EXPECT_FALSE(PortKeepsFonts());
  PortPut("\033E", 2);
  EXPECT_FALSE(PortFailed());  // still in the buffer
  PortFlush();
  EXPECT_TRUE(PortFailed());
  EXPECT_STREQ(PortReason(), "no space left");
  // Bytes put after the failure must not hide it: the close still fails, and with the first
  // reason.
  PortPut("more", 4);
  PortFlush();
  EXPECT_FALSE(PortClose());
  EXPECT_STREQ(PortReason(), "no space left");

  // The next job starts afresh.
  TempDir dir;
  UsePrinter(dir / "after.prn");
  ASSERT_TRUE(PortOpen("t"));
  EXPECT_FALSE(PortFailed());
  PortPut("ok", 2);
  EXPECT_TRUE(PortClose());
  EXPECT_EQ(ReadFile(dir / "after.prn"), "ok");
}

// A capture file that cannot grow (a full disk; here the limit of file
// sizes, its signal ignored) takes part of a write: the port knows the last
// sheet that went out whole, the one before the cut, whatever the sheets'
// sizes and however a page end gathers them into writes, also when the
// write that fails is made on the writer's thread, after the job has handed
// on more.
TEST(PrinterPortFile, TheSheetsThatWentOutWholeAreKnownWhenTheFileCannotGrow) {
  TempDir dir;
  const std::string cap = dir / "cap.prn";
  // Sheets of 1 to 9,000 bytes, each ending with its form feed (no other):
  // about a megabyte, many writes.
  std::vector<std::string> sheets;
  // The sizes jump about: the first sheet has 1 letter, the second 7920, the third 6839, each with
  // its form feed. Page ends and buffer limits thus fall at many different places.
  for (int i = 0; i < 240; ++i)
    sheets.push_back(std::string(1 + (i * 7919) % 9000, static_cast<char>('a' + i % 26)) + "\f");
  // With 1 byte the file holds only the "a" of the first two-byte sheet, so no sheet is whole.
  // With 4096 the first sheet fits and the second, of 7921 bytes, is cut, so one is whole.
  for (const rlim_t limit : {0, 1, 4096, 100000, 333333, 600001, 900000}) {
    SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes");
    // The port appends to a capture file, so bytes of the round before would count against the new
    // limit and add their form feeds.
    std::remove(cap.c_str());
    std::fflush(nullptr);
    // The limit and the ignored signal belong to a process, so each round sets them in a child and
    // the test program can still write its own files.
    const pid_t pid = fork();
    if (pid == 0) {
      // The default action of this signal would end the child at the limit. When it is ignored,
      // the write returns an error that the port can report.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit at{limit, limit};
      setrlimit(RLIMIT_FSIZE, &at);
      PrinterPort port{PortOptions(cap)};
      if (!port.Open(JobMetadata{"t"})) _exit(200);
      for (const std::string& sheet : sheets) {
        port.Put(sheet.data(), sheet.size());
        port.PageEnd();
        // Called after the sheet's bytes and its page end have been handed over, so that the count
        // of sheets matches the bytes given so far.
        port.SheetDone();
      }
      const bool closed = port.Close();
      if (closed || std::strcmp(port.Reason(), "file too large") != 0 || port.Interrupted()) _exit(201);
      _exit(port.WholeSheets());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string held = ReadFile(cap);
    // The file is filled to the last byte allowed: the write that crosses the limit is taken in
    // part, which is how a sheet comes to be cut.
    EXPECT_EQ(held.size(), static_cast<std::size_t>(limit));
    // The form feed is the last byte of a sheet, so a cut sheet has none in the file, and the form
    // feeds found there are the number the port should give.
    const int whole = static_cast<int>(std::count(held.begin(), held.end(), '\f'));
    EXPECT_EQ(WEXITSTATUS(status), whole) << "200: not opened, 201: not failed as it should";
  }
}

TEST(PrinterPortFile, FifoWithAReaderGetsTheWholeJob) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string job = JobBytes(1 << 20, 3);  // far more than a pipe holds
  std::string got;
  std::atomic<bool> reader_ready{false};
  std::thread reader([&] {
    // Opened without blocking, the reading end does not wait for a writer, so the reader can be in
    // place before the port opens the FIFO.
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // Set even when the open failed, or the main thread would wait for it for ever.
    reader_ready = true;
    if (fd < 0) return;
    // From here reads wait for data while a writer is connected. With no writer yet, read returns
    // 0 at once, which the loop counts as idle.
    fcntl(fd, F_SETFL, 0);
    char buf[4096];
    // Waits for the writer to appear; then reads until it closes.
    for (int idle = 0; idle < 2000;) {
      ssize_t r = read(fd, buf, sizeof buf);
      if (r > 0) {
        got.append(buf, static_cast<std::size_t>(r));
        idle = 0;
      } else if (r == 0 && !got.empty()) {
        break;
      } else {
        ++idle;
        usleep(5000);
      }
    }
    close(fd);
  });
  while (!reader_ready) usleep(1000);
  UsePrinter(fifo);
  bool opened = PortOpen("t");
  if (opened) {
    PutInPieces(job);
    EXPECT_TRUE(PortClose()) << PortReason();
  }
  // Joined before the ASSERT below: returning from the test with the thread still joinable would
  // end the whole program.
  reader.join();
  ASSERT_TRUE(opened) << PortReason();
  EXPECT_EQ(got.size(), job.size());
  EXPECT_TRUE(got == job);
}

TEST(PrinterPortFile, KeepsFontsFollowsTheDestination) {
  TempDir dir;
  struct Case {
    std::string dest;
    bool keeps;
  } cases[] = {
      {dir / "capture.prn", true},
      {"file:" + dir / "capture.prn", true},
      {"/dev/null", false},
      {"file:/dev/null", false},
      {"socket://127.0.0.1:9100", false},
      {"cups:laser", false},
      {"cups:", false},
      {"pdf:" + dir / "out.pdf", true},
      {"", true},  // the virtual printer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    UsePrinter(c.dest);
    EXPECT_EQ(PortKeepsFonts(), c.keeps);
  }
  unsetenv("KOPRAN2_PRINTER");
  EXPECT_TRUE(PortKeepsFonts());
  // The environment names a device that does not keep fonts, while the port object has a
  // destination of its own: the two answers below must not affect each other.
  UsePrinter("/dev/null");
  std::string capture;
  PrinterPort memory(MemoryDestination(capture));
  EXPECT_TRUE(memory.KeepsFonts());
  EXPECT_FALSE(PortKeepsFonts());
}

TEST(PrinterPortFile, AnInMemoryDestinationTakesPrecedenceAndCollectsJobs) {
  // Every write here would fail, so the jobs below can succeed only if the port leaves the
  // environment's destination alone.
  UsePrinter("/dev/full");
  std::string capture = "x";
  PrinterPort memory(MemoryDestination(capture));
  ASSERT_TRUE(memory.Open(JobMetadata{"t"}));
  EXPECT_STREQ(memory.Where(), "the capture");
  // The zero byte in the middle shows that the port goes by the length it is given and not by the
  // end of a C string.
  memory.Put("ab\0c", 4);
  EXPECT_TRUE(memory.Close());
  ASSERT_TRUE(memory.Open(JobMetadata{"t"}));
  const std::string big = JobBytes(70000, 4);
  for (std::size_t i = 0, step = 1; i < big.size(); step = step * 3 % 70001 + 1) {
    const std::size_t n = std::min(step, big.size() - i);
    memory.Put(big.data() + i, n);
    i += n;
  }
  EXPECT_TRUE(memory.Close());
  // The length 5 is needed: built from the literal alone, the string would end at the zero byte
  // and hold just "xab". The leading "x" was there before the first job, so both jobs were
  // appended.
  EXPECT_EQ(capture, std::string("xab\0c", 5) + big);
}

// ---------------------------------------------------------------------------
// The virtual printer

TEST(PrinterPortPdf, VirtualPrinterWritesAPdfPerJob) {
  TempDir dir;
  UsePrinter("pdf:" + dir / "page.pdf");
  ASSERT_TRUE(PortOpen("t")) << PortReason();
  const char page[] = "\033EHello\r\n\f";
  // sizeof counts the literal's closing zero byte, which is not part of the page.
  PortPut(page, sizeof page - 1);
  ASSERT_TRUE(PortClose()) << PortReason();
  EXPECT_EQ(ReadFile(dir / "page.pdf").substr(0, 5), "%PDF-");
}

TEST(PrinterPortPdf, UnsetPrinterMeansKopran2PdfHere) {
  TempDir dir;
  auto here = std::filesystem::current_path();
  // With no printer named, the PDF goes to the current folder, so the test moves into its own and
  // leaves nothing elsewhere.
  std::filesystem::current_path(dir.path);
  unsetenv("KOPRAN2_PRINTER");
  bool opened = PortOpen("t");
  const char page[] = "\033EHello\f";
  PortPut(page, sizeof page - 1);
  bool closed = PortClose();
  // Moved back before the ASSERT, so that a failure does not leave the process in a folder about
  // to be removed.
  std::filesystem::current_path(here);
  ASSERT_TRUE(opened) << PortReason();
  EXPECT_TRUE(closed) << PortReason();
  EXPECT_EQ(ReadFile(dir / "kopran2.pdf").substr(0, 5), "%PDF-");
}

TEST(PrinterPortPdf, UnwritablePdfIsRefusedAtOpenOrClose) {
  TempDir dir;
  UsePrinter("pdf:" + dir / "missing/out.pdf");
  // The test accepts a refusal at either point. In both cases a reason must be given and the
  // missing folder must not appear.
  if (PortOpen("t")) {
    PortPut("\033Ex\f", 4);
    EXPECT_FALSE(PortClose());
  }
  EXPECT_STRNE(PortReason(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// ---------------------------------------------------------------------------
// Network printers on loopback

enum class Behaviour { ReadAll, CloseEarly, NeverRead };

// A printer on an ephemeral loopback port that takes one connection.
class Listener {
 public:
  // Binds to loopback, learns the port and starts the serving thread, so a client may connect as
  // soon as the constructor returns. Port 0 lets the kernel pick a free one. After a failure of
  // socket, bind or listen, fd_ is -1, no thread runs and ok() is false.
  Listener(int family, Behaviour behaviour, std::size_t close_after = 0, int port = 0)
      : behaviour_(behaviour), close_after_(close_after) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (behaviour == Behaviour::NeverRead) {
      int small = 4096;  // no growing receive window
      // Set before listen, because the connection accepted later takes its buffer size from the
      // listening socket.
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a->sin_port = htons(static_cast<uint16_t>(port));
      len = sizeof *a;
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd_, 4) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    // Needed when port was 0: only the kernel knows which number it gave.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: release_ ends the wait of a NeverRead listener, the join waits until Serve
  // is done, and only then is the descriptor that Serve uses closed.
  ~Listener() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }
  // Waits for the connection to end on the listener's side.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Release() { release_ = true; }

  // Written by the serving thread without a lock, so a test reads it only after Join.
  std::string received;
  std::atomic<bool> saw_eof{false};
  std::atomic<bool> closed{false};

 private:
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    // Each wait for the client is limited to 20 s, so a test whose client never comes or never
    // finishes still ends.
    if (poll(&p, 1, 20000) != 1) return;
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    char buf[65536];
    if (behaviour_ == Behaviour::NeverRead) {
      // Holds the connection open without reading for up to 6000 times 10 ms, a minute, or until
      // Release is called.
      for (int i = 0; i < 6000 && !release_; ++i) usleep(10000);
    } else {
      for (;;) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 20000) != 1) break;
        ssize_t r = recv(c, buf, sizeof buf, 0);
        if (r <= 0) {
          // Only a return of 0 is an orderly end of the job; an error such as a reset leaves
          // saw_eof false.
          saw_eof = r == 0;
          break;
        }
        received.append(buf, static_cast<std::size_t>(r));
        if (behaviour_ == Behaviour::CloseEarly && received.size() >= close_after_) break;
      }
      if (saw_eof) {
        // The client must still be waiting for this close.
        usleep(300000);
      }
    }
    // Set before the close itself, so a client that has seen the connection end is sure to find
    // the flag set.
    closed = true;
    close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  Behaviour behaviour_;
  std::size_t close_after_;
  std::atomic<bool> release_{false};
  std::thread thread_;
};

TEST(PrinterPortSocket, JobArrivesWholeAndTheConnectionHalfCloses) {
  struct Case {
    int family;
    const char* host;
  } cases[] = {{AF_INET, "127.0.0.1"}, {AF_INET6, "[::1]"}, {AF_INET, "localhost"}};
  unsigned seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    Listener printer(c.family, Behaviour::ReadAll);
    if (!printer.ok()) {
      ADD_FAILURE() << "cannot listen on loopback";
      continue;
    }
    const std::string job = JobBytes(300000, ++seed);
    UsePrinter(std::string("socket://") + c.host + ":" + std::to_string(printer.port()));
    ASSERT_TRUE(PortOpen("t")) << PortReason();
    EXPECT_FALSE(PortKeepsFonts());
    PutInPieces(job);
    PortFlush();
    const bool ok = PortClose();
    // PortClose returned only after the printer had seen the end of the job
    // and had closed its side.
    EXPECT_TRUE(printer.closed);
    // PortClose answers for the client's side only; the thread must have ended before its received
    // bytes are compared.
    printer.Join();
    EXPECT_TRUE(ok) << PortReason();
    EXPECT_TRUE(printer.saw_eof);
    EXPECT_EQ(printer.received.size(), job.size());
    EXPECT_TRUE(printer.received == job);
  }
}

TEST(PrinterPortSocket, DefaultPortIs9100) {
  Listener printer(AF_INET, Behaviour::ReadAll, 0, 9100);
  // This number cannot be chosen freely, since the test is about the default, so another program
  // that holds the port makes the test skip and not fail.
  if (!printer.ok()) GTEST_SKIP() << "port 9100 is taken on this machine";
  UsePrinter("socket://127.0.0.1");
  ASSERT_TRUE(PortOpen("t")) << PortReason();
  PortPut("\033E", 2);
  EXPECT_TRUE(PortClose()) << PortReason();
  printer.Join();
  EXPECT_EQ(printer.received, "\033E");
}

TEST(PrinterPortSocket, NothingListeningIsConnectionRefused) {
  // A bound socket that does not listen keeps the port taken and answers
  // every connection with a reset.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  UsePrinter("socket://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  EXPECT_FALSE(PortOpen("t"));
  EXPECT_STREQ(PortReason(), "connection refused");
  PortPut("x", 1);
  EXPECT_FALSE(PortFailed());
  close(s);
}

TEST(PrinterPortSocket, PrinterClosingMidJobFailsTheJobAndTheProgramGoesOn) {
  Listener printer(AF_INET, Behaviour::CloseEarly, 65536);
  ASSERT_TRUE(printer.ok());
  UsePrinter("socket://127.0.0.1:" + std::to_string(printer.port()));
  ASSERT_TRUE(PortOpen("t")) << PortReason();
  const std::string chunk = JobBytes(65536, 7);
  int puts = 0;
  // The kernel may still take bytes after the printer has gone, so the failure can come some
  // rounds late. The flush in each round makes the port meet the connection every time.
  for (; puts < 512 && !PortFailed(); ++puts) {  // at most 32 MiB
    PortPut(chunk.data(), chunk.size());
    PortFlush();
  }
  printer.Join();
  EXPECT_TRUE(PortFailed());
  EXPECT_LT(puts, 512);
  EXPECT_FALSE(PortClose());
  const std::string why = PortReason();
  // Which reason comes depends on timing and on whether the printer closed with bytes still
  // unread.
  EXPECT_TRUE(why == "connection reset" || why == "connection closed") << why;

  // The next job goes through.
  Listener next(AF_INET, Behaviour::ReadAll);
  ASSERT_TRUE(next.ok());
  UsePrinter("socket://127.0.0.1:" + std::to_string(next.port()));
  ASSERT_TRUE(PortOpen("t")) << PortReason();
  PortPut("\033E\f", 3);
  EXPECT_TRUE(PortClose()) << PortReason();
  next.Join();
  EXPECT_EQ(next.received, "\033E\f");
}

TEST(PrinterPortSocket, StalledPrinterTimesOut) {
  Listener printer(AF_INET, Behaviour::NeverRead);
  ASSERT_TRUE(printer.ok());
  // The stall limit in seconds, shortened so that the test need not wait for the default.
  setenv("KOPRAN2_PRINTER_TIMEOUT", "1", 1);
  UsePrinter("socket://127.0.0.1:" + std::to_string(printer.port()));
  ASSERT_TRUE(PortOpen("t")) << PortReason();
  const std::string chunk = JobBytes(65536, 8);
  const auto start = std::chrono::steady_clock::now();
  // The listener reads nothing, so the kernel's buffers on both sides fill up and the port has to
  // wait. The bound on the loop ends the test if that never happens.
  for (int i = 0; i < 1024 && !PortFailed(); ++i) {  // at most 64 MiB
    PortPut(chunk.data(), chunk.size());
  }
  EXPECT_TRUE(PortFailed());
  EXPECT_STREQ(PortReason(), "timed out");
  EXPECT_FALSE(PortClose());
  // The stall ended by the one-second setting, not by the default 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  printer.Release();
  unsetenv("KOPRAN2_PRINTER_TIMEOUT");
}

}  // namespace

namespace {

// The descriptor of this process's socket connected to 127.0.0.1:port.
int ConnectedTo(int port) {
  // Tries the descriptors after the three standard ones. getpeername fails for files and
  // unconnected sockets, and the printer's accepted end does not match either, since its peer has
  // the client's port number.
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port)
      return fd;
  }
  return -1;
}

}  // namespace

// A printer that resets the connection while bytes wait for it: the page
// end reports the reset, not a stall.
TEST(PrinterPortSocket, APrinterThatResetsIsReportedAtOnce) {
  const LoopbackListener network = ListenOnLoopback(4096);  // a window that the job fills
  ASSERT_GE(network.fd, 0);
  const int s = network.fd;
  const int port = network.port;
  UsePrinter(network.uri);
  ASSERT_TRUE(PortOpen("t")) << PortReason();
  // PortOpen has returned, so the connection already waits in the listener's queue.
  const int printer = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(printer, 0);
  // The job's socket, filled until the kernel takes no more: the page's
  // bytes, which the printer has not acknowledged.
  const int job = ConnectedTo(port);
  ASSERT_GE(job, 0);
  const std::string chunk = JobBytes(1024, 9);
  for (;;) {
    // A timeout of 0 only asks whether the socket takes more at this moment; when it does not, the
    // buffers are full and the loop ends.
    pollfd p{job, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1) break;
    // Sent straight to the descriptor, past the port's own buffer. MSG_DONTWAIT allows a partial
    // send where a blocking one could hang on the full window.
    ASSERT_GT(send(job, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL), 0);
  }
  // The printer resets: a close with unread bytes and no lingering.
  linger off{1, 0};
  setsockopt(printer, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  close(printer);
  // The test gave no bytes to PortPut, so the reset must be noticed on the connection while the
  // bytes sent above are still unacknowledged.
  PortPageEnd();
  EXPECT_TRUE(PortFailed());
  EXPECT_STREQ(PortReason(), "connection reset");
  EXPECT_FALSE(PortClose());
  close(s);
}
