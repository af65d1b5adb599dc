#include "output/printjob.h"

#include <cstdio>
#include <cstring>

#include "console/prompt.h"
#include "text/translate.h"
#include "port/printer_port.h"
#include "text/hostname.h"
#include "printer/channel.h"
#include "printer/softfont.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"

namespace kopran {

namespace {

char printer_reason[128];
TextReader text_input;
bool report_pending = false;  // a job opened its text since the last TakeTextReadReport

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
  text_input.End();
  std::fclose(TextFile);
  TextFile = nullptr;
}

bool PrinterBroken() { return PortFailed(); }

}  // namespace

const char* LastPrinterReason() { return printer_reason; }

const char* TextUse = "printed";

TextReader& TextInput() { return text_input; }

std::string TextReadReport() { return DecodingReport(text_input.counts(), TextUse); }

std::string TakeTextReadReport() {
  if (!report_pending) return "";
  report_pending = false;
  return TextReadReport();
}

int OpenTextFile() {
  TextFile = OpenRegularByName(FileName);
  if (TextFile) text_input.Start(TextFile);
  else text_input.Forget();
  report_pending = TextFile != nullptr;
  if (!TextFile) {
    ErasePrompt();
    PrintFileName();
    ConWrite("\a (can't open)");
    return 0;
  }
  return 1;
}

namespace {

// One font code onto the printer, switching fonts first when needed.
inline void SendCode(unsigned char Character) {
  if (Character & 0x60) {
    if (FontSet == 1) {
      PutPrinterByte(0x0F);
      FontSet = 0;
    }
  } else {
    if (FontSet == 0) {
      PutPrinterByte(0x0E);
      FontSet = 1;
    }
    Character |= 0x20;
  }
  PutPrinterByte(Character);
}

// What the print job does with each text byte: kinds 0 and 1 print the
// byte's font code from the primary or the secondary font; the others are
// the line feed, the carriage return and the tab.
constexpr int kKindLf = 2, kKindCr = 3, kKindTab = 4;

struct PrintTables {
  unsigned char kind[256];
  unsigned char code[256];  // the code in its soft font
  PrintTables() {
    for (int b = 0; b < 256; ++b) {
      const unsigned char c = Translate[b];
      code[b] = c & 0x60 ? c : static_cast<unsigned char>(c | 0x20);
      kind[b] = c == 10 ? kKindLf : c == 13 ? kKindCr : c == kTabCode ? kKindTab : (c & 0x60 ? 0 : 1);
    }
  }
};
const PrintTables kTables;
const unsigned char* const kPrintKind = kTables.kind;
const unsigned char* const kPrintCode = kTables.code;

inline void LineEnd() {
  PutPrinterByte('\r');
  PutPrinterByte('\n');
}

}  // namespace

void PrintChar(unsigned char Character) { SendCode(Character); }

void SkipTopMargin() {
  for (Int i = 1; i < TopMargin; ++i) LineEnd();
}

void AddOffset(Int Offset) {
  if (FontSet == 1) {
    FastPrint("\017", 1);
    FontSet = 0;
  }
  if (Offset > 0) PutPrinterRepeat(' ', static_cast<std::size_t>(Offset));
}

void PrintPageNumber(Int PageNum, Int CurrentLine) {
  const int last = BottomMargin + LineSpacing.BotMargin[LineSpacing.Index];
  for (int i = CurrentLine; i < last; ++i) LineEnd();
  AddOffset(static_cast<Int>(LeftOffset + PageNumColumn));
  PrnPrintf("%d", PageNum);
}

PrintOutcome RunPrintJob() {
  TextUse = "printed";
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

  // Pages before the start page are read and counted, not sent. Only the
  // line feed byte translates to a line feed, so counting raw line feeds
  // counts the translated ones.
  bool stopped = false;
  static unsigned char block[1 << 16];
  std::size_t got = 0, at = 0;
  while (PageNum < StartingPage) {
    if (at == got) {
      got = text_input.Read(block, sizeof block);
      at = 0;
      if (got == 0) break;
    }
    const void* lf = std::memchr(block + at, '\n', got - at);
    if (!lf) {
      at = got;
      continue;
    }
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - block) + 1;
    if (++LineNum > BottomMargin) {
      ++PageNum;
      LineNum = TopMargin;
    }
  }

  // The text between line ends is gathered in a local run, with the shifts
  // between the two soft fonts, and handed over at each line end.
  unsigned char run[4096];
  std::size_t n = 0;
  int shift = FontSet;
  for (;;) {
    if (at == got) {
      got = text_input.Read(block, sizeof block);
      at = 0;
      if (got == 0) break;
    }
    // Plain characters until the next line feed, carriage return or tab,
    // as many as the run has room for (each makes at most two bytes: SI or
    // SO when the font changes, then the code in its font).
    {
      const std::size_t room = (sizeof run - 16 - n) / 2;
      const std::size_t limit = got - at < room ? got : at + room;
      std::size_t i = at;
      std::size_t out = n;
      int font = shift;
      for (; i < limit; ++i) {
        const unsigned char b = block[i];
        const int kind = kPrintKind[b];
        if (kind > 1) break;
        run[out] = static_cast<unsigned char>(0x0F - kind);
        out += static_cast<std::size_t>(kind != font);
        run[out++] = kPrintCode[b];
        font = kind;
      }
      at = i;
      n = out;
      shift = font;
      if (i == limit) {
        if (n > sizeof run - 32) {
          PutPrinterBytes(run, n);
          n = 0;
        }
        continue;
      }
    }
    const int kind = kPrintKind[block[at++]];
    if (kind == kKindTab) {
      // eight blanks from the primary font
      if (shift == 1) {
        run[n++] = 0x0F;
        shift = 0;
      }
      std::memset(run + n, ' ', 8);
      n += 8;
      if (n > sizeof run - 16) {
        PutPrinterBytes(run, n);
        n = 0;
      }
      continue;
    }
    if (kind == kKindCr) continue;  // text after a bare CR goes on on the same line
    PutPrinterBytes(run, n);
    n = 0;
    FontSet = shift;
    LineEnd();
    if (++LineNum > BottomMargin) {
      if (Paging == 1) PrintPageNumber(PageNum, LineNum);
      SendByte(0x0C);
      shift = FontSet;  // the page number's blanks may have shifted back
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
    shift = FontSet;
  }
  PutPrinterBytes(run, n);
  FontSet = shift;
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
