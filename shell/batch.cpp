#include "shell/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "job/setting_rows.h"
#include "output/job_words.h"
#include "output/print_texts.h"
#include "output/tanu.h"
#include "shell/jobs.h"
#include "shell/kopran.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "sys/io.h"
#include "terminal/terminal.h"
#include "text/escape.h"

namespace kopran {

// A line of the program on standard error: "kopran2: " and the text, its
// control characters escaped, for a file name, an encoding's name or a
// character of the command line is the user's to choose, and reaches the
// terminal inside the message.
void Say(const std::string& text) {
  const std::string line = "kopran2: " + EscapeControls(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

// A name of the command line is the file system's bytes, taken as they
// are; one longer than a path may be is refused, as the system would
// refuse to open it, before KOPRAN.PAR is asked to keep it.
bool NameUsable(const char* arg) {
  if (std::strlen(arg) <= static_cast<std::size_t>(kMaxPathLength)) return true;
  Say(std::string("can't use the name ") + arg + ": longer than " + std::to_string(kMaxPathLength) + " bytes");
  return false;
}

namespace {

// The line a batch job ends with when its text was not VISCII as it is.
void ReportTextRead(const char* file) {
  const std::string report = MenuSession().text.ReadReport();
  if (!report.empty()) Say(std::string(file) + ": " + report);
}

// A print job without a screen: its failure kept for the line on standard
// error (a printer's with where it is: a path, an address, a queue), and a
// signal taken as the word to stop at the next page end. The numbers of
// the pages sent, in order, tell where a job that failed stopped; the
// sheets of the port's job before the text's, where the job is one of
// several texts'.
class BatchEvents : public JobEvents {
 public:
  explicit BatchEvents(int sheets_before) : sheets_before(sheets_before) {}
  bool StopWanted() override { return TerminatePending(); }
  void PageDone(int page) override { pages.push_back(page); }
  // Each new word of the printer's on a line of its own, as it comes.
  void PrinterSays(const std::string& words) override {
    if (!words.empty()) Say(PrinterSaysWords(words));
  }
  void Failed(PrintOutcome outcome, const std::string& reason) override {
    why = outcome == PrintNoPrinter ? PrinterReason() : reason;
  }
  std::string why;
  std::vector<int> pages;
  const int sheets_before;
};

// The line of a job whose printer failed after it had begun sending. Told to
// end (a signal) while a write or a wait for the printer was under way, it
// says where the job stopped, as any job stopped by a signal does: the
// pages that went out whole. Else the printer's failure, and the last page
// that went out whole (a capture on a full disk holds the pages before it
// and a cut one).
std::string PrinterFailedLine(const BatchEvents& events) {
  const PrinterPort& port = MenuSession().port;
  const int whole = std::max(0, std::min(port.WholeSheets() - events.sheets_before, static_cast<int>(events.pages.size())));
  const int last = whole > 0 ? events.pages[static_cast<std::size_t>(whole - 1)] : 0;
  if (port.Interrupted()) {
    JobSummary stopped = LastJob;
    stopped.Pages = whole;
    stopped.StoppedAfter = last;
    stopped.StoppedAtLastPage = false;
    return JobEndLine(stopped, false).substr(1);
  }
  if (whole == 0) return events.why + "; no page went out whole";
  return events.why + "; page " + std::to_string(last) + " is the last whole page";
}

// What a job of standard input calls its text: the page header's name and
// the messages'.
constexpr char kStandardInput[] = "standard input";

// The rest of from copied into to: false with the reason in why.
bool CopyRest(int from, int to, std::string& why) {
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    const ssize_t got = read(from, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = "can't read standard input: " + sys::ErrnoReason(errno);
      return false;
    }
    if (got == 0) return true;
    std::string reason;
    if (!sys::WriteAll(to, block.data(), static_cast<std::size_t>(got), reason)) {
      why = "can't keep standard input in a temporary file: " + reason;
      return false;
    }
  }
}

// Standard input as a regular file that the job reads from its start as
// often as it needs and whose size it knows: a file itself when it is one
// not yet read into (kopran2 --print - <FILE), else what is left of it
// (a pipe, a terminal, a socket) copied into an unnamed temporary file, in
// TMPDIR or else /tmp. -1 with the reason in why.
int StandardInputText(std::string& why) {
  struct stat st;
  if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) return fd;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
  std::string name = folder + "/kopran2-stdin-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    why = "can't make a temporary file in " + folder + " for standard input: " + sys::ErrnoReason(errno);
    return -1;
  }
  unlink(name.c_str());
  if (CopyRest(STDIN_FILENO, fd, why)) return fd;
  close(fd);
  return -1;
}

}  // namespace

namespace {

// One text of the run's: file as it was named (nullptr: standard input),
// with the settings of KOPRAN.PAR and the flags as a run of it alone has
// them, on the run's port's job (texts). Its lines go to standard error,
// after "FILE: " when the run has several texts; its status: 0, or 1 when
// it failed.
int PrintOne(const char* file, const std::string& setup, Sides sides, PrintTexts& texts, bool several,
             bool last) {
  int given = -1;
  if (!file) {
    std::string why;
    given = StandardInputText(why);
    if (given < 0) {
      Say(why);
      return 1;
    }
    file = kStandardInput;
  }
  if (!NameUsable(file)) {
    if (given >= 0) close(given);
    return 1;
  }
  // A fresh store for each text, with the run's encoding.
  const std::string encoding = Menu().settings.encoding;
  static bool noted = false;
  Menu() = MenuStore();
  Menu().settings.encoding = encoding;
  char arg0[] = "kopran2";
  char* args[2] = {arg0, const_cast<char*>(file)};
  Initialize(2, args);
  MenuSession().text.UseGivenText(given);
  Menu().settings.setup_commands = setup;
  Menu().settings.metadata.sides = static_cast<int>(sides);
  if (const std::string note = ParamFileNote(); !note.empty() && !noted) Say(note);
  noted = true;
  const std::string head = several ? std::string(file) + ": " : "";
  if (MenuTextIsEmpty()) {
    Say(std::string("nothing to print: ") + file + " is empty");
    return 0;
  }
  BatchEvents events(texts.PortOpen() ? MenuSession().port.WholeSheets() : 0);
  const PrintOutcome outcome = RunMenuJob(events, &texts, last);
  // A job stopped by a signal tells how far it came, as one stopped by P
  // does on the menu, before the run ends.
  if (outcome == PrintDone) {
    Say(head + JobEndLine(false).substr(1));
    ReportTextRead(file);
  } else if (outcome == PrintNoPrinter && !LastJob.Where.empty()) {
    Say(head + PrinterFailedLine(events));
  } else {
    Say(events.why);
  }
  return outcome == PrintDone ? 0 : 1;
}

}  // namespace

int BatchPrint(const std::vector<const char*>& files, const std::string& setup, Sides sides) {
  // SIGINT, SIGTERM and SIGHUP end the job as P does, at a page end with
  // the port closed; the run then ends with 128 + the signal number.
  SetTerminateHandler(&EndMenuJobNow);
  PrintTexts texts(MenuSession(), sides != Sides::kOne);
  int status = 0;
  for (std::size_t i = 0; i < files.size() && !TerminatePending(); ++i)
    status = std::max(status, PrintOne(files[i], setup, sides, texts, files.size() > 1, i + 1 == files.size()));
  // The last text closes the port's job itself; when it failed before
  // opening it, the port's job of the texts before it ends here.
  if (std::string why; !texts.Close(why)) {
    Say(PrinterReason());
    status = 1;
  }
  CheckTerminate();
  return status;
}

namespace {

// A batch conversion told to end has nothing to save: the conversion has
// already dropped its unfinished output.
void LeaveAsItIs() {}

}  // namespace

std::string TanuNameOf(const std::string& text) {
  const std::size_t slash = text.rfind('/');
  const std::size_t dot = text.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
  return (has_extension ? text.substr(0, dot) : text) + ".tanu";
}

int BatchConvert(const char* in, const char* out) {
  if (!NameUsable(in) || !NameUsable(out)) return 1;
  // A fresh store for each text, with the run's encoding.
  const std::string encoding = Menu().settings.encoding;
  Menu() = MenuStore();
  Menu().settings.encoding = encoding;
  char arg0[] = "kopran2";
  char* args[2] = {arg0, const_cast<char*>(in)};
  Initialize(2, args);
  if (const std::string note = ParamFileNote(); !note.empty()) Say(note);
  const char* const name = out;
  if (IsTextFileName(name)) {
    Say(std::string("output file cannot have the same name as ") + in);
    return 1;
  }
  if (std::string why; MenuSession().text.Open(MenuJobSettings(), why) != PrintDone) {
    Say(why);
    return 1;
  }
  // SIGINT, SIGTERM and SIGHUP stop the copy and keep the file it would
  // have replaced; the run then ends with 128 + the signal number.
  SetTerminateHandler(&LeaveAsItIs);
  Conversion conversion(MenuSession().text, MenuSession().ahead_workers);
  const ConvertOutcome outcome = conversion.Run(name, &TerminatePending);
  CheckTerminate();
  switch (outcome) {
    case ConvertDone:
      Say(ConvertEndLine(name).substr(1));
      ReportTextRead(in);
      return 0;
    case ConvertNoOpen:
      // A link that is not followed (a loop, or where the system follows
      // none) says so: the name looks like any other.
      if (conversion.open_error() == ELOOP)
        Say(std::string("can't open output file ") + out + ": too many levels of symbolic links");
      else
        Say(std::string("can't open output file ") + out);
      return 1;
    case ConvertSameFile:
      Say(std::string("output file cannot have the same name as ") + in);
      return 1;
    case ConvertNoRead:
      Say(std::string("can't read ") + in);
      return 1;
    case ConvertNoMemory:
      Say(std::string("can't read ") + in + ": out of memory");
      return 1;
    default:
      if (conversion.write_error().empty())
        Say(std::string("can't write output file ") + out);
      else
        Say(std::string("can't write output file ") + out + ": " + conversion.write_error());
      return 1;
  }
}


}  // namespace kopran
