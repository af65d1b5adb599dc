#include "output/printjob.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "console/prompt.h"
#include "output/translate.h"
#include "platform/printer_port.h"
#include "platform/viscii.h"
#include "printer/channel.h"
#include "printer/softfont.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"

namespace kopran {

namespace {

char printer_reason[128];

std::FILE* OpenRegular(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// "P)  Print (printer not ready: REASON)" in the reverse colours, with the
// bell, on the Print line; the menu's redraw keeps its tail.
void ReportPrinter(const char* reason) {
  std::snprintf(printer_reason, sizeof printer_reason, "%s", reason);
  ConGoto(15, 21);
  ReverseBackground();
  ConPrintf("P)  Print (printer not ready: %s)\a\n\r", printer_reason);
  NormalBackground();
}

void EndJobClosed() {
  std::fclose(TextFile);
  TextFile = nullptr;
}

bool PrinterBroken() { return PortFailed(); }

}  // namespace

const char* LastPrinterReason() { return printer_reason; }

std::string HostName(const char* viscii) { return VisciiToUtf8(viscii); }

bool SameFile(const char* viscii_a, const char* viscii_b) {
  struct stat a, b;
  return stat(HostName(viscii_a).c_str(), &a) == 0 && stat(HostName(viscii_b).c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenTextFile() {
  TextFile = OpenRegular(HostName(FileName));
  if (!TextFile) {
    // A name kept from an older system may be the file system's own bytes.
    bool high = false;
    for (const char* p = FileName; *p; ++p) high |= (static_cast<unsigned char>(*p) >= 0x80);
    if (high) TextFile = OpenRegular(FileName);
  }
  if (!TextFile) {
    ErasePrompt();
    PrintFileName();
    ConWrite("\a (can't open)");
    return 0;
  }
  return 1;
}

void PrintChar(unsigned char Character) {
  if (Character & 0x60) {
    if (FontSet == 1) {
      FastPrint("\017", 1);
      FontSet = 0;
    }
  } else {
    if (FontSet == 0) {
      FastPrint("\016", 1);
      FontSet = 1;
    }
    Character |= 0x20;
  }
  PutPrinterByte(Character);
}

void SkipTopMargin() {
  for (Int i = 1; i < TopMargin; ++i) PrnWrite("\r\n");
}

void AddOffset(Int Offset) {
  if (FontSet == 1) {
    FastPrint("\017", 1);
    FontSet = 0;
  }
  for (Int i = 0; i < Offset; ++i) PrnWrite(" ");
}

void PrintPageNumber(Int PageNum, Int CurrentLine) {
  const int last = BottomMargin + LineSpacing.BotMargin[LineSpacing.Index];
  for (int i = CurrentLine; i < last; ++i) PrnWrite("\r\n");
  AddOffset(static_cast<Int>(LeftOffset + PageNumColumn));
  PrnPrintf("%d", PageNum);
}

PrintOutcome RunPrintJob() {
  if (!OpenTextFile()) return PrintNoText;
  // A capture and the virtual printer keep the soft fonts for the run; a
  // real printer may run other jobs in between, so each job brings its own.
  const bool download = !FontDownloaded || !PortKeepsFonts();
  if (download && !FontLoaded) {
    ErasePrompt();
    ConWrite("Downloading font.  Please wait ........|\b\b\b\b\b\b\b\b\b");
    if (!LoadFont()) {
      EndJobClosed();
      return PrintNoFont;
    }
    FontLoaded = 1;
  }
  PrinterBegin();
  if (!PortOpen(FileName)) {
    EndJobClosed();
    ReportPrinter(PortReason());
    return PrintNoPrinter;
  }
  if (download) DownloadFont();

  ErasePrompt();
  OutWrite(" Printing.... (press P to stop)");
  ConPresent();

  Int PageNum = FirstPage;
  FastPrint("\033&l", 3);
  PrnWrite(LineSpacing.VMI[LineSpacing.Index]);
  SendByte('C');
  const Int SheetLength = SheetLines();
  char PageLengthStr[8];
  std::snprintf(PageLengthStr, sizeof PageLengthStr, "%d", SheetLength);
  FastPrint("\033&l", 3);
  PrnWrite(PageLengthStr);
  SendByte('P');

  SkipTopMargin();
  Int LineNum = TopMargin;
  AddOffset(LeftOffset);

  bool stopped = false;
  int OChar;
  while (!stopped && (OChar = getc_unlocked(TextFile)) != EOF) {
    const unsigned char Character = Translate[OChar];
    if (PageNum < StartingPage) {
      if (Character == 10 && ++LineNum > BottomMargin) {
        ++PageNum;
        LineNum = TopMargin;
      }
      continue;
    }
    if (Character == 10) {
      PrnWrite("\r\n");
      if (++LineNum > BottomMargin) {
        if (Paging == 1) PrintPageNumber(PageNum, LineNum);
        SendByte(0x0C);
        if (PrinterBroken()) break;
        if (++PageNum > EndingPage) {
          stopped = true;
          break;
        }
        if (KeyWaiting()) {
          const char InChar = static_cast<char>(KeyRead());
          AbsorbChar(InChar);
          if (InChar == 'p' || InChar == 'P') {
            stopped = true;
            break;
          }
        }
        SkipTopMargin();
        LineNum = TopMargin;
      }
      AddOffset(LeftOffset);
    } else if (Character == 13) {
      // dropped: text after a bare CR goes on on the same line
    } else if (Character == kTabCode) {
      for (int i = 0; i < 8; ++i) PrintChar(32);
    } else {
      PrintChar(Character);
    }
  }
  if (!stopped && !PrinterBroken()) {
    if (Paging == 1) PrintPageNumber(PageNum, LineNum);
    SendByte(0x0C);
  }
  EndJobClosed();
  PrinterFlush();
  if (!PortClose()) {
    // The printer's state is unknown: the next job downloads again.
    FontDownloaded = 0;
    ReportPrinter(PortReason());
    return PrintNoPrinter;
  }
  return PrintDone;
}

void PrintText() {
  MakeCurrentLine(13);
  ErasePrompt();
  OutWrite(" Press any key to start printing (ESC to abort)");
  const char key = static_cast<char>(KeyRead());
  if (key == 27) return;
  AbsorbChar(key);
  RunPrintJob();
}

}  // namespace kopran
