#include "output/printjob.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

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
  // The code when the byte prints from font f (0 or 1) without a shift;
  // 0 (no code is 0) when it needs a shift or is not a plain character.
  unsigned char same[2][256];
  PrintTables() {
    for (int b = 0; b < 256; ++b) {
      const unsigned char c = Translate[b];
      code[b] = c & 0x60 ? c : static_cast<unsigned char>(c | 0x20);
      kind[b] = c == 10 ? kKindLf : c == 13 ? kKindCr : c == kTabCode ? kKindTab : (c & 0x60 ? 0 : 1);
      for (int f = 0; f < 2; ++f) same[f][b] = kind[b] == f ? code[b] : 0;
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
  static unsigned char block[(1 << 16) + 1];  // and room for a stop byte
  constexpr std::size_t kBlock = 1 << 16;
  std::size_t got = 0, at = 0;
  while (PageNum < StartingPage) {
    if (at == got) {
      got = std::fread(block, 1, kBlock, TextFile);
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

  // The text goes straight into the printer channel's stage buffer, with
  // the shifts between the two soft fonts. A line end followed by the left
  // offset's blanks is one piece made beforehand, with and without the SI
  // that returns to the primary font first.
  using channel_detail::kStageSize;
  using channel_detail::stage;
  using channel_detail::staged;
  const std::size_t offset = LeftOffset > 0 ? static_cast<std::size_t>(LeftOffset) : 0;
  std::string line_end[2];
  line_end[0] = "\r\n" + std::string(offset, ' ');
  line_end[1] = "\r\n\x0F" + std::string(offset, ' ');
  // A chunk of plain characters makes at most two bytes each.
  constexpr std::size_t kChunk = 4096;
  static_assert(2 * kChunk + 16 <= kStageSize);
  int shift = FontSet;
  for (;;) {
    if (at == got) {
      got = std::fread(block, 1, kBlock, TextFile);
      at = 0;
      if (got == 0) break;
    }
    if (kStageSize - staged < 2 * kChunk + 16) channel_detail::Drain();
    // Plain characters until the next line feed, carriage return or tab:
    // a run in the current font is a table look-up a byte; a change of
    // font puts SI or SO in front of the code.
    {
      const std::size_t limit = std::min(got, at + kChunk);
      // A line feed after the chunk stops the runs there.
      const unsigned char after = block[limit];
      block[limit] = '\n';
      std::size_t i = at;
      unsigned char* out = stage + staged;
      int font = shift;
      for (;;) {
        const unsigned char* const same = kTables.same[font];
        const unsigned char* from = block + i;
        for (unsigned char c; (c = same[*from]) != 0; ++from) *out++ = c;
        i = static_cast<std::size_t>(from - block);
        if (i == limit) break;
        const int kind = kPrintKind[block[i]];
        if (kind > 1) break;
        *out++ = static_cast<unsigned char>(0x0F - kind);
        font = kind;
      }
      block[limit] = after;
      staged = static_cast<std::size_t>(out - stage);
      at = i;
      shift = font;
      if (i == limit) continue;
    }
    const int kind = kPrintKind[block[at++]];
    if (kind == kKindTab) {
      // eight blanks from the primary font
      if (shift == 1) {
        PutPrinterByte(0x0F);
        shift = 0;
      }
      PutPrinterRepeat(' ', 8);
      continue;
    }
    if (kind == kKindCr) continue;  // text after a bare CR goes on on the same line
    if (LineNum + 1 <= BottomMargin) {
      ++LineNum;
      const std::string& piece = line_end[shift];
      PutPrinterBytes(piece.data(), piece.size());
      FontSet = shift = 0;
      continue;
    }
    FontSet = shift;
    LineEnd();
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
    shift = FontSet;
  }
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
