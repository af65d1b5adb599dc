#include "filter/filter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "filter/options.h"
#include "filter/printer_options.h"
#include "filter/report.h"
#include "job/page_selection.h"
#include "output/printjob.h"
#include "port/printer_port.h"
#include "printer/softfont.h"
#include "sys/io.h"
#include "text/decoder.h"
#include "text/escape.h"

namespace kopran {

namespace {

// Every line for the scheduler goes through here. Its text holds option
// values, names and reasons that the job's sender chose: with its control
// characters escaped, a line is one line, and a value with a line feed in
// it cannot add a line of its own ("ATTR: ...", "PPD: ...") that the
// scheduler would obey.
void Say(const FilterData& data, const char* prefix, const std::string& text) {
  if (data.log) data.log(prefix, EscapeControls(text));
}

bool Cancelled(const FilterData& data) { return data.cancelled && data.cancelled(); }

// The exit status of a job that ended, well (ok) or not: a cancelled one
// says so and fails, whatever it came to.
int Finish(const FilterData& data, bool ok) {
  if (Cancelled(data)) {
    Say(data, "ERROR", "job cancelled");
    return 1;
  }
  return ok ? 0 : 1;
}

// The most copies that PCL's copies command (ESC & l # X) takes.
constexpr int kMostPclCopies = 32767;

std::string TempFolder(const FilterData& data) { return data.tmp_dir.empty() ? "/tmp" : data.tmp_dir; }

// Where a job's printer data goes: the virtual printer's PDF at pdf when
// one is named, else the descriptor fd.
struct JobOutput {
  int fd = -1;
  std::string pdf;
};

// The filter's meeting point with the print machinery: where fonts are
// looked for (data.fonts and where the program is installed, never the
// scheduler's current folder), and each job run on a session of its own,
// so that every job reads its font file and downloads it, as the first job
// of a run does, and leaves nothing behind for the next job of the process.
class PrintMachinery {
 public:
  explicit PrintMachinery(const FilterData& data) : set_(!data.fonts.empty()) {
    fonts_.from_working_folder = false;
    fonts_.folders = FontFolders(set_ ? data.fonts.c_str() : nullptr);
  }
  PrintMachinery(const PrintMachinery&) = delete;
  PrintMachinery& operator=(const PrintMachinery&) = delete;

  const FontFinder& fonts() const { return fonts_; }

  // Where font files are looked for, for the message when one is not
  // found: a filter copied away from its installation finds no fonts
  // beside it.
  std::string FontPlaces() const {
    std::string where;
    for (std::size_t i = 0; i < fonts_.folders.size(); ++i) {
      if (i > 0) where += i + 1 == fonts_.folders.size() ? " or " : ", ";
      where += fonts_.folders[i];
      if (i == 0 && set_) where += " (KOPRAN2_FONTS)";
    }
    if (where.empty()) where = "no folder";
    if (!set_) where += " (KOPRAN2_FONTS is not set)";
    return where;
  }

  // One print job to out; how the job read its text in *read.
  PrintOutcome Print(const JobSettings& settings, const JobOutput& out, JobEvents& events,
                     JobSummary& summary, std::string* read) {
    PortOptions options;
    int saved = -1;
    if (!out.pdf.empty()) {
      options.destination = "pdf:" + out.pdf;
    } else {
      // The port writes to standard output, which out.fd stands in for
      // during the job.
      if (out.fd != STDOUT_FILENO) {
        std::fflush(stdout);
        saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved < 0 || dup2(out.fd, STDOUT_FILENO) < 0) {
          const int err = errno;
          if (saved >= 0) close(saved);
          events.Failed(PrintNoPrinter, FailureReason(PrintNoPrinter, settings, sys::ErrnoReason(err)));
          return PrintNoPrinter;
        }
      }
      options.standard_output = true;
    }
    PrintOutcome outcome;
    {
      PrintSession session(options);
      outcome = RunPrintJob(settings, session, events, summary);
      *read = session.text.ReadReport();
    }
    if (saved >= 0) {
      dup2(saved, STDOUT_FILENO);
      close(saved);
    }
    return outcome;
  }

 private:
  const bool set_;
  FontFinder fonts_;
};

// A job of the filter: its pages counted for the scheduler ("PAGE: N C" as
// each leaves, C the copies the printer makes of it; none when another
// filter counts them), its failure as "ERROR: REASON", and a cancel taken
// at the next page end, as P on the menu.
class FilterEvents : public JobEvents {
 public:
  FilterEvents(const FilterData& data, const PrintMachinery& machinery, bool tell_pages, int copies)
      : data_(data), machinery_(machinery), tell_pages_(tell_pages), copies_(copies) {}
  void PageDone(int) override {
    ++pages_;
    if (tell_pages_) Say(data_, "PAGE", std::to_string(pages_) + " " + std::to_string(copies_));
  }
  bool StopWanted() override { return Cancelled(data_); }
  // A cancelled job says only that: a printer that went away with the
  // cancel is no fault of the job's.
  void Failed(PrintOutcome outcome, const std::string& reason) override {
    if (Cancelled(data_)) return;
    Say(data_, "ERROR", outcome == PrintNoFont ? reason + " in " + machinery_.FontPlaces() : reason);
  }
  int pages() const { return pages_; }
  // The copies of each page from here on.
  void set_copies(int copies) { copies_ = copies; }

 private:
  const FilterData& data_;
  const PrintMachinery& machinery_;
  bool tell_pages_;
  int copies_;
  int pages_ = 0;
};

// A private temporary file, already removed from its folder: it lasts as
// long as the descriptor. -1 on failure.
int AnonymousFile(const FilterData& data) {
  std::string name = TempFolder(data) + "/kopran2-text-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

// Everything of from to to: false (with the message given, whose words
// are what) when it cannot be read or written, or, when it may stop
// halfway (stoppable), once the job is cancelled.
bool CopyAll(int from, int to, const FilterData& data, bool stoppable, const char* cannot_read,
             const char* cannot_write) {
  std::vector<char> block(1 << 16);
  for (;;) {
    if (stoppable && Cancelled(data)) return false;
    const ssize_t r = read(from, block.data(), block.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      Say(data, "ERROR", std::string(cannot_read) + sys::ErrnoReason(errno));
      return false;
    }
    if (r == 0) return true;
    std::string why;
    if (!sys::WriteAll(to, reinterpret_cast<const unsigned char*>(block.data()), static_cast<std::size_t>(r), why)) {
      Say(data, "ERROR", cannot_write + why);
      return false;
    }
  }
}

// A descriptor that the filter opened, closed when it goes (-1: none).
class Closer {
 public:
  explicit Closer(int fd) : fd_(fd) {}
  ~Closer() {
    if (fd_ >= 0) close(fd_);
  }
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

 private:
  int fd_;
};

// The job's text as a file that the print job can open by name and read
// from its start as often as needed: the named file, in_fd when it is a
// file, or else a private copy of in_fd. -1 (with the message given) when
// there is none; *owned says whether the filter opened it.
int OpenJobText(int in_fd, const FilterData& data, bool* owned) {
  const bool named = !data.file.empty();
  const int fd = named ? open(data.file.c_str(), O_RDONLY | O_CLOEXEC) : in_fd;
  *owned = named;
  if (fd < 0) {
    Say(data, "ERROR", std::string("can't open the job's file: ") + sys::ErrnoReason(errno));
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  if (named) {
    Say(data, "ERROR", "the job's file is not a regular file");
    close(fd);
    return -1;
  }
  const int copy = AnonymousFile(data);
  if (copy < 0) {
    Say(data, "ERROR", std::string("can't make a temporary file: ") + sys::ErrnoReason(errno));
    return -1;
  }
  if (!CopyAll(in_fd, copy, data, true, "can't read the job: ", "can't keep the job's text: ")) {
    close(copy);
    return -1;
  }
  *owned = true;
  return copy;
}

// An empty job, or one that is no text (by the rule of text/detect.h, in
// the job's character set when it names one), is refused before anything
// is sent.
bool CheckText(int fd, const std::string& encoding, const FilterData& data) {
  std::vector<unsigned char> head(1 << 16);
  ssize_t n;
  do n = pread(fd, head.data(), head.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    Say(data, "ERROR", std::string("can't read the job: ") + sys::ErrnoReason(errno));
    return false;
  }
  if (n == 0) {
    Say(data, "ERROR", "the job is empty: there is nothing to print");
    return false;
  }
  if (HeadIsNotText(head.data(), static_cast<std::size_t>(n), encoding)) {
    Say(data, "ERROR", "the job is not text");
    return false;
  }
  return true;
}

// The text's encoding from the job's character set: none given is told
// from the text itself, as the program does; ASCII is read as VISCII, which
// holds it; any other name is the decoder's (utf-8, or a name iconv knows).
bool JobEncoding(const std::string& charset, std::string& encoding, std::string& why) {
  encoding = charset;
  if (encoding.empty()) encoding = "auto";
  else if (encoding == "x-viscii" || encoding == "us-ascii" || encoding == "ascii") encoding = "viscii";
  return CheckTextEncoding(encoding.c_str(), why);
}

// What a job prints: its settings, what a LaserJet does with it, whether
// the model makes a PDF, and the copies.
struct TextJob {
  JobSettings settings;
  PclJob pcl;
  bool pdf = false;
  int copies = 1;
};

bool Refused(const FilterData& data, const std::string& why) {
  Say(data, "ERROR", why);
  return false;
}

// The copies that the scheduler's COPIES argument asks for: at least one
// (for a number below it, or none), and at most the most an int holds.
int CopiesOf(const std::string& copies) {
  const long long n = std::strtoll(copies.c_str(), nullptr, 10);  // LLONG_MAX past its range
  return static_cast<int>(std::clamp<long long>(n, 1, std::numeric_limits<int>::max()));
}

// The job from its options and the queue's model; false (with the
// message given) when the model cannot be read or the job names a
// character set that no decoder reads.
bool PlanJob(const FilterData& data, const FontFinder& fonts, TextJob& job) {
  OptionList options = ParseJobOptions(data.options.c_str());
  OptionList model;
  std::string why;
  if (!ReadModel(data.ppd.c_str(), model, why)) return Refused(data, why);
  const std::string charset = NamedCharset(options, data.content_type.c_str(), data.charset.c_str());
  std::string encoding;
  if (!JobEncoding(charset, encoding, why)) return Refused(data, "charset=" + charset + ": " + why);
  auto output = model.find("kopranoutput");
  job.pdf = output != model.end() ? output->second == "PDF" : data.final_content_type == "application/pdf";
  // pdftopdf chooses the pages of the PDF, as on any PDF queue.
  if (job.pdf) options.erase("page-ranges"), options.erase("page-set");
  // A value that cannot print never stops the job: it prints without it,
  // and a WARNING: line says which, as CUPS' own filters do.
  std::vector<std::string> dropped, page_dropped, pcl_dropped;
  if (!job.pdf) PclPageOptions(options, page_dropped);
  const bool settled = SettingsFromOptions(options, model, job.settings, dropped, fonts);
  if (!job.pdf) PclJobOptions(options, model, &job.pcl, pcl_dropped);
  dropped.insert(dropped.begin(), page_dropped.begin(), page_dropped.end());
  dropped.insert(dropped.end(), pcl_dropped.begin(), pcl_dropped.end());
  for (const std::string& line : dropped) Say(data, "WARNING", line + "; printed without it");
  if (!settled) return Refused(data, "the job's options cannot be read");
  job.copies = CopiesOf(data.copies);
  job.settings.encoding = encoding;
  // The job's title as the scheduler gives it, for the printer and the PDF.
  job.settings.metadata.title = data.title;
  return true;
}

// One run of the print job; false when it failed (with the message given)
// or was cancelled (which the caller tells).
bool PrintOnce(const FilterData& data, PrintMachinery& machinery, const JobSettings& settings,
               const JobOutput& out, FilterEvents& events) {
  JobSummary summary;
  std::string read;
  if (machinery.Print(settings, out, events, summary, &read) != PrintDone) return false;
  if (Cancelled(data)) return false;
  // Lines cut, how the text was read when it was not VISCII as it stands,
  // and a stop at the last page.
  const JobReport report = ReportOfJob(summary, read);
  if (!report.warning.empty()) Say(data, "WARNING", report.warning);
  if (!report.info.empty()) Say(data, "INFO", report.info);
  return true;
}

// The PDF as it is to out_fd, for a caller that passes it on itself: the
// whole of it, once begun.
int CopyPdf(int pdf, int out_fd, const FilterData& data) {
  const bool copied = CopyAll(pdf, out_fd, data, false, "can't read the PDF made: ", "can't pass the PDF on: ");
  close(pdf);
  return Finish(data, copied);
}

int PrintPdf(const FilterData& data, TextJob& job, PrintMachinery& machinery, int out_fd) {
  // The virtual printer writes its PDF into a file of our own, which goes
  // on once it is complete.
  std::string path = TempFolder(data) + "/kopran2-pdf-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    Say(data, "ERROR", std::string("can't make a temporary file: ") + sys::ErrnoReason(errno));
    return 1;
  }
  close(fd);
  FilterEvents events(data, machinery, false, 1);
  // The PDF then goes through pdftopdf, which makes the copies and does
  // what any PDF queue does: several pages on a sheet, the page ranges,
  // odd or even pages, the order, landscape and mirror.
  const bool printed = PrintOnce(data, machinery, job.settings, JobOutput{-1, path}, events);
  const int made = printed ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  const int open_error = errno;
  unlink(path.c_str());
  // A cancelled job's PDF, complete with the pages made, is dropped.
  if (!printed || Cancelled(data)) {
    if (made >= 0) close(made);
    return Finish(data, false);
  }
  if (made < 0) {
    Say(data, "ERROR", std::string("can't read the PDF made: ") + sys::ErrnoReason(open_error));
    return 1;
  }
  // A job that prints no page sends none: the virtual printer's file then
  // holds one blank page, which must not come out as a sheet.
  if (events.pages() == 0) {
    close(made);
    Say(data, "INFO", "the job has no page to print");
    return 0;
  }
  return data.pass_pdf ? data.pass_pdf(made, out_fd) : CopyPdf(made, out_fd, data);
}

int PrintPcl(const FilterData& data, TextJob& job, int text, PrintMachinery& machinery, int out_fd) {
  const JobOutput out{out_fd, ""};
  if (job.pcl.collate && job.copies > 1) {
    job.settings.setup_commands = PclSetupCommands(1, job.pcl.sides);
    FilterEvents events(data, machinery, true, 1);
    for (int copy = 0; copy < job.copies && !Cancelled(data); ++copy) {
      // Each collated copy is a whole job, fonts and all, read from the
      // text's start.
      lseek(text, 0, SEEK_SET);
      if (!PrintOnce(data, machinery, job.settings, out, events)) return Finish(data, false);
    }
    return Finish(data, true);
  }
  // One job: the printer prints each page as often as the copies ask. PCL's
  // copies command makes at most kMostPclCopies: more copies are the job
  // again, fonts and all, for the rest, so that each copy asked for comes
  // out; the page numbers of the PAGE: lines go on from one job to the next.
  const int jobs = (job.copies - 1) / kMostPclCopies + 1;
  if (jobs > 1)
    Say(data, "INFO", std::to_string(job.copies) + " copies go to the printer as " + std::to_string(jobs) +
                          " jobs: a job of PCL makes at most " + std::to_string(kMostPclCopies) + " copies");
  FilterEvents events(data, machinery, true, 1);
  for (int left = job.copies; left > 0 && !Cancelled(data);) {
    const int copies = std::min(left, kMostPclCopies);
    left -= copies;
    job.settings.setup_commands = PclSetupCommands(copies, job.pcl.sides);
    events.set_copies(copies);
    lseek(text, 0, SEEK_SET);
    if (!PrintOnce(data, machinery, job.settings, out, events)) return Finish(data, false);
  }
  return Finish(data, true);
}

}  // namespace

int FilterText(int in_fd, int out_fd, const FilterData& data) {
  PrintMachinery machinery(data);
  TextJob job;
  if (!PlanJob(data, machinery.fonts(), job)) return 1;
  bool owned = false;
  const int text = OpenJobText(in_fd, data, &owned);
  if (text < 0) return Finish(data, false);
  const Closer closer(owned ? text : -1);
  if (!CheckText(text, job.settings.encoding, data)) return 1;
  job.settings.text_file = "/dev/fd/" + std::to_string(text);
  if (Cancelled(data)) return Finish(data, false);
  return job.pdf ? PrintPdf(data, job, machinery, out_fd) : PrintPcl(data, job, text, machinery, out_fd);
}

int RunPdfToPdf(int pdf_fd, int out_fd, const FilterData& data) {
  const std::string program = data.serverbin + "/filter/pdftopdf";
  if (dup2(pdf_fd, STDIN_FILENO) < 0 || (out_fd != STDOUT_FILENO && dup2(out_fd, STDOUT_FILENO) < 0)) {
    Say(data, "ERROR", std::string("can't pass the PDF on: ") + sys::ErrnoReason(errno));
    return 1;
  }
  close(pdf_fd);
  setenv("CONTENT_TYPE", "application/pdf", 1);
  std::fflush(stderr);
  // Its output goes to the printer: it counts the pages.
  std::string options = data.options + " page-logging=on";
  std::vector<std::string> given = {program, data.job_id, data.user, data.title, data.copies, options};
  std::vector<char*> args;
  for (std::string& a : given) args.push_back(a.data());
  args.push_back(nullptr);
  // The scheduler's SIGTERM goes to pdftopdf from here on; one that came
  // before is the filter's.
  signal(SIGTERM, SIG_DFL);
  if (Cancelled(data)) return Finish(data, false);
  execv(program.c_str(), args.data());
  Say(data, "ERROR", "can't run " + program + ": " + sys::ErrnoReason(errno) + " (cups-filters provides it)");
  return 1;
}

}  // namespace kopran
