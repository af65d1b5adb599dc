// Test harness: the program's own code driven through the screen model with
// a scripted keyboard. A key read past the end of the script fails the test
// (it throws), so a test never hangs on a missing key.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "terminal/scancodes.h"
#include "terminal/screen.h"
#include "shell/jobs.h"
#include "shell/settings.h"

namespace kopran::test {

// The settings of the menu's store, which the program's parts read and write.
inline JobSettings& MenuSettings() { return Menu().settings; }

struct KeysExhausted : std::runtime_error {
  KeysExhausted() : std::runtime_error("the program asked for a key past the end of the script") {}
};

// Keys in the queue have been typed already; keys of `later` are typed one
// chunk at a time, each when the program next waits for a key (after a
// print job has dropped what was typed during it, say).
class ScriptDriver : public ConsoleDriver {
 public:
  void Present(const ScreenModel&) override { ++presents; }
  void FillKeys(bool block) override {
    if (!block) return;
    if (later.empty()) throw KeysExhausted();
    for (unsigned char c : later.front()) KeyPush(c);
    later.pop_front();
  }
  int presents = 0;
  std::deque<std::string> later;
};

// Keys as the keyboard sends them; "\x00H" style extended keys via Ext().
inline std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
inline const std::string kUp = Ext(kScanUp), kDown = Ext(kScanDown), kLeft = Ext(kScanLeft),
                         kRight = Ext(kScanRight), kShiftTab = Ext(kScanShiftTab), kF1 = Ext(kScanF1);
inline void Keys(const std::string& bytes) {
  for (unsigned char c : bytes) KeyPush(c);
}

// The text of a screen row (1-based), all 80 columns.
inline std::string Row(int row) {
  std::string s;
  for (int c = 0; c < kScreenCols; ++c) s += static_cast<char>(Screen.cells[row - 1][c].ch);
  return s;
}
// The text from a column to the end of the row, trailing blanks removed.
inline std::string RowFrom(int row, int col) {
  std::string s = Row(row).substr(col - 1);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
inline unsigned char AttrAt(int col, int row) { return Screen.cells[row - 1][col - 1].attr; }

// A fresh temporary folder, made current, removed at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kopran2-test-XXXXXX";
    path_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::filesystem::path old_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// KOPRAN.PAR of one line, as the program has always written it: the
// settings of a first run on Letter paper (the tests' PAPERSIZE), no text
// file, and no second line, so no text layout: a run that reads it lays out
// as the program always has (long lines cut at the right edge, a tab as
// eight blanks, a form feed printed as a blank), where a run without
// KOPRAN.PAR lays out as a first run (FirstRunLayout).
inline constexpr char kOneLineParamFile[] = "0 1 10 0 1 9999 1 3 57 0 39 0 none";
inline void WriteOneLineParamFile() { WriteFile("KOPRAN.PAR", kOneLineParamFile); }

// A TCP listener on a free loopback port, for a network printer: its
// descriptor (-1 on failure), its port and its socket:// address. With
// rcvbuf, its receive buffer is that small, set before it listens, so that
// a printer that does not read soon is full.
struct LoopbackListener {
  int fd = -1;
  int port = 0;
  std::string uri;
};
inline LoopbackListener ListenOnLoopback(int rcvbuf = 0) {
  LoopbackListener p;
  const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lfd < 0) return p;
  if (rcvbuf > 0) setsockopt(lfd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(lfd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(lfd, 4) != 0 ||
      getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(lfd);
    return p;
  }
  p.fd = lfd;
  p.port = ntohs(a.sin_port);
  p.uri = "socket://127.0.0.1:" + std::to_string(p.port);
  return p;
}

#ifdef KOPRAN2_BINARY
// Runs the program in the current folder with environment assignments env
// and arguments args, no standard input, its output in out.txt and err.txt;
// its exit status (-1 when a signal ended it).
inline int RunProgram(const std::string& env, const std::string& args) {
  const std::string command =
      "env " + env + " " + KOPRAN2_BINARY + " " + args + " </dev/null >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program in the current folder with exactly these arguments and
// environment (no shell between to read any of them), no standard input,
// its standard output in out.txt and its standard error in *err (and
// err.txt); the environment has PATH, PAPERSIZE=letter and the built fonts
// before env. Its exit status (-1 when a signal ended it).
inline int RunProgramExactly(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             std::string* err) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || e < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(e, 2);
    std::vector<char*> argv = {const_cast<char*>(KOPRAN2_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "PAPERSIZE=letter",
                                            std::string("KOPRAN2_FONTS=") + KOPRAN2_BUILD_DIR + "/fonts"};
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& v : environment) envp.push_back(v.data());
    envp.push_back(nullptr);
    execve(KOPRAN2_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  *err = ReadFile("err.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// The menu's jobs go to sink (an in-memory destination), or with nullptr
// where the environment says, as in a run of the program.
inline void MenuJobsTo(std::string* sink) {
  if (!sink) {
    UseMenuDestination(nullptr);
    return;
  }
  const PortOptions capture = MemoryDestination(*sink);
  UseMenuDestination(&capture);
}

// Every test starts from a fresh run: default settings, a blank screen in
// the normal colours' predecessor (light grey on black), no keys.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ConReset(0x07);
    KeyClear();
    SetConsoleDriver(&driver);
    MenuJobsTo(&printed);
  }
  void TearDown() override {
    SetConsoleDriver(nullptr);
    MenuJobsTo(nullptr);
    KeyClear();
  }
  ScriptDriver driver;
  std::string printed;
};

}  // namespace kopran::test
