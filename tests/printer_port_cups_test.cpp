// The printer port's CUPS destinations against a real scheduler: each test
// starts a private cupsd in its own folder, listening on a Unix socket
// there, with queues that print into files of that folder.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "job_bytes.h"
#include "output/printjob.h"
#include "port/printer_port.h"
#include "shell/settings.h"
#include "text/viscii.h"

namespace {

using namespace kopran;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Substitute(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

std::string FindProgram(const char* name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/local/sbin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

void Pause(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

class PrivateCups : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string cupsd = FindProgram("cupsd");
    if (cupsd.empty() && geteuid() != 0) GTEST_SKIP() << "no cupsd and not root";
    ASSERT_FALSE(cupsd.empty()) << "cupsd is not installed (scripts/setup.sh installs cups)";

    char tmpl[] = "/tmp/kopran2-cups-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The filters run as the scheduler's user, who must reach the folder.
    chmod(dir_.c_str(), 0755);
    for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "ppd"})
      std::filesystem::create_directories(dir_ + "/" + sub);

    const std::string src = std::string(KOPRAN2_SOURCE_DIR) + "/tests/cups/";
    std::string identity = "SystemGroup root";
    if (geteuid() != 0) {
      const passwd* pw = getpwuid(geteuid());
      const group* gr = getgrgid(getegid());
      ASSERT_TRUE(pw && gr);
      identity = std::string("User ") + pw->pw_name + "\nGroup " + gr->gr_name +
                 "\nSystemGroup " + gr->gr_name;
    }
    WriteFile(dir_ + "/cupsd.conf", Substitute(ReadFile(src + "cupsd.conf.in"), "@DIR@", dir_));
    WriteFile(dir_ + "/cups-files.conf",
              Substitute(Substitute(ReadFile(src + "cups-files.conf.in"), "@DIR@", dir_),
                         "@IDENTITY@", identity));
    WriteFile(dir_ + "/passthrough.ppd",
              Substitute(ReadFile(src + "passthrough.ppd.in"), "@DIR@", dir_));
    WriteFile(dir_ + "/passthrough", ReadFile(src + "passthrough"));
    chmod((dir_ + "/passthrough").c_str(), 0755);
    chmod((dir_ + "/cupsd.conf").c_str(), 0644);
    chmod((dir_ + "/cups-files.conf").c_str(), 0644);

    // libcups of this process and of the commands talks to this scheduler
    // only, and reads no user or system defaults.
    socket_ = dir_ + "/cups.sock";
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    setenv("CUPS_SERVERROOT", dir_.c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    unsetenv("KOPRAN2_PRINTER_TIMEOUT");

    daemon_ = Spawn({cupsd, "-f", "-c", dir_ + "/cupsd.conf", "-s", dir_ + "/cups-files.conf"});
    ASSERT_GT(daemon_, 0);
    ASSERT_TRUE(WaitForScheduler()) << Log();
    ASSERT_EQ(Run({"lpadmin", "-p", "testq", "-E", "-v", "file://" + Output("testq"), "-P",
                   dir_ + "/passthrough.ppd"}),
              0)
        << Log();
  }

  void TearDown() override {
    StopScheduler();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  std::string Output(const std::string& queue) const { return dir_ + "/" + queue + ".prn"; }

  void StopScheduler() {
    if (daemon_ <= 0) return;
    kill(daemon_, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      if (waitpid(daemon_, nullptr, WNOHANG) == daemon_) {
        daemon_ = -1;
        return;
      }
      Pause(20);
    }
    kill(daemon_, SIGKILL);
    waitpid(daemon_, nullptr, 0);
    daemon_ = -1;
  }

  // Starts a program with its output in the folder's command log.
  pid_t Spawn(const std::vector<std::string>& argv) {
    const std::string log = dir_ + "/log/commands";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid;
  }

  // Runs a command to its end (at most 30 s); its exit status, or -1.
  int Run(const std::vector<std::string>& argv) {
    pid_t pid = Spawn(argv);
    if (pid <= 0) return -1;
    for (int i = 0; i < 1500; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      Pause(20);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  bool WaitForScheduler() {
    for (int i = 0; i < 1500; ++i) {
      if (waitpid(daemon_, nullptr, WNOHANG) == daemon_) {
        daemon_ = -1;
        return false;
      }
      int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, socket_.c_str(), sizeof a.sun_path - 1);
      bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (up) return true;
      Pause(20);
    }
    return false;
  }

  // Waits (at most 30 s) until the queue's file holds n bytes and the job
  // is done; returns the file.
  std::string WaitForOutput(const std::string& queue, std::size_t n) {
    std::string got;
    for (int i = 0; i < 1500; ++i) {
      got = ReadFile(Output(queue));
      if (got.size() >= n && JobsLeft(queue) == 0) return got;
      Pause(20);
    }
    return got;
  }

  int JobsLeft(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(n, jobs);
    return n;
  }

  // The title and state of the queue's one completed job.
  std::string CompletedTitle(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_COMPLETED);
    std::string title = n == 1 && jobs[0].state == IPP_JSTATE_COMPLETED ? jobs[0].title : "";
    cupsFreeJobs(n, jobs);
    return title;
  }

  std::string Log() {
    return "\n--- commands ---\n" + ReadFile(dir_ + "/log/commands") + "\n--- error_log (end) ---\n" +
           [&] {
             std::string e = ReadFile(dir_ + "/log/error_log");
             return e.size() > 4000 ? e.substr(e.size() - 4000) : e;
           }();
  }

  std::string dir_;
  std::string socket_;
  pid_t daemon_ = -1;
};

void SendJob(const std::string& bytes) {
  std::size_t i = 0, step = 1;
  while (i < bytes.size()) {
    std::size_t n = std::min(step, bytes.size() - i);
    PortPut(bytes.data() + i, n);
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
  EXPECT_TRUE(got == job);
  EXPECT_EQ(CompletedTitle("testq"), "VANBAN.TXT");
}

TEST_F(PrivateCups, AVietnameseFileNameIsTheJobTitleInUtf8) {
  // "Truyện Kiều.txt", VISCII inside the program.
  const char utf8[] = "Truy\xe1\xbb\x87n Ki\xe1\xbb\x81u.txt";
  std::string viscii;
  ASSERT_TRUE(Utf8ToViscii(utf8, viscii));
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
  WriteFile(utf8, "Kieu\n");
  ResetSettings();
  std::strcpy(FontName, "Courier");
  std::strcpy(FileName, viscii.c_str());
  setenv("KOPRAN2_PRINTER", "cups:testq", 1);
  ASSERT_EQ(RunPrintJob(), PrintDone) << LastPrinterReason() << Log();
  WaitForOutput("testq", 60162);
  EXPECT_EQ(CompletedTitle("testq"), utf8) << Log();
}

// The way a LaserJet on the network is usually set up: a raw queue whose
// device is the printer's raw TCP port, here a loopback listener.
TEST_F(PrivateCups, RawQueueHandsTheJobToANetworkPrinter) {
  int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(lfd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(listen(lfd, 4), 0);
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string received;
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
  const std::string uri =
      "socket://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  const int added = Run({"lpadmin", "-p", "rawq", "-E", "-v", uri, "-m", "raw"});
  const std::string job = JobBytes(150000, 4);
  bool opened = false, closed = false;
  if (added == 0) {
    setenv("KOPRAN2_PRINTER", "cups:rawq", 1);
    opened = PortOpen("KIEU.TXT");
    if (opened) {
      SendJob(job);
      closed = PortClose();
    }
  }
  if (!opened) shutdown(lfd, SHUT_RDWR);  // no connection is coming
  printer.join();
  close(lfd);
  ASSERT_EQ(added, 0) << Log();
  ASSERT_TRUE(opened) << PortReason() << Log();
  EXPECT_TRUE(closed) << PortReason() << Log();
  EXPECT_EQ(received.size(), job.size()) << Log();
  EXPECT_TRUE(received == job);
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
  kill(daemon_, SIGKILL);
  waitpid(daemon_, nullptr, 0);
  daemon_ = -1;
  const std::string chunk = JobBytes(65536, 3);
  for (int i = 0; i < 64 && !PortFailed(); ++i) {
    PortPut(chunk.data(), chunk.size());
    PortFlush();
  }
  EXPECT_FALSE(PortClose());
  const std::string why = PortReason();
  EXPECT_TRUE(why == "connection closed" || why == "connection reset") << why;

  // With no scheduler at all the job is refused at once.
  EXPECT_FALSE(PortOpen("t"));
  EXPECT_STREQ(PortReason(), "print server not running");
}

}  // namespace
