// The printer port's CUPS destinations against a real scheduler: each test
// starts a private cupsd in its own folder, listening on a Unix socket
// there, with queues that print into files of that folder.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "job_bytes.h"
#include "shell/jobs.h"
#include "port_support.h"
#include "private_cups.h"
#include "shell/settings.h"
#include "text/viscii.h"

namespace {

using namespace kopran;
using namespace kopran::test;

// Cuts the job into pieces of very uneven size, so that the port's result cannot depend on how its
// caller splits the data. The step runs 1, 6, 31, 156, 781, 3906, 19531, then 7655 (97655 modulo
// 90001, plus 1). It stays between 1 and 90001 and is never 0, so the loop always moves on, and
// the minimum keeps the last piece within the job.
void SendJob(const std::string& bytes) {
  std::size_t i = 0, step = 1;
  while (i < bytes.size()) {
    std::size_t n = std::min(step, bytes.size() - i);
    PortPut(bytes.data() + i, n);
    // Only a piece that begins with a form feed is flushed; one further inside a piece goes by
    // without a flush.
    if (bytes[i] == '\f') PortFlush();
    i += n;
    step = step * 5 % 90001 + 1;
  }
}

TEST_F(PrivateCups, JobReachesTheQueueUnchangedUnderTheTextFileName) {
  setenv("KOPRAN2_PRINTER", "cups:testq", 1);
  EXPECT_FALSE(PortKeepsFonts());
  const std::string job = JobBytes(200000, 1);
  ASSERT_TRUE(PortOpen("VANBAN.TXT")) << PortReason() << Log();
  SendJob(job);
  ASSERT_TRUE(PortClose()) << PortReason() << Log();
  const std::string got = WaitForOutput("testq", job.size());
  EXPECT_EQ(got.size(), job.size()) << Log();
  // Compared inside EXPECT_TRUE, so a mismatch does not print both 200000-byte strings; the size
  // check above gives the readable hint.
  EXPECT_TRUE(got == job);
  EXPECT_EQ(CompletedTitle("testq"), "VANBAN.TXT");
}

TEST_F(PrivateCups, AVietnameseFileNameIsTheJobTitleInUtf8) {
  // "Truyện Kiều.txt", the file system's name inside the program.
  const char utf8[] = "Truy\xe1\xbb\x87n Ki\xe1\xbb\x81u.txt";
  // A working folder for the relative file names below. The member order matters: back records the
  // old folder before the constructor's body leaves it, and mkdtemp writes the real name into
  // path, which the destructor needs. The destructor steps out before it removes the folder.
  struct Folder {
    char path[32] = "/tmp/kopran2-title-XXXXXX";
    std::filesystem::path back = std::filesystem::current_path();
    Folder() { std::filesystem::current_path(mkdtemp(path)); }
    ~Folder() {
      std::filesystem::current_path(back);
      std::filesystem::remove_all(path);
    }
  } folder;
  // A blank font: 256 glyphs of 200 bytes each, 50 rows of 4 bytes, make 51200.
  WriteFile("Courier.kpf", std::string(51200, '\0'));
  WriteFile(utf8, "Kieu\n");
  ResetSettings();
  MenuSettings().font_name = "Courier";
  MenuSettings().text_file = utf8;
  setenv("KOPRAN2_PRINTER", "cups:testq", 1);
  ASSERT_EQ(RunPrintJob(), PrintDone) << LastPrinterReason() << Log();
  // The printed bytes are not compared here; the wait comes first because the title is looked up
  // among completed jobs.
  WaitForOutput("testq", 60162);
  EXPECT_EQ(CompletedTitle("testq"), utf8) << Log();
}

// The title is the job's own, whatever its text file is called: the
// filter's text is a descriptor, its title the scheduler's.
TEST_F(PrivateCups, TheJobsTitleComesFromItsSettings) {
  struct Folder {
    char path[32] = "/tmp/kopran2-title-XXXXXX";
    std::filesystem::path back = std::filesystem::current_path();
    Folder() { std::filesystem::current_path(mkdtemp(path)); }
    ~Folder() {
      std::filesystem::current_path(back);
      std::filesystem::remove_all(path);
    }
  } folder;
  WriteFile("Courier.kpf", std::string(51200, '\0'));
  WriteFile("text.txt", "Kieu\n");
  ResetSettings();
  JobSettings settings;
  settings.font_file = "Courier.kpf";
  settings.text_file = "text.txt";
  // Differs from the text file's name, so a title taken from text.txt would fail the comparison at
  // the end.
  settings.metadata.title = "B\xc3\xa1o c\xc3\xa1o th\xc3\xa1ng 12";  // "Báo cáo tháng 12"
  PrintSession session(PortOptions{"cups:testq"});
  JobEvents events;
  JobSummary summary;
  ASSERT_EQ(RunPrintJob(settings, session, events, summary), PrintDone) << session.port.Reason() << Log();
  WaitForOutput("testq", 60162);
  EXPECT_EQ(CompletedTitle("testq"), settings.metadata.title) << Log();
}

// The way a LaserJet on the network is usually set up: a raw queue whose
// device is the printer's raw TCP port, here a loopback listener.
TEST_F(PrivateCups, RawQueueHandsTheJobToANetworkPrinter) {
  const LoopbackListener listener = ListenOnLoopback();
  ASSERT_GE(listener.fd, 0);
  const int lfd = listener.fd;
  std::string received;
  // The thread alone writes received until join, and the test reads it only afterwards, so no lock
  // is needed. Each poll gives up after 30 seconds, so a silent peer cannot hang the test.
  std::thread printer([&] {
    pollfd p{lfd, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) return;
    int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    char buf[65536];
    for (;;) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 30000) != 1) break;
      ssize_t r = recv(c, buf, sizeof buf, 0);
      if (r <= 0) break;
      received.append(buf, static_cast<std::size_t>(r));
    }
    close(c);
  });
  const std::string uri = listener.uri;
  const int added = Run({"lpadmin", "-p", "rawq", "-E", "-v", uri, "-m", "raw"});
  const std::string job = JobBytes(150000, 4);
  // Results are kept in flags and asserted only after the join: a failing ASSERT returns from the
  // test, and destroying a thread that is still joinable ends the whole program.
  bool opened = false, closed = false;
  if (added == 0) {
    setenv("KOPRAN2_PRINTER", "cups:rawq", 1);
    opened = PortOpen("KIEU.TXT");
    if (opened) {
      SendJob(job);
      closed = PortClose();
    }
  }
  // Shutting down the listening socket wakes the thread's poll; accept4 then fails and the thread
  // returns, so join need not wait out the 30 seconds.
  if (!opened) shutdown(lfd, SHUT_RDWR);  // no connection is coming
  printer.join();
  close(lfd);
  ASSERT_EQ(added, 0) << Log();
  ASSERT_TRUE(opened) << PortReason() << Log();
  EXPECT_TRUE(closed) << PortReason() << Log();
  EXPECT_EQ(received.size(), job.size()) << Log();
  EXPECT_TRUE(received == job);
  // The listener can have every byte before the scheduler counts the job as completed, so the
  // title is read once the queue is empty or the rounds run out.
  for (int i = 0; i < 1500 && JobsLeft("rawq") > 0; ++i) Pause(20);
  EXPECT_EQ(CompletedTitle("rawq"), "KIEU.TXT");
}

TEST_F(PrivateCups, BareCupsMeansTheDefaultQueue) {
  setenv("KOPRAN2_PRINTER", "cups:", 1);
  EXPECT_FALSE(PortOpen("t"));
  EXPECT_STREQ(PortReason(), "no default queue");

  ASSERT_EQ(Run({"lpadmin", "-p", "other", "-E", "-v", "file://" + Output("other"), "-P",
                 dir_ + "/passthrough.ppd"}),
            0)
      << Log();
  ASSERT_EQ(Run({"lpadmin", "-d", "other"}), 0) << Log();
  const std::string job = "\033E\033&l8C" + JobBytes(5000, 2) + "\f";
  ASSERT_TRUE(PortOpen("t")) << PortReason() << Log();
  SendJob(job);
  ASSERT_TRUE(PortClose()) << PortReason() << Log();
  EXPECT_TRUE(WaitForOutput("other", job.size()) == job) << Log();
  EXPECT_FALSE(std::filesystem::exists(Output("testq")));
}

TEST_F(PrivateCups, MissingQueueIsQueueNotFound) {
  setenv("KOPRAN2_PRINTER", "cups:nosuchqueue", 1);
  EXPECT_FALSE(PortOpen("t"));
  EXPECT_STREQ(PortReason(), "queue not found");
  // Data put after a refused open does not turn into a port failure.
  PortPut("x", 1);
  EXPECT_FALSE(PortFailed());
}

TEST_F(PrivateCups, StoppedOrRejectingQueueRefusesTheJob) {
  struct Case {
    const char* stop;
    const char* restart;
    const char* reason;
  } cases[] = {
      {"cupsdisable", "cupsenable", "queue stopped"},
      {"cupsreject", "cupsaccept", "queue not accepting jobs"},
  };
  setenv("KOPRAN2_PRINTER", "cups:testq", 1);
  // Each round restores the queue before the next, so the second reason comes from the rejecting
  // state alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    ASSERT_EQ(Run({c.stop, "testq"}), 0) << Log();
    EXPECT_FALSE(PortOpen("t"));
    EXPECT_STREQ(PortReason(), c.reason);
    ASSERT_EQ(Run({c.restart, "testq"}), 0) << Log();
  }
  // Nothing was queued meanwhile, and the queue works again.
  EXPECT_EQ(JobsLeft("testq"), 0);
  ASSERT_TRUE(PortOpen("t")) << PortReason();
  PortPut("\033E\f", 3);
  ASSERT_TRUE(PortClose()) << PortReason();
  EXPECT_EQ(WaitForOutput("testq", 3), "\033E\f") << Log();
}

TEST_F(PrivateCups, SchedulerGoingAwayFailsTheJob) {
  setenv("KOPRAN2_PRINTER", "cups:testq", 1);
  ASSERT_TRUE(PortOpen("t")) << PortReason();
  PortPut("\033E", 2);
  PortFlush();
  // SIGKILL leaves the scheduler no chance to finish the job, and waitpid makes sure it is gone
  // before more data is sent. The pid may be reused once reaped, so daemon_ no longer holds it.
  kill(daemon_, SIGKILL);
  waitpid(daemon_, nullptr, 0);
  daemon_ = -1;
  const std::string chunk = JobBytes(65536, 3);
  // Writes may still succeed for a while after the peer is gone, so up to 64 chunks of 65536
  // bytes, 4 MiB in all, are sent until the port notices.
  for (int i = 0; i < 64 && !PortFailed(); ++i) {
    PortPut(chunk.data(), chunk.size());
    PortFlush();
  }
  EXPECT_FALSE(PortClose());
  // Copied into a string before the next open, which sets a reason of its own.
  const std::string why = PortReason();
  EXPECT_TRUE(why == "connection closed" || why == "connection reset") << why;

  // With no scheduler at all the job is refused at once.
  EXPECT_FALSE(PortOpen("t"));
  EXPECT_STREQ(PortReason(), "print server not running");
}

}  // namespace
