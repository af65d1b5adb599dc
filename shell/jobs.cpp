#include "shell/jobs.h"

#include <cstdio>
#include <cstring>

#include "console/prompt.h"
#include "output/tanu.h"
#include "port/printer_port.h"
#include "printer/softfont.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "terminal/terminal.h"
#include "text/decoder.h"
#include "text/hostname.h"

namespace kopran {

JobSummary LastJob;

namespace {

char printer_reason[128];

// "P)  Print (printer not ready: REASON)" in the reverse colours, with the
// bell, on the Print line; the menu's redraw keeps its tail.
void ReportPrinter(const char* reason) {
  std::snprintf(printer_reason, sizeof printer_reason, "%s", reason);
  ConGoto(kMenuColumn, MenuRow(kPrintLine));
  ReverseBackground();
  ConPrintf("P)  Print (printer not ready: %s)\a\n\r", printer_reason);
  NormalBackground();
}

void ReportUnopened() {
  ErasePrompt();
  PrintFileName(Menu().settings, 13);  // room for " (can't open)"
  ConWrite("\a (can't open)");
}

void ReportNotText() {
  ErasePrompt();
  PrintFileName(Menu().settings, 11);  // room for " (not text)"
  ConWrite("\a (not text)");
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
  bool StopWanted() override {
    // Told to end (a signal): the job stops here as at P, and the program
    // ends after it.
    if (TerminatePending()) return true;
    if (!KeyWaiting()) return false;
    const char InChar = static_cast<char>(KeyRead());
    AbsorbChar(InChar);
    return InChar == 'p' || InChar == 'P';
  }
  void Failed(PrintOutcome outcome, const std::string&) override {
    switch (outcome) {
      case PrintNoText: ReportUnopened(); break;
      case PrintNotText: ReportNotText(); break;
      case PrintNoFont:
        PrintFontName(Menu().settings, 13);  // room for " (can't find)"
        ConWrite("\a (can't find)");
        break;
      case PrintBadFont:
        PrintFontName(Menu().settings);
        ConWrite("\a (damaged)");
        break;
      case PrintNoPrinter: ReportPrinter(PortReason()); break;
      case PrintNoRead: ReportUnreadable(); break;
      case PrintDone: break;
    }
  }
};

}  // namespace

const char* LastPrinterReason() { return printer_reason; }

PrintOutcome RunPrintJob() {
  ScreenEvents screen;
  return RunPrintJob(MenuJobSettings(), screen, LastJob);
}

int DownloadFont() {
  ScreenEvents screen;
  return DownloadFont(MenuJobSettings(), screen);
}

int OpenTextFile() {
  std::string why;
  const PrintOutcome opened = OpenTextFile(MenuJobSettings(), why);
  if (opened == PrintDone) return 1;
  if (opened == PrintNotText) ReportNotText();
  else ReportUnopened();
  return 0;
}

void ReportUnreadable() {
  ErasePrompt();
  PrintFileName(Menu().settings);
  ConWrite("\a (can't read)");
}

bool IsTextFileName(const char* out_name) {
  const char* text = Menu().settings.text_file.c_str();
  return NamesMatch(out_name, text) || SameFile(out_name, text);
}

std::string JobEndLine(bool for_screen) { return JobEndLine(LastJob, for_screen); }

void PrintText() {
  MakeCurrentLine(kPrintLine);
  ErasePrompt();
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
  int NoESC = ReadString(name, 80);
  while (NoESC == 1 && IsTextFileName(name)) {
    ErasePrompt();
    OutWrite(" Output file cannot have the same name.  Re-enter: ");
    NoESC = ReadString(name, 80);
  }
  ConSetCursor(CursorHidden);
  if (NoESC == 0) return;
  if (!OpenTextFile()) return;
  const ConvertOutcome outcome = ConvertOpenText(name, &TerminatePending);
  if (outcome == ConvertDone) {
    LeaveMessage(ConvertEndLine(name) + TextReadPart());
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
                                        : "C)  Convert file to TANU format (can't write output file!)\a\n\r");
  NormalBackground();
}

}  // namespace kopran
