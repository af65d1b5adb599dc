#include "output/printjob.h"

#include "output/page_selection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/prompt.h"
#include "output/runs.h"
#include "paper/papers.h"
#include "text/translate.h"
#include "port/printer_port.h"
#include "text/hostname.h"
#include "printer/channel.h"
#include "printer/softfont.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "terminal/terminal.h"

namespace kopran {

namespace {

char printer_reason[128];
TextReader text_input;

// "P)  Print (printer not ready: REASON)" in the reverse colours, with the
// bell, on the Print line; the menu's redraw keeps its tail.
void ReportPrinter(const char* reason) {
  std::snprintf(printer_reason, sizeof printer_reason, "%s", reason);
  ConGoto(15, 21);
  ReverseBackground();
  ConPrintf("P)  Print (printer not ready: %s)\a\n\r", printer_reason);
  NormalBackground();
}

bool job_open = false;  // between the port's open and its close

void EndJobClosed() {
  text_input.End();
  std::fclose(TextFile);
  TextFile = nullptr;
}

bool PrinterBroken() { return PortFailed(); }

}  // namespace

const char* LastPrinterReason() { return printer_reason; }

JobSummary LastJob;

int ColumnsAcrossPage() {
  // The width of the printer's logical page is in 1/1200 inch.
  const int pitch = Pitch.Value[Pitch.Index] > 0 ? Pitch.Value[Pitch.Index] : 120;
  return PaperAt(PaperSize.Index).logical_width / pitch;
}

namespace {

// Characters (not bytes) of a UTF-8 text.
std::size_t Characters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first n characters of a UTF-8 text, and the last n.
std::string Head(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0) break;
  return s.substr(0, i);
}
std::string Tail(const std::string& s, std::size_t n) {
  std::size_t total = Characters(s);
  return n >= total ? s : s.substr(Head(s, total - n).size());
}

// A path shortened to width characters: its start, "…", and its last
// component, which is kept whole as long as it fits.
std::string ShortenPath(const std::string& path, std::size_t width) {
  if (Characters(path) <= width || width < 2) return path;
  const std::size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash);
  if (Characters(last) + 2 <= width)
    return Head(path, width - 1 - Characters(last)) + "\u2026" + last;
  return "\u2026" + Tail(path, width - 1);
}

std::string PrintedPart(bool for_screen) {
  const char* pages = LastJob.Pages == 1 ? "page" : "pages";
  char head[64];
  std::snprintf(head, sizeof head, " Printed %d %s to ", LastJob.Pages, pages);
  std::string where = LastJob.Where;
  // The prompt line holds 79 characters without wrapping.
  constexpr std::size_t kLine = 79;
  const std::size_t fixed = std::strlen(head) + 1;
  if (for_screen && fixed + Characters(where) > kLine) where = ShortenPath(where, kLine - fixed);
  return head + where + ".";
}

std::string StoppedPart() {
  if (LastJob.StoppedAfter == 0) return {};
  char text[64];
  std::snprintf(text, sizeof text, " Stopped after page %d.", LastJob.StoppedAfter);
  return text;
}

std::string CutLinesPart() {
  if (LastJob.CutLines == 0) return {};
  char text[128];
  if (LastJob.CutLines == 1)
    std::snprintf(text, sizeof text, " 1 line was longer than the page and was cut at the right edge.");
  else
    std::snprintf(text, sizeof text,
                  " %d lines were longer than the page and were cut at the right edge.",
                  LastJob.CutLines);
  return text;
}

}  // namespace

std::string JobEndLine(bool for_screen) {
  std::string line;
  for (const std::string& part : {PrintedPart(for_screen), StoppedPart(), CutLinesPart()})
    line += part;
  if (for_screen) line += TextReadPart();
  return line;
}

void EndJobNow() {
  if (!job_open) return;
  job_open = false;
  if (TextFile) EndJobClosed();
  PrinterFlush();
  PortClose();
}

void ReportUnreadable() {
  ErasePrompt();
  PrintFileName();
  ConWrite("\a (can't read)");
}

const char* TextUse = "printed";

TextReader& TextInput() { return text_input; }

std::string TextReadReport() { return DecodingReport(text_input.counts(), TextUse); }

std::string TextReadPart() {
  std::string report = TextReadReport();
  if (report.empty()) return report;
  report[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(report[0])));
  return " " + report + ".";
}

int OpenTextFile() {
  TextFile = OpenRegularByName(FileName);
  if (TextFile && text_input.Start(TextFile) == TextReader::Head::kNotText) {
    std::fclose(TextFile);
    TextFile = nullptr;
    ErasePrompt();
    PrintFileName(11);  // room for " (not text)"
    ConWrite("\a (not text)");
    return 0;
  }
  if (!TextFile) {
    text_input.Forget();
    ErasePrompt();
    PrintFileName(13);  // room for " (can't open)"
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
const RunTables kRuns(Translate);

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
  LastJob = JobSummary();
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
      return FontFileDamaged() ? PrintBadFont : PrintNoFont;
    }
    FontLoaded = 1;
  }
  PrinterBegin();
  // The job's title is the file's name as the system spells it (UTF-8);
  // a print server refuses VISCII bytes in it.
  if (!PortOpen(HostName(FileName).c_str())) {
    EndJobClosed();
    ReportPrinter(PortReason());
    return PrintNoPrinter;
  }
  LastJob.Where = PortWhere();
  job_open = true;
  if (download) DownloadFont();

  ErasePrompt();
  OutWrite(" Printing.... (press P to stop)");
  ConPresent();

  Int PageNum = FirstPage;
  if (!JobSetupCommands.empty()) FastPrint(JobSetupCommands.data(), static_cast<int>(JobSetupCommands.size()));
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
  // Lines that reach beyond the page are cut there by the printer: the
  // columns of the line being printed are counted, blanks of tabs included.
  const int fit = ColumnsAcrossPage() - (LeftOffset > 0 ? LeftOffset : 0);
  int column = 0;
  static unsigned char block[(1 << 16) + 1];  // and room for a stop byte
  constexpr std::size_t kBlock = 1 << 16;
  std::size_t got = 0, at = 0;
  // So are the pages that the job's selection leaves out; false when the
  // text or the pages to print end first.
  auto skip_pages = [&] {
    while (PageNum < StartingPage || !JobPages.Prints(PageNum - FirstPage + 1)) {
      if (PageNum > EndingPage) return false;
      if (at == got) {
        got = text_input.Read(block, kBlock);
        at = 0;
        if (got == 0) return false;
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
    return PageNum <= EndingPage;
  };
  skip_pages();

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
  static_assert(2 * kChunk + kRunSlack <= kStageSize);
  int shift = FontSet;
  for (;;) {
    if (at == got) {
      got = text_input.Read(block, kBlock);
      at = 0;
      if (got == 0) break;
    }
    if (kStageSize - staged < 2 * kChunk + kRunSlack) channel_detail::Drain();
    // Plain characters until the next line feed, carriage return or tab,
    // with the shifts between the fonts, a block at a time.
    {
      const std::size_t limit = std::min(got, at + kChunk);
      const PrintRunEnd run = PrintRun(kRuns, block + at, limit - at, stage + staged, shift);
      staged += run.written;
      column += static_cast<int>(run.read);
      at += run.read;
      shift = run.font;
      if (at == limit) continue;
    }
    const int kind = kPrintKind[block[at++]];
    if (kind == kKindTab) {
      // eight blanks from the primary font
      if (shift == 1) {
        PutPrinterByte(0x0F);
        shift = 0;
      }
      PutPrinterRepeat(' ', 8);
      column += 8;
      continue;
    }
    if (kind == kKindCr) continue;  // text after a bare CR goes on on the same line
    if (column > fit) ++LastJob.CutLines;
    column = 0;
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
      ++LastJob.Pages;
      shift = FontSet;  // the page number's blanks may have shifted back
      if (PrinterBroken()) break;
      if (++PageNum > EndingPage) {
        // The last page the program numbers, with text left after it.
        LastJob.StoppedAtLastPage = EndingPage >= 9999 && (at < got || text_input.Read(block, kBlock) > 0);
        stopped = true;
        break;
      }
      // Told to end (a signal): the job stops here as at P, and the
      // program ends after it.
      if (TerminatePending()) {
        stopped = true;
        break;
      }
      if (KeyWaiting()) {
        const char InChar = static_cast<char>(KeyRead());
        AbsorbChar(InChar);
        if (InChar == 'p' || InChar == 'P') {
          LastJob.StoppedAfter = PageNum - 1;
          stopped = true;
          break;
        }
      }
      LineNum = TopMargin;
      if (!JobPages.Prints(PageNum - FirstPage + 1) && !skip_pages()) {
        stopped = true;
        break;
      }
      SkipTopMargin();
    }
    AddOffset(LeftOffset);
    shift = FontSet;
  }
  FontSet = shift;
  if (column > fit) ++LastJob.CutLines;  // the last line, without a line end
  // A read error is no end of the file: the job ends the page it was on and
  // reports it.
  const bool unreadable = std::ferror(TextFile) != 0;
  if (!stopped && !PrinterBroken()) {
    if (Paging == 1) PrintPageNumber(PageNum, LineNum);
    SendByte(0x0C);
    ++LastJob.Pages;
  }
  EndJobClosed();
  PrinterFlush();
  job_open = false;
  if (!PortClose()) {
    // The printer's state is unknown: the next job downloads again.
    FontDownloaded = 0;
    ReportPrinter(PortReason());
    return PrintNoPrinter;
  }
  if (unreadable) {
    ReportUnreadable();
    return PrintNoRead;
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
  const PrintOutcome outcome = RunPrintJob();
  // Keys typed during the job that it did not take would act on the menu
  // (a second P would print it all again): they are dropped.
  while (KeyWaiting()) KeyClear();
  if (outcome == PrintDone) LeaveMessage(JobEndLine(true));
}

}  // namespace kopran
