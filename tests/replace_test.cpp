// Files that the program replaces whole: a conversion's output, the virtual
// printer's PDF and KOPRAN.PAR. Links it may not follow, the owner of the
// file it replaces, what a killed run left behind, a FIFO that nobody
// reads, and the CUPS filter cancelled in the middle of a PDF.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>

#include "harness.h"
#include "port_support.h"
#include "shell/startup.h"
#include "terminal/terminal.h"

namespace kopran::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// One program part that replaces a file: it writes folder/leaf and returns
// "" when it did, else what it said.
struct Writer {
  const char* name;
  const char* leaf;
  bool hidden;  // its temporaries are .NAME.XXXXXX, else NAME.XXXXXX
  std::function<std::string(const std::string& folder)> write;
};

std::string Convert(const std::string& folder) {
  WriteFile("text.txt", "abc\n");
  const std::string command =
      std::string(KOPRAN2_BINARY) + " --convert text.txt '" + folder + "/out.tanu' </dev/null 2>err.txt";
  return std::system(command.c_str()) == 0 ? "" : ReadFile("err.txt");
}

std::string Pdf(const std::string& folder) {
  setenv("KOPRAN2_PRINTER", ("pdf:" + folder + "/out.pdf").c_str(), 1);
  std::string why;
  if (!PortOpen("t")) {
    why = PortReason();
  } else {
    PortPut("\033Ex\f", 4);
    if (!PortClose()) why = PortReason();
  }
  unsetenv("KOPRAN2_PRINTER");
  return why;
}

std::string Settings(const std::string& folder) {
  const fs::path here = fs::current_path();
  fs::current_path(folder);
  ResetSettings();
  MenuSettings().left_offset = 20;
  const bool saved = SaveEnvironment();
  fs::current_path(here);
  return saved ? "" : "not saved";
}

const Writer kWriters[] = {
    {"conversion", "out.tanu", false, Convert},
    {"PDF", "out.pdf", true, Pdf},
    {"settings", "KOPRAN.PAR", false, Settings},
};

bool Root() { return geteuid() == 0; }

struct stat Stat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
  return names;
}

TEST(Replacement, ALoopOfLinksIsRefusedWithItsReason) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    fs::create_directory("f");
    ASSERT_EQ(symlink("other", ("f/" + std::string(w.leaf)).c_str()), 0);
    ASSERT_EQ(symlink(w.leaf, "f/other"), 0);
    const std::string said = w.write(dir.path() + "/f");
    EXPECT_NE(said, "");
    if (std::string(w.name) != "settings") {
      EXPECT_NE(said.find("too many levels of symbolic links"), std::string::npos) << said;
    }
    EXPECT_TRUE(S_ISLNK(Stat("f/" + std::string(w.leaf)).st_mode)) << "the link was replaced";
    EXPECT_EQ(Names("f"), (std::set<std::string>{w.leaf, "other"}));
  }
}

// Another user's link in a sticky world-writable folder (/tmp) is not
// followed, whatever the system's protected_symlinks says; the follower's
// own, and the folder owner's, are.
TEST(Replacement, LinksInAStickyFolderAreFollowedOnlyWhenTheirsOrTheFolderOwners) {
  if (!Root()) GTEST_SKIP() << "needs root, to make files of another user";
  struct Case {
    const char* name;
    uid_t folder_owner;
    uid_t link_owner;
    bool followed;
  } cases[] = {
      {"another user's link", 0, kNobody, false},
      {"the follower's own link", 0, 0, true},
      {"the folder owner's link", kNobody, kNobody, true},
  };
  for (const Writer& w : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + ": " + c.name);
      TempDir dir;
      fs::create_directory("shared");
      chmod("shared", 01777);
      ASSERT_EQ(chown("shared", c.folder_owner, c.folder_owner), 0);
      WriteFile("victim", "victim");
      const std::string link = "shared/" + std::string(w.leaf);
      ASSERT_EQ(symlink((dir.path() + "/victim").c_str(), link.c_str()), 0);
      ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
      const std::string said = w.write(dir.path() + "/shared");
      EXPECT_EQ(said == "", c.followed) << said;
      EXPECT_EQ(ReadFile("victim") != "victim", c.followed);
      EXPECT_TRUE(S_ISLNK(Stat(link).st_mode));
      EXPECT_EQ(Names("shared").size(), 1u) << "a temporary file was left";
    }
  }
}

// Where open() follows no link (a nosymfollow mount), neither does a
// replacement.
TEST(Replacement, ALinkOnANoSymFollowMountIsNotFollowed) {
  TempDir dir;
  fs::create_directory("m");
  if (mount("tmpfs", "m", "tmpfs", MS_NOSYMFOLLOW, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a nosymfollow tmpfs here: " << std::strerror(errno);
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    WriteFile("victim", "victim");
    const std::string link = "m/" + std::string(w.leaf);
    ASSERT_EQ(symlink((dir.path() + "/victim").c_str(), link.c_str()), 0);
    const std::string said = w.write(dir.path() + "/m");
    EXPECT_NE(said, "");
    EXPECT_EQ(ReadFile("victim"), "victim");
    EXPECT_TRUE(S_ISLNK(Stat(link).st_mode));
    unlink(link.c_str());
  }
  umount("m");
}

// As sed -i does: root writing a user's file leaves it the user's.
TEST(Replacement, TheReplacedFileKeepsItsOwnerGroupAndMode) {
  if (!Root()) GTEST_SKIP() << "needs root, to write another user's file";
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    const std::string file = std::string(w.leaf);
    WriteFile(file, "old");
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    EXPECT_EQ(w.write(dir.path()), "");
    EXPECT_NE(ReadFile(file), "old");
    const struct stat st = Stat(file);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// What killed runs left beside the target is removed at its next write,
// whatever it holds, when it is ours, regular and not locked by a running
// job. Anything else stays.
TEST(Replacement, LeftoversOfKilledWritesAreRemovedAtTheNextWrite) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    const std::string leaf = w.leaf;
    const std::string ours = w.hidden ? "." + leaf + "." : leaf + ".";
    const std::string other_kind = w.hidden ? leaf + "." : "." + leaf + ".";
    WriteFile(ours + "a1B2c3", "");                      // killed before it wrote
    WriteFile(ours + "d4E5f6", std::string(100000, 'x'));  // killed after
    std::set<std::string> kept = {leaf};
    for (const std::string& name : {ours + "q7R8s9", ours + "a1B2c", ours + "a1B2c3d", ours + "a1B-c3",
                                    other_kind + "g7H8i9"}) {
      WriteFile(name, "kept");
      kept.insert(name);
    }
    const int held = open((ours + "q7R8s9").c_str(), O_RDONLY);  // a running job's
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    if (Root()) {
      WriteFile(ours + "j1K2l3", "someone else's");
      ASSERT_EQ(chown((ours + "j1K2l3").c_str(), kNobody, kNobody), 0);
      kept.insert(ours + "j1K2l3");
    }
    fs::create_directory(ours + "m4N5o6");
    ASSERT_EQ(symlink("text.txt", (ours + "p7Q8r9").c_str()), 0);
    kept.insert({ours + "m4N5o6", ours + "p7Q8r9"});
    if (std::string(w.name) == "conversion") kept.insert({"text.txt", "err.txt"});
    EXPECT_EQ(w.write(dir.path()), "");
    close(held);
    EXPECT_EQ(Names("."), kept);
  }
}

// The process's state from /proc: its one-letter state, and whether it
// catches signal sig.
char ProcState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  const std::size_t paren = all.rfind(')');
  return paren == std::string::npos || paren + 2 >= all.size() ? '?' : all[paren + 2];
}
bool Catches(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// Waits until the child catches sig and sleeps (in the open of the FIFO),
// sends sig, and returns its wait status. A child that has not ended 20 s
// after it started is ended by its alarm: a hang.
int SignalWhenWaiting(pid_t child, int sig) {
  while (!(Catches(child, sig) && ProcState(child) == 'S')) {
    if (waitpid(child, nullptr, WNOHANG) == child) return -1;
    usleep(1000);
  }
  kill(child, sig);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// A FIFO that nobody reads keeps the open waiting; SIGTERM, SIGINT and
// SIGHUP end that wait, and the FIFO stays a FIFO.
TEST(Replacement, AFifoWithNoReaderGivesUpOnATerminationSignal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    WriteFile("text.txt", "abc\n");
    ASSERT_EQ(mkfifo("out.tanu", 0644), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      alarm(20);
      freopen("/dev/null", "w", stderr);
      execl(KOPRAN2_BINARY, "kopran2", "--convert", "text.txt", "out.tanu", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = SignalWhenWaiting(child, sig);
    ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the conversion hung";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_TRUE(S_ISFIFO(Stat("out.tanu").st_mode));

    // KOPRAN.PAR at the quit.
    ASSERT_EQ(mkfifo("KOPRAN.PAR", 0644), 0);
    child = fork();
    if (child == 0) {
      alarm(20);
      freopen("/dev/null", "w", stderr);
      SetTerminateHandler([] {});
      const bool saved = SaveEnvironment();
      _exit(saved ? 1 : TerminatePending() ? 0 : 2);
    }
    status = SignalWhenWaiting(child, sig);
    ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the save hung";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved into the FIFO, 2: gave up without a signal";
    EXPECT_TRUE(S_ISFIFO(Stat("KOPRAN.PAR").st_mode));
  }
}

// The scheduler cancels a PDF job with SIGTERM: nothing of it stays in
// the temporary folder.
TEST(Replacement, ACancelledPdfJobOfTheFilterLeavesNoFile) {
  TempDir dir;
  fs::create_directory("tmp");
  const std::string tmp = dir.path() + "/tmp";
  const std::string filter = std::string(KOPRAN2_BUILD_DIR) + "/kopran2-filter";
  const std::string model = std::string(KOPRAN2_BUILD_DIR) + "/cups/kopran2-pdf.ppd";
  // A job long enough to be cancelled while its PDF is written; longer
  // when it ended first.
  for (int lines = 400000;; lines *= 4) {
    ASSERT_LT(lines, 100000000) << "every job ended before it was cancelled";
    {
      std::ofstream text("big.txt");
      for (int i = 1; i <= lines; ++i) text << i << '\n';
    }
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      alarm(100);
      setenv("PPD", model.c_str(), 1);
      setenv("TMPDIR", tmp.c_str(), 1);
      freopen("/dev/null", "w", stdout);
      freopen("err.txt", "w", stderr);
      execl(filter.c_str(), "kopran2-filter", "1", "u", "t", "1", "", "big.txt", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The PDF is being written once the virtual printer's temporary is there.
    bool writing = false;
    int status = 0;
    while (!writing && waitpid(child, &status, WNOHANG) == 0) {
      for (const std::string& name : Names(tmp)) writing = writing || name.rfind(".kopran2-pdf-", 0) == 0;
      if (!writing) usleep(1000);
    }
    if (!writing) continue;  // it ended first
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;  // it ended first
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile("err.txt"), "ERROR: job cancelled\n");
    EXPECT_EQ(Names(tmp), std::set<std::string>{});
    break;
  }
}

}  // namespace
}  // namespace kopran::test
