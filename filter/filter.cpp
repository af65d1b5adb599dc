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
#include <vector>

#include "filter/options.h"
#include "filter/printer_options.h"
#include "filter/report.h"
#include "job/page_selection.h"
#include "output/printjob.h"
#include "printer/softfont.h"
#include "port/printer_port.h"
#include "text/decoder.h"
#include "text/hostname.h"

namespace kopran {

namespace {

// The PDF being made, removed when the job is cancelled.
char pdf_path[4096];

void Message(const char* prefix, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", prefix, text.c_str());
}

// The scheduler cancels a job with SIGTERM: nothing more goes out, the
// unfinished PDF goes away (the virtual printer's temporary file and ours),
// and the job ends as failed.
void Cancelled(int) {
  static const char kLine[] = "ERROR: job cancelled\n";
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
  PortDropUnfinished();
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

// An empty job, or one that is no text (by the rule of text/detect.h, in
// the job's character set when it names one), is refused before anything
// is sent.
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
  if (HeadIsNotText(reinterpret_cast<const unsigned char*>(head), static_cast<std::size_t>(n))) {
    Message("ERROR", "the job is not text");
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

// Where the font files are looked for, for the message when one is not
// found: a filter copied away from its installation finds no fonts beside it.
std::string FontSearchPlaces() {
  const char* env = std::getenv("KOPRAN2_FONTS");
  const bool set = env && *env;
  const std::vector<std::string> folders = FontFolders(env);
  std::string where;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) where += i + 1 == folders.size() ? " or " : ", ";
    where += folders[i];
    if (i == 0 && set) where += " (KOPRAN2_FONTS)";
  }
  if (where.empty()) where = "no folder";
  if (!set) where += " (KOPRAN2_FONTS is not set)";
  return where;
}

// A job of the filter: its pages counted for the scheduler ("PAGE: N C" as
// each leaves, C the copies the printer makes of it; none when another
// filter counts them), its failure as "ERROR: REASON".
class FilterEvents : public JobEvents {
 public:
  FilterEvents(bool tell_pages, int copies) : tell_pages_(tell_pages), copies_(copies) {}
  void PageDone(int) override {
    ++pages_;
    if (tell_pages_) std::fprintf(stderr, "PAGE: %d %d\n", pages_, copies_);
  }
  void Failed(PrintOutcome outcome, const std::string& reason) override {
    Message("ERROR", outcome == PrintNoFont ? reason + " in " + FontSearchPlaces() : reason);
  }
  int pages() const { return pages_; }

 private:
  bool tell_pages_;
  int copies_;
  int pages_ = 0;
};

// One run of the print job; false (with the message given) when it failed.
bool PrintOnce(PrintSession& session, const JobSettings& settings, FilterEvents& events) {
  JobSummary summary;
  if (RunPrintJob(settings, session, events, summary) != PrintDone) return false;
  // Lines cut, how the text was read when it was not VISCII as it stands,
  // and a stop at the last page.
  const JobReport report = ReportOfJob(summary, session.text.ReadReport());
  if (!report.warning.empty()) Message("WARNING", report.warning);
  if (!report.info.empty()) Message("INFO", report.info);
  return true;
}

// Replaces this process with CUPS' pdftopdf over the PDF on fd, with the
// job's own arguments; it writes the PDF out, and a PAGE: line for each
// page it prints. Returns
// only when pdftopdf cannot be run.
int RunPdfToPdf(char** argv, int fd) {
  const char* serverbin = std::getenv("CUPS_SERVERBIN");
  const std::string program =
      std::string(serverbin && *serverbin ? serverbin : KOPRAN2_CUPS_SERVERBIN) + "/filter/pdftopdf";
  if (dup2(fd, STDIN_FILENO) < 0) {
    Message("ERROR", std::string("can't pass the PDF on: ") + std::strerror(errno));
    return 1;
  }
  close(fd);
  setenv("CONTENT_TYPE", "application/pdf", 1);
  std::fflush(stderr);
  // Its output goes to the printer: it counts the pages.
  std::string options = std::string(argv[5]) + " page-logging=on";
  char* args[] = {const_cast<char*>(program.c_str()), argv[1], argv[2], argv[3], argv[4], options.data(), nullptr};
  // The scheduler's SIGTERM goes to pdftopdf from here on.
  signal(SIGTERM, SIG_DFL);
  execv(program.c_str(), args);
  Message("ERROR", "can't run " + program + ": " + std::strerror(errno) +
                       " (cups-filters provides it)");
  return 1;
}

}  // namespace

int FilterMain(int argc, char** argv) {
  CatchCancel();
  std::setlocale(LC_NUMERIC, "C");
  if (argc < 6 || argc > 7) {
    std::fputs("Usage: kopran2-filter JOB USER TITLE COPIES OPTIONS [FILE]\n", stderr);
    return 1;
  }
  OptionList job = ParseJobOptions(argv[5]);
  OptionList model;
  std::string why;
  if (!ReadModel(std::getenv("PPD"), model, why)) {
    Message("ERROR", why);
    return 1;
  }
  const std::string charset =
      NamedCharset(job, std::getenv("CONTENT_TYPE"), std::getenv("CHARSET"));
  if (!SelectCharset(charset, why)) {
    Message("ERROR", "charset=" + charset + ": " + why);
    return 1;
  }
  auto output = model.find("kopranoutput");
  const char* final_type = std::getenv("FINAL_CONTENT_TYPE");
  const bool pdf = output != model.end() ? output->second == "PDF"
                                         : final_type && std::strcmp(final_type, "application/pdf") == 0;
  // pdftopdf chooses the pages of the PDF, as on any PDF queue.
  if (pdf) job.erase("page-ranges"), job.erase("page-set");
  JobSettings settings;
  // Fonts come from where the program is installed, never from the
  // scheduler's current folder.
  FontFinder fonts;
  fonts.from_working_folder = false;
  fonts.folders = FontFolders(std::getenv("KOPRAN2_FONTS"));
  if (!SettingsFromOptions(job, model, settings, why, fonts)) {
    Message("ERROR", why);
    return 1;
  }
  PclJob pcl;
  if (!pdf && !PclJobOptions(job, model, &pcl, why)) {
    Message("ERROR", why);
    return 1;
  }
  int copies = std::atoi(argv[4]);
  if (copies < 1) copies = 1;

  const int text = OpenJobText(argc == 7 ? argv[6] : nullptr);
  if (text < 0) return 1;
  if (!CheckText(text)) return 1;
  settings.text_file = "/dev/fd/" + std::to_string(text);
  settings.encoding = SelectedTextEncoding();
  // The job's title as the scheduler gives it, for the printer and the PDF.
  settings.title = argv[3];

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
    PortOptions options;
    options.destination = std::string("pdf:") + pdf_path;
    PrintSession session(options);
    FilterEvents events(false, 1);
    // The PDF then goes through pdftopdf, which makes the copies and does
    // what any PDF queue does: several pages on a sheet, the page ranges,
    // odd or even pages, the order, landscape and mirror.
    const bool printed = PrintOnce(session, settings, events);
    const int made = printed ? open(pdf_path, O_RDONLY | O_CLOEXEC) : -1;
    unlink(pdf_path);
    pdf_path[0] = '\0';
    if (!printed) {
      if (made >= 0) close(made);
      return 1;
    }
    if (made < 0) {
      Message("ERROR", std::string("can't read the PDF made: ") + std::strerror(errno));
      return 1;
    }
    // A job that prints no page sends none: the virtual printer's file then
    // holds one blank page, which must not come out as a sheet.
    if (events.pages() == 0) {
      close(made);
      Message("INFO", "the job has no page to print");
      return 0;
    }
    return RunPdfToPdf(argv, made);
  }
  PortOptions options;
  options.standard_output = true;
  PrintSession session(options);
  if (pcl.collate && copies > 1) {
    settings.setup_commands = PclSetupCommands(1, pcl.sides);
    FilterEvents events(true, 1);
    for (int copy = 0; copy < copies; ++copy) {
      // Each collated copy is a whole job, fonts and all, read from the
      // text's start.
      lseek(text, 0, SEEK_SET);
      if (!PrintOnce(session, settings, events)) return 1;
    }
    return 0;
  }
  // One job: the printer prints each page as often as the copies ask.
  settings.setup_commands = PclSetupCommands(copies, pcl.sides);
  FilterEvents events(true, copies);
  return PrintOnce(session, settings, events) ? 0 : 1;
}

}  // namespace kopran
