// Helpers of the fault tests: the menu run over scripted keys, and a child
// process without root's rights, in which a file with mode 000 is really
// unreadable and a read-only folder really cannot be written.
#pragma once
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "harness.h"
#include "shell/jobs.h"
#include "shell/menu.h"
#include "shell/startup.h"

namespace kopran::test {

// Runs fn in a child process as the unprivileged user nobody (when the test
// runs as root) and returns its exit status, or -1 when it did not exit.
inline int RunUnprivileged(const std::function<int()>& fn) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    _exit(fn());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class FaultTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    chmod(dir.path().c_str(), 0755);  // the unprivileged child must get in
    BeforeStart();
    char arg0[] = "kopran2";
    char* argv[] = {arg0};
    Initialize(1, argv);
    WriteMessages();
  }
  // What the folder holds before the program starts (nothing: a first run).
  virtual void BeforeStart() {}
  // The menu loop over keys that end with Q: the program has taken every
  // key and returned to the menu after each command. Each further chunk is
  // typed when the program next waits for a key, as after a print job.
  void Run(const std::string& keys, std::initializer_list<std::string> later = {}) {
    Keys(keys);
    for (const std::string& chunk : later) driver.later.push_back(chunk);
    ServiceCommands();
    EXPECT_FALSE(KeyWaiting()) << "keys left over";
  }
  // One command: the keys, then the menu waits for the next key. (A job
  // takes a key that waits at a page end, so keys after P would be lost.)
  void Command(const std::string& keys) {
    Keys(keys);
    EXPECT_THROW(ServiceCommands(), KeysExhausted);
  }
  TempDir dir;
};

}  // namespace kopran::test
