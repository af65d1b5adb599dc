#include "filter/filter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/options.h"
#include "output/printjob.h"
#include "output/text_layout.h"
#include "port/printer_port.h"
#include "shell/settings.h"
#include "text/decoder.h"
#include "text/hostname.h"
#include "text/viscii.h"

namespace kopran {

namespace {

// The PDF being made, removed when the job is cancelled.
char pdf_path[4096];

void Message(const char* prefix, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", prefix, text.c_str());
}

// The scheduler cancels a job with SIGTERM: nothing more goes out, the
// unfinished PDF goes away, and the job ends as failed.
void Cancelled(int) {
  static const char kLine[] = "ERROR: job cancelled\n";
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
  if (pdf_path[0]) unlink(pdf_path);
  _exit(1);
}

void CatchCancel() {
  struct sigaction sa {};
  sa.sa_handler = Cancelled;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// A private temporary file, already removed from its folder: it lasts as
// long as the descriptor. -1 on failure.
int AnonymousFile() {
  std::string name = TempFolder() + "/kopran2-text-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The job's text as a file that the print job can open by name and read
// from its start as often as needed: the named file, standard input when
// it is a file, or else a private copy of standard input. -1 (with the
// message given) when there is none.
int OpenJobText(const char* file) {
  int fd = file ? open(file, O_RDONLY) : STDIN_FILENO;
  if (fd < 0) {
    Message("ERROR", std::string("can't open the job's file: ") + std::strerror(errno));
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  if (file) {
    Message("ERROR", "the job's file is not a regular file");
    close(fd);
    return -1;
  }
  const int copy = AnonymousFile();
  if (copy < 0) {
    Message("ERROR", std::string("can't make a temporary file: ") + std::strerror(errno));
    return -1;
  }
  static char block[1 << 16];
  for (;;) {
    const ssize_t r = read(STDIN_FILENO, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      Message("ERROR", std::string("can't read the job: ") + std::strerror(errno));
      close(copy);
      return -1;
    }
    if (r == 0) break;
    if (!WriteAll(copy, block, static_cast<std::size_t>(r))) {
      Message("ERROR", std::string("can't keep the job's text: ") + std::strerror(errno));
      close(copy);
      return -1;
    }
  }
  return copy;
}

// An empty job, or one that is no text (it holds NUL bytes, which no text
// of the program's character set does), is refused before anything is sent.
bool CheckText(int fd) {
  static char head[1 << 16];
  ssize_t n;
  do n = pread(fd, head, sizeof head, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    Message("ERROR", std::string("can't read the job: ") + std::strerror(errno));
    return false;
  }
  if (n == 0) {
    Message("ERROR", "the job is empty: there is nothing to print");
    return false;
  }
  if (std::memchr(head, '\0', static_cast<std::size_t>(n))) {
    Message("ERROR", "the job is not text (it holds NUL bytes)");
    return false;
  }
  return true;
}

// The text's encoding from the job's character set: none given is told
// from the text itself, as the program does; ASCII is read as VISCII, which
// holds it; any other name is the decoder's (utf-8, or a name iconv knows).
bool SelectCharset(const std::string& charset, std::string& why) {
  std::string name = charset;
  if (name.empty()) name = "auto";
  else if (name == "x-viscii" || name == "us-ascii" || name == "ascii") name = "viscii";
  return SelectTextEncoding(name.c_str(), why);
}

bool CopyToStandardOutput(const char* path) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  static char block[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t r = read(fd, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    if (!WriteAll(STDOUT_FILENO, block, static_cast<std::size_t>(r))) {
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

// One run of the print job; false (with the message given) when it failed.
bool PrintOnce() {
  switch (RunPrintJob()) {
    case PrintDone: {
      // How the text was read, when it was not VISCII as it stands.
      const std::string report = TextReadReport();
      if (!report.empty()) Message("INFO", report);
      return true;
    }
    case PrintNoText:
      Message("ERROR", "can't open the job's text");
      return false;
    case PrintNoFont:
      Message("ERROR", "can't find font file " + HostName(FontName) + ".kpf");
      return false;
    case PrintBadFont:
      Message("ERROR", "font file " + HostName(FontName) + ".kpf is damaged");
      return false;
    case PrintNoRead:
      Message("ERROR", "can't read the job's text");
      return false;
    case PrintNoPrinter:
      Message("ERROR", std::string("printer not ready: ") + LastPrinterReason());
      return false;
  }
  return false;
}

}  // namespace

int FilterMain(int argc, char** argv) {
  CatchCancel();
  std::setlocale(LC_NUMERIC, "C");
  if (argc < 6 || argc > 7) {
    std::fputs("Usage: kopran2-filter JOB USER TITLE COPIES OPTIONS [FILE]\n", stderr);
    return 1;
  }
  const OptionList job = ParseJobOptions(argv[5]);
  const OptionList model = ReadModelDefaults(std::getenv("PPD"));
  const std::string charset = NamedCharset(job, std::getenv("CONTENT_TYPE"));
  std::string why;
  if (!SelectCharset(charset, why)) {
    Message("ERROR", "charset=" + charset + ": " + why);
    return 1;
  }
  if (!SettingsFromOptions(job, model, why)) {
    Message("ERROR", why);
    return 1;
  }
  int copies = std::atoi(argv[4]);
  if (copies < 1) copies = 1;

  const int text = OpenJobText(argc == 7 ? argv[6] : nullptr);
  if (text < 0) return 1;
  if (!CheckText(text)) return 1;
  std::snprintf(FileName, sizeof FileName, "/dev/fd/%d", text);
  // A header names the job by its title, which the scheduler gives in UTF-8.
  {
    std::string title;
    Utf8ToViscii(argv[3], title);
    SetHeaderName(title);
  }

  auto output = model.find("kopranoutput");
  const char* final_type = std::getenv("FINAL_CONTENT_TYPE");
  const bool pdf = output != model.end() ? output->second == "PDF"
                                         : final_type && std::strcmp(final_type, "application/pdf") == 0;
  int pages = 0;
  if (pdf) {
    // The virtual printer writes its PDF into a file of our own, which goes
    // to standard output once it is complete.
    // The name is in place before the file exists, for a cancel between.
    const int n = std::snprintf(pdf_path, sizeof pdf_path, "%s/kopran2-pdf-XXXXXX", TempFolder().c_str());
    const int fd = n > 0 && static_cast<std::size_t>(n) < sizeof pdf_path ? mkstemp(pdf_path) : -1;
    if (fd < 0) {
      pdf_path[0] = '\0';
      Message("ERROR", std::string("can't make a temporary file: ") + std::strerror(errno));
      return 1;
    }
    close(fd);
    PortUseDestination((std::string("pdf:") + pdf_path).c_str());
    PortOnSheet([&pages] { ++pages; });
    // A PDF holds one copy; the printer that takes it makes the others.
    bool printed = PrintOnce();
    if (printed && !CopyToStandardOutput(pdf_path)) {
      Message("ERROR", std::string("can't send the PDF: ") + std::strerror(errno));
      printed = false;
    }
    unlink(pdf_path);
    pdf_path[0] = '\0';
    if (!printed) return 1;
    for (int i = 1; i <= pages; ++i) std::fprintf(stderr, "PAGE: %d 1\n", i);
    return 0;
  }
  PortToStandardOutput();
  PortOnSheet([&pages] { std::fprintf(stderr, "PAGE: %d 1\n", ++pages); });
  for (int copy = 0; copy < copies; ++copy) {
    // Each copy is a whole job, fonts and all, read from the text's start.
    lseek(text, 0, SEEK_SET);
    if (!PrintOnce()) return 1;
  }
  return 0;
}

}  // namespace kopran
