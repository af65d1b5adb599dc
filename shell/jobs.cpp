#include "shell/jobs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "console/prompt.h"
#include "output/tanu.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "terminal/terminal.h"
#include "text/decoder.h"
#include "text/hostname.h"
#include "text/viscii.h"

namespace kopran {

JobSummary LastJob;

namespace {

char printer_reason[128];

// The menu's destination when a test chose one.
std::optional<PortOptions> fixed_destination;

// "P)  Print (printer not ready: REASON)" in the reverse colours, with the
// bell, on the Print line; the menu's redraw keeps its tail. The prompt
// rows say it whole, with where the printer is, once the command has
// returned.
void ReportPrinter(const char* reason) {
  std::snprintf(printer_reason, sizeof printer_reason, "%s", reason);
  ConGoto(kMenuColumn, MenuRow(kPrintLine));
  ReverseBackground();
  ConPrintf("P)  Print (printer not ready: %s)\a\n\r", printer_reason);
  NormalBackground();
  LeaveMessage(" " + PrinterReason());
}

// " (can't open)" behind the name, with the bell; and why, with the file's
// path as --print gives them, on the prompt rows once the command has
// returned (the name on its line may be shortened, and the reason would not
// fit beside it).
void ReportUnopened(const std::string& why) {
  ErasePrompt();
  PrintFileName(Menu().settings, 13);  // room for " (can't open)"
  ConWrite("\a (can't open)");
  if (!why.empty()) LeaveMessage(" " + why);
}

void ReportNotText() {
  ErasePrompt();
  PrintFileName(Menu().settings, 11);  // room for " (not text)"
  ConWrite("\a (not text)");
}

// Why the page range prints nothing, with the bell, on the prompt line
// once the command has returned.
void ReportNoPages() {
  Beep();
  LeaveMessage(" " + FailureReason(PrintNoPages, Menu().settings));
}

// A running job on the menu's screen.
class ScreenEvents : public JobEvents {
 public:
  void DownloadBegins() override {
    ErasePrompt();
    ConWrite("Downloading font.  Please wait ........|\b\b\b\b\b\b\b\b\b");
    ConPresent();
  }
  void DownloadMark() override {
    ConWrite(">");
    ConPresent();
    // Keys are not taken here, but looking lets Ctrl-C end the program
    // during a long download as it does at a page end.
    KeyWaiting();
  }
  void DownloadEnds() override { ErasePrompt(); }
  void Printing() override {
    ErasePrompt();
    OutWrite(" Printing.... (press P to stop)");
    ConPresent();
  }
  // The printer's word beside it, within the prompt's two rows.
  void PrinterSays(const std::string& words) override {
    Printing();
    if (words.empty()) return;
    std::string said = "  The printer says: " + words;
    if (said.size() > 120) said = said.substr(0, 117) + "...";
    OutWrite(said.c_str());
    ConPresent();
  }
  bool StopWanted() override {
    // Told to end (a signal): the job stops here as at P, and the program
    // ends after it.
    if (TerminatePending()) return true;
    // Ctrl-Z or SIGTSTP, now or before: the job stops here as at P, and the
    // program suspends at the menu's next wait for a key, with the pages
    // sent whole.
    const bool key = KeyWaiting();
    if (SuspendPending()) return true;
    if (!key) return false;
    const char InChar = static_cast<char>(KeyRead());
    AbsorbChar(InChar);
    return InChar == 'p' || InChar == 'P';
  }
  void Failed(PrintOutcome outcome, const std::string& why) override {
    switch (outcome) {
      case PrintNoText: ReportUnopened(why); break;
      case PrintNotText: ReportNotText(); break;
      case PrintNoFont:
        PrintFontName(Menu().settings, 13);  // room for " (can't find)"
        ConWrite("\a (can't find)");
        break;
      case PrintBadFont:
        PrintFontName(Menu().settings);
        ConWrite("\a (damaged)");
        break;
      case PrintNoPrinter: ReportPrinter(MenuSession().port.Reason()); break;
      case PrintNoRead: ReportUnreadable(); break;
      case PrintNoPages: ReportNoPages(); break;
      case PrintDone: break;
    }
  }

 private:
  // A Ctrl-Z waits for the job's end, which StopWanted brings at a page end.
  SuspendHeld held_;
};

}  // namespace

const char* LastPrinterReason() { return printer_reason; }

bool MenuTextIsEmpty() { return MenuSession().text.IsEmpty(MenuJobSettings()); }

std::string PrinterReason() {
  const PrinterPort& port = MenuSession().port;
  const std::string where = port.Where();
  return FailureReason(PrintNoPrinter, JobSettings(), where.empty() ? port.Reason() : where + ": " + port.Reason());
}

PrintSession& MenuSession() {
  static PrintSession session;
  return session;
}

PortOptions EnvironmentPortOptions() {
  PortOptions options;
  const char* destination = std::getenv("KOPRAN2_PRINTER");
  if (destination) options.destination = destination;
  options.timeout_ms = PortTimeoutMs(std::getenv("KOPRAN2_PRINTER_TIMEOUT"));
  return options;
}

void UseMenuDestination(const PortOptions* options) {
  if (options) fixed_destination = *options;
  else fixed_destination.reset();
}

FontFinder ProgramFonts() {
  FontFinder finder;
  finder.folders = FontFolders(std::getenv("KOPRAN2_FONTS"));
  return finder;
}

void ForgetLoadedFont() {
  MenuSession().font.loaded = false;
  MenuSession().font.downloaded = false;
}

void ForgetDownloadedFont() { MenuSession().font.downloaded = false; }

void ResetMenuSession() {
  MenuSession().font.Forget();
  MenuSession().text.Forget();
}

PrintOutcome RunMenuJob(JobEvents& events, PrintTexts* texts, bool last) {
  // A page range read from a hand-edited KOPRAN.PAR may have no page to
  // print: the job is not begun, and nothing goes to the printer.
  if (!HasPagesToPrint(Menu().settings)) {
    events.Failed(PrintNoPages, FailureReason(PrintNoPages, Menu().settings));
    return PrintNoPages;
  }
  PrintSession& session = MenuSession();
  if (!texts || !texts->PortOpen()) session.port.Use(fixed_destination ? *fixed_destination : EnvironmentPortOptions());
  if (texts) return texts->Run(MenuJobSettings(), events, LastJob, last);
  return RunPrintJob(MenuJobSettings(), session, events, LastJob);
}

PrintOutcome RunPrintJob() {
  ScreenEvents screen;
  return RunMenuJob(screen);
}

void EndMenuJobNow() { EndJobNow(MenuSession()); }

int DownloadFont() {
  ScreenEvents screen;
  PrintSession& session = MenuSession();
  return DownloadFont(session.font, session.channel, MenuJobSettings(), screen);
}

int OpenTextFile() {
  std::string why;
  const PrintOutcome opened = MenuSession().text.Open(MenuJobSettings(), why);
  if (opened == PrintDone) return 1;
  if (opened == PrintNotText) ReportNotText();
  else ReportUnopened(why);
  return 0;
}

void ReportUnreadable() {
  ErasePrompt();
  // Memory that ran out is no fault of the file: its line says so.
  if (MenuSession().text.Why() == "out of memory") {
    PrintFileName(Menu().settings, 16);  // room for " (out of memory)"
    ConWrite("\a (out of memory)");
    return;
  }
  PrintFileName(Menu().settings);
  ConWrite("\a (can't read)");
}

bool IsTextFileName(const char* out_name) {
  const char* text = Menu().settings.text_file.c_str();
  return NamesMatch(out_name, text) || SameFile(out_name, text);
}

std::string JobEndLine(bool for_screen) {
  return JobEndLine(LastJob, for_screen, MenuSession().text.ReadPart());
}

void PrintText() {
  MakeCurrentLine(kPrintLine);
  ErasePrompt();
  // No key is asked for a job that would print nothing.
  if (!HasPagesToPrint(Menu().settings)) {
    ReportNoPages();
    return;
  }
  if (MenuTextIsEmpty()) {
    LeaveMessage(" nothing to print: " + VisciiToUtf8(Menu().settings.text_file.c_str()) + " is empty");
    return;
  }
  OutWrite(" Press any key to start printing (ESC to abort)");
  const char key = static_cast<char>(KeyRead());
  if (key == 27) return;
  AbsorbChar(key);
  const PrintOutcome outcome = RunPrintJob();
  // Keys typed during the job that it did not take would act on the menu
  // (a second P would print it all again): they are dropped.
  while (KeyWaiting()) KeyClear();
  if (outcome == PrintDone) LeaveMessage(JobEndLine(true));
}

void Convert2TANU() {
  char name[80] = "";
  MakeCurrentLine(kConvertLine);
  ErasePrompt();
  ConSetCursor(CursorNormal);
  OutWrite(" Enter TANU-format file name: ");
  // Typed in VISCII; the file's name is its UTF-8.
  int NoESC = ReadString(name, 80);
  while (NoESC == 1 && IsTextFileName(VisciiToUtf8(name).c_str())) {
    ErasePrompt();
    OutWrite(" Output file cannot have the same name.  Re-enter: ");
    NoESC = ReadString(name, 80);
  }
  ConSetCursor(CursorHidden);
  if (NoESC == 0) return;
  if (!OpenTextFile()) return;
  Conversion conversion(MenuSession().text, MenuSession().ahead_workers);
  const std::string path = VisciiToUtf8(name);
  const ConvertOutcome outcome = conversion.Run(path.c_str(), &TerminatePending);
  if (outcome == ConvertDone) {
    LeaveMessage(ConvertEndLine(path.c_str()) + MenuSession().text.ReadPart());
    return;
  }
  if (outcome == ConvertNoRead) {
    ReportUnreadable();
    return;
  }
  ErasePrompt();
  ConGoto(kMenuColumn, MenuRow(kConvertLine));
  ReverseBackground();
  ConWrite(outcome == ConvertNoOpen     ? "C)  Convert file to TANU format (can't open output file!)\a\n\r"
           : outcome == ConvertSameFile ? "C)  Convert file to TANU format (output is the text file!)\a\n\r"
           : outcome == ConvertNoMemory ? "C)  Convert file to TANU format (out of memory!)\a\n\r"
                                        : "C)  Convert file to TANU format (can't write output file!)\a\n\r");
  NormalBackground();
}

}  // namespace kopran
