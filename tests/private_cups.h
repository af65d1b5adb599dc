// A private CUPS scheduler for the tests: each test starts a cupsd in its
// own folder, listening on a Unix socket there, with a queue (testq) that
// prints into a file of that folder.
#pragma once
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

#include "harness.h"

namespace kopran::test {

// Starts a program (a path, or a name looked for in PATH) with its output
// and errors appended to the file log; its process.
inline pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& log) {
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

inline std::string Substitute(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

inline std::string FindProgram(const char* name) {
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

inline void Pause(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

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
                         "@IDENTITY@", identity) +
                  PrepareServer());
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
    cupsSetServer(socket_.c_str());  // and no connection kept from another test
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

  // A fixture's own folders for the scheduler, made before it starts; the
  // lines returned are added to its cups-files.conf.
  virtual std::string PrepareServer() { return ""; }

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
  pid_t Spawn(const std::vector<std::string>& argv) { return SpawnLogged(argv, dir_ + "/log/commands"); }

  // Runs a command to its end (at most 90 s: a scheduler writing its files
  // on a busy disk answers late); its exit status, or -1.
  int Run(const std::vector<std::string>& argv) {
    pid_t pid = Spawn(argv);
    if (pid <= 0) return -1;
    for (int i = 0; i < 4500; ++i) {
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

}  // namespace kopran::test
