// kopran2-filter as the scheduler runs it: the job's arguments and
// environment into a FilterData, the messages to standard error, and the
// scheduler's cancel (SIGTERM) as a flag that the job reads at its next
// page end.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filter/filter.h"
#include "sys/io.h"

namespace {

// Set by the handler of SIGTERM, read by the job's cancel check.
std::atomic<bool> cancel_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");

void Cancel(int) { cancel_requested.store(true); }

// The scheduler cancels a job with SIGTERM: the job stops at its next page
// end. A write that the signal interrupts is made again by the loop around
// it, so that the page goes out whole; a wait for standard input ends, so
// that the cancel is seen. A reader that went away is a failed write, not
// the end of the program; so is a file that would grow past the limit of
// file sizes (RLIMIT_FSIZE): the write fails with "file too large" and the
// job ends with its ERROR: line.
void CatchCancel() {
  struct sigaction sa {};
  sa.sa_handler = Cancel;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
  sigaction(SIGXFSZ, &ign, nullptr);
}

void ToStandardError(const char* prefix, const std::string& text) {
  const std::string line = std::string(prefix) + ": " + text + "\n";
  std::string why;
  kopran::sys::WriteAll(STDERR_FILENO, reinterpret_cast<const unsigned char*>(line.data()), line.size(), why);
}

// The scheduler reads the filters' messages from a pipe, and takes a
// filter's exit as it comes: a line still in the pipe when the scheduler
// sees the exit is read too late to be the job's reason (the job says
// "Filter failed" instead), which happens when the scheduler is busy. So
// the filter ends only once the pipe holds nothing more, or after two
// seconds: each line went into it whole, with one write (a line is far
// shorter than PIPE_BUF, which a pipe takes at once).
void WaitUntilMessagesAreRead() {
  struct stat st;
  if (fstat(STDERR_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  for (int i = 0; i < 200; ++i) {
    int left = 0;
    if (ioctl(STDERR_FILENO, FIONREAD, &left) != 0 || left <= 0) return;
    usleep(10000);
  }
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  CatchCancel();
  std::setlocale(LC_NUMERIC, "C");
  if (argc < 6 || argc > 7) {
    std::fputs("Usage: kopran2-filter JOB USER TITLE COPIES OPTIONS [FILE]\n", stderr);
    return 1;
  }
  kopran::FilterData data;
  data.job_id = argv[1];
  data.user = argv[2];
  data.title = argv[3];
  data.copies = argv[4];
  data.options = argv[5];
  if (argc == 7) data.file = argv[6];
  data.ppd = Environment("PPD");
  data.content_type = Environment("CONTENT_TYPE");
  data.charset = Environment("CHARSET");
  data.final_content_type = Environment("FINAL_CONTENT_TYPE");
  data.fonts = Environment("KOPRAN2_FONTS");
  if (const std::string tmp = Environment("TMPDIR"); !tmp.empty()) data.tmp_dir = tmp;
  data.serverbin = Environment("CUPS_SERVERBIN");
  if (data.serverbin.empty()) data.serverbin = KOPRAN2_CUPS_SERVERBIN;
  data.log = ToStandardError;
  data.cancelled = [] { return cancel_requested.load(); };
  data.pass_pdf = [&data](int pdf, int out) { return kopran::RunPdfToPdf(pdf, out, data); };
  const int status = kopran::FilterText(STDIN_FILENO, STDOUT_FILENO, data);
  WaitUntilMessagesAreRead();
  return status;
}
