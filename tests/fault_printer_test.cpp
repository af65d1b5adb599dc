// Printers that fail a job: a full device, a network printer that refuses
// the connection, closes it in the middle of a job or stops reading, and a
// CUPS queue that does not exist. Each time the Print line tells why, the
// menu goes on, and the next job to a working printer is complete, with the
// soft fonts sent again.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "fault_support.h"

namespace kopran::test {
namespace {

// A network printer on a loopback port: it reads `take` bytes and closes,
// or (take 0) accepts and never reads. Without listen() the port refuses.
class LoopbackPrinter {
 public:
  LoopbackPrinter(bool listening, std::size_t take) : take_(take) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;  // a small window, so that a stall is felt at once
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listening) {
      listen(fd_, 1);
      thread_ = std::thread([this] { Serve(); });
    }
  }
  ~LoopbackPrinter() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  std::string url() const { return "socket://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1) return;
    const int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    std::size_t got = 0;
    while (!done_) {
      if (take_ == 0) {
        usleep(10000);
        continue;
      }
      const ssize_t r = recv(c, buf, sizeof buf, 0);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
      if (got >= take_) break;
    }
    close(c);
  }
  int fd_ = -1;
  int port_ = 0;
  std::size_t take_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class FaultPrinterTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    MenuSettings().text_file = "text.txt";
    WriteFile("Courier.kpf", std::string(51200, '\x33'));
    // Larger than every buffer between the program and a stalled printer.
    std::FILE* f = std::fopen("text.txt", "wb");
    std::string line(99, 'x');
    line += '\n';
    for (int i = 0; i < 160000; ++i) std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    setenv("KOPRAN2_PRINTER_TIMEOUT", "1", 1);
    MenuJobsTo(nullptr);
  }
  void TearDown() override {
    unsetenv("KOPRAN2_PRINTER");
    unsetenv("KOPRAN2_PRINTER_TIMEOUT");
    FaultTest::TearDown();
  }
  // Prints to the printer, which must fail the job with a reason.
  void FailsWithReason(const std::string& printer) {
    setenv("KOPRAN2_PRINTER", printer.c_str(), 1);
    Screen.bells = 0;
    Command("P ");
    const std::string line = RowFrom(21, 15);
    EXPECT_EQ(line.rfind("P)  Print (printer not ready: ", 0), 0u) << line;
    EXPECT_EQ(line.back(), ')') << line;
    EXPECT_GT(line.size(), std::string("P)  Print (printer not ready: )").size()) << "no reason";
    EXPECT_EQ(Screen.bells, 1u);
    EXPECT_EQ(MenuSession().text.file(), nullptr) << "the text file is closed";
    EXPECT_EQ(Menu().line, kPrintLine);
  }
  // The next job to a capture file is the whole job with its download.
  void PrintsAfterwards() {
    std::remove("cap.prn");
    setenv("KOPRAN2_PRINTER", "file:cap.prn", 1);
    Screen.bells = 0;
    Command("P ");
    const std::string cap = ReadFile("cap.prn");
    ASSERT_GT(cap.size(), 60162u + 160000u * 100u);
    EXPECT_EQ(cap.compare(0, 2, "\033E"), 0) << "the fonts are sent again";
    EXPECT_EQ(cap.back(), '\f');
    EXPECT_EQ(Screen.bells, 0u) << "no failure reported";
  }
};

TEST_F(FaultPrinterTest, FullDevice) {
  FailsWithReason("file:/dev/full");
  PrintsAfterwards();
}

TEST_F(FaultPrinterTest, PrinterRefusesTheConnection) {
  LoopbackPrinter printer(false, 0);
  FailsWithReason(printer.url());
  EXPECT_NE(RowFrom(21, 15).find("refused"), std::string::npos) << RowFrom(21, 15);
  PrintsAfterwards();
}

TEST_F(FaultPrinterTest, PrinterClosesInTheMiddleOfAJob) {
  LoopbackPrinter printer(true, 100000);
  FailsWithReason(printer.url());
  PrintsAfterwards();
}

TEST_F(FaultPrinterTest, PrinterStallsPastTheTimeOut) {
  LoopbackPrinter printer(true, 0);
  FailsWithReason(printer.url());
  EXPECT_NE(RowFrom(21, 15).find("timed out"), std::string::npos) << RowFrom(21, 15);
  PrintsAfterwards();
}

TEST_F(FaultPrinterTest, MissingCupsQueue) {
  // With no scheduler at all, or with one that lacks the queue.
  setenv("CUPS_SERVER", (dir.path() + "/no-cupsd.sock").c_str(), 1);
  FailsWithReason("cups:kopran2-no-such-queue");
  unsetenv("CUPS_SERVER");
  PrintsAfterwards();
}

TEST_F(FaultPrinterTest, AFailedJobIsFollowedByAFullDownload) {
  // The printer took the fonts, then failed: its state is unknown.
  LoopbackPrinter printer(true, 100000);
  setenv("KOPRAN2_PRINTER", "file:cap.prn", 1);
  Command("P ");
  ASSERT_EQ(MenuSession().font.downloaded, 1);
  FailsWithReason(printer.url());
  EXPECT_EQ(MenuSession().font.downloaded, 0);
  PrintsAfterwards();
}

}  // namespace
}  // namespace kopran::test
