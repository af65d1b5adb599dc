// Private IPP printers for the tests: ippeveprinter (cups-ipp-utils), which
// announces itself by DNS-SD, so each test moves into a network namespace
// of its own with only loopback, and starts there a D-Bus of its own and an
// avahi-daemon limited to lo (in a mount namespace of its own, so that
// tests side by side each run theirs). The printers keep the documents they receive
// in the test's folder. Without root (the namespace needs it) or without
// the programs, the tests skip and say why. IppNetwork is that setting for
// any fixture (one that also starts a cupsd there holds one); PrivateIpp is
// the fixture of the tests that need only the printers.
#pragma once
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <cups/cups.h>

#include <algorithm>
#include <filesystem>

#include "private_cups.h"

namespace kopran::test {

// The attribute name of the printer's job job_id as text ("" when it has
// none), asked as any client would.
inline std::string JobAttribute(const std::string& uri, int job_id, const char* name) {
  char scheme[16], user[64], host[256], resource[256];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                  sizeof host, &port, resource, sizeof resource);
  http_t* http = httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
  if (!http) return "";
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ipp_t* answer = cupsDoRequest(http, request, resource);
  std::string value;
  if (ipp_attribute_t* a = answer ? ippFindAttribute(answer, name, IPP_TAG_ZERO) : nullptr) {
    char text[1024];
    ippAttributeString(a, text, sizeof text);
    value = text;
  }
  ippDelete(answer);
  httpClose(http);
  return value;
}

class IppNetwork {
 public:
  // Moves the test into its namespace and starts D-Bus and avahi-daemon
  // there; a skip or a failure ends it early (the caller asks IsSkipped()
  // and HasFatalFailure()).
  void Enter() {
    if (geteuid() != 0) GTEST_SKIP() << "ippeveprinter needs a network namespace of its own, which takes root";
    for (const char* program : {"ippeveprinter", "dbus-daemon", "avahi-daemon"}) {
      paths_.push_back(FindProgram(program));
      if (paths_.back().empty())
        GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs cups-ipp-utils, dbus, avahi-daemon)";
    }
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
      GTEST_SKIP() << "no network namespace: " << std::strerror(errno);
    ASSERT_TRUE(LoopbackUp()) << std::strerror(errno);
    // avahi-daemon keeps its pid file and socket in /run/avahi-daemon and
    // refuses to start beside another: each test has a folder of its own
    // there, in a mount namespace of its own.
    std::filesystem::create_directories("/run/avahi-daemon");
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(mount("tmpfs", "/run/avahi-daemon", "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);

    char tmpl[] = "/tmp/kopran2-ipp-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    WriteFile(dir_ + "/dbus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>system</type><listen>unix:path=" + dir_ + "/bus</listen>\n"
              "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>\n"
              "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>\n"
              "<allow send_type=\"method_return\"/><allow send_type=\"error\"/>\n"
              "<allow receive_type=\"method_call\"/><allow receive_type=\"signal\"/>\n"
              "<allow receive_type=\"method_return\"/><allow receive_type=\"error\"/>\n"
              "</policy></busconfig>\n");
    WriteFile(dir_ + "/avahi.conf",
              "[server]\nallow-interfaces=lo\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
              "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir_ + "/bus").c_str(), 1);
    unsetenv("KOPRAN2_PRINTER_TIMEOUT");
    children_.push_back(Spawn({paths_[1], "--config-file=" + dir_ + "/dbus.conf", "--nofork", "--nopidfile"}));
    for (int i = 0; i < 250 && !std::filesystem::exists(dir_ + "/bus"); ++i) Pause(20);
    ASSERT_TRUE(std::filesystem::exists(dir_ + "/bus")) << Log();
    children_.push_back(Spawn({paths_[2], "--no-drop-root", "--no-chroot", "--no-rlimits", "-f",
                               dir_ + "/avahi.conf"}));
  }

  void Leave() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) Stop(*it);
    children_.clear();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  // Starts a printer that takes format on port ("": as its attributes'
  // file says, which ippeveprinter takes only without -f), keeping what it receives
  // in Kept(port); each job runs command (true: it completes, false: it
  // aborts; a path: that program). extra: further options of
  // ippeveprinter's (-2 for both sides, -a FILE for the attributes of a
  // file). Its URI, or "" (with a failure) when it does not come up.
  std::string StartPrinter(const std::string& format, int port, const char* command = "true",
                           const std::vector<std::string>& extra = {}) {
    const std::string spool = dir_ + "/kept-" + std::to_string(port);
    std::filesystem::create_directories(spool);
    const std::string run = command[0] == '/' ? std::string(command) : FindProgram(command);
    // Until avahi-daemon is up the printer cannot announce itself and
    // ends: it is started again.
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::vector<std::string> argv = {paths_[0], "-n", "localhost", "-p", std::to_string(port),
                                       "-k", "-d", spool, "-c", run};
      if (!format.empty()) argv.insert(argv.end(), {"-f", format});
      argv.insert(argv.end(), extra.begin(), extra.end());
      argv.push_back("Test" + std::to_string(port));
      const pid_t pid = Spawn(argv);
      for (int i = 0; i < 25; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        if (Accepts(port)) {
          children_.push_back(pid);
          return "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print";
        }
        Pause(40);
      }
      Stop(pid);
      Pause(100);
    }
    ADD_FAILURE() << "ippeveprinter did not start" << Log();
    return "";
  }

  // The documents the printer on port received, by name; the output of its
  // command, which it keeps beside them as NAME.prn, left out.
  std::vector<std::string> Kept(int port) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/kept-" + std::to_string(port), ec))
      if (e.path().extension() != ".prn") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string KeptFile(int port, const std::string& name) const {
    return dir_ + "/kept-" + std::to_string(port) + "/" + name;
  }

  std::string Log() const { return "\n--- commands ---\n" + ReadFile(dir_ + "/commands"); }

  pid_t Spawn(const std::vector<std::string>& argv) { return SpawnLogged(argv, dir_ + "/commands"); }

  std::string dir_;

 private:
  static bool LoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return up;
  }

  static bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return up;
  }

  static void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 150; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      Pause(20);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  std::vector<std::string> paths_;
  std::vector<pid_t> children_;
};

class PrivateIpp : public ::testing::Test, public IppNetwork {
 protected:
  void SetUp() override { Enter(); }
  void TearDown() override { Leave(); }
};

}  // namespace kopran::test
