#include "output/printjob.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "console/prompt.h"
#include "output/text_layout.h"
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

std::string WrappedLinesPart() {
  if (LastJob.WrappedLines == 0) return {};
  char text[64];
  if (LastJob.WrappedLines == 1)
    std::snprintf(text, sizeof text, " 1 line was wrapped.");
  else
    std::snprintf(text, sizeof text, " %d lines were wrapped.", LastJob.WrappedLines);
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
  for (const std::string& part :
       {PrintedPart(for_screen), StoppedPart(), WrappedLinesPart(), CutLinesPart()})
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
  if (TextFile) text_input.Start(TextFile);
  else text_input.Forget();
  if (!TextFile) {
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
// the line feed, the carriage return, the tab and, when form feeds make
// pages, the form feed.
constexpr int kKindLf = 2, kKindCr = 3, kKindTab = 4, kKindFf = 5;

struct PrintTables {
  unsigned char kind[256];
  unsigned char code[256];  // the code in its soft font
  // The code when the byte prints from font f (0 or 1) without a shift;
  // 0 (no code is 0) when it needs a shift or is not a plain character.
  unsigned char same[2][256];
  explicit PrintTables(bool form_feed_pages = false) {
    for (int b = 0; b < 256; ++b) {
      const unsigned char c = Translate[b];
      code[b] = c & 0x60 ? c : static_cast<unsigned char>(c | 0x20);
      kind[b] = c == 10 ? kKindLf : c == 13 ? kKindCr : c == kTabCode ? kKindTab : (c & 0x60 ? 0 : 1);
      if (form_feed_pages && b == kLayoutFf) kind[b] = kKindFf;
      for (int f = 0; f < 2; ++f) same[f][b] = kind[b] == f ? code[b] : 0;
    }
  }
};
const PrintTables kTables;
const PrintTables kFormFeedTables(true);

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
  FastPrint("\033&l", 3);
  PrnWrite(LineSpacing.VMI[LineSpacing.Index]);
  SendByte('C');
  const Int SheetLength = SheetLines();
  char PageLengthStr[8];
  std::snprintf(PageLengthStr, sizeof PageLengthStr, "%d", SheetLength);
  FastPrint("\033&l", 3);
  PrnWrite(PageLengthStr);
  SendByte('P');

  // The line layout, when lines are wrapped or end at a right margin, or
  // form feeds make pages (one that ends the text makes none); else the
  // text is read as it stands, and the job itself sets the tab stops. A
  // header takes the first two lines of every page, the skipped ones
  // included.
  const LayoutSettings layout = TextLayout;
  const bool laid = layout.wrap || layout.right > 0 || layout.form_feeds;
  const PrintTables& tables = layout.form_feeds ? kFormFeedTables : kTables;
  const Int first_line = static_cast<Int>(TopMargin + (layout.header ? 2 : 0));

  SkipTopMargin();
  Int LineNum = first_line;
  AddOffset(LeftOffset);

  // Pages before the start page are read and counted, not sent. Only the
  // line feed byte translates to a line feed, so counting raw line feeds
  // counts the translated ones.
  bool stopped = false;
  // Lines that reach beyond the page are cut there by the printer: the
  // columns of the line being printed are counted, blanks of tabs included.
  const int fit = ColumnsAcrossPage() - (LeftOffset > 0 ? LeftOffset : 0);
  const int width = LayoutWidth(layout, fit);
  std::optional<LaidOutText> laid_text;
  if (laid) laid_text.emplace(text_input, layout, width);
  auto read_text = [&](unsigned char* out, std::size_t cap) {
    return laid ? laid_text->Read(out, cap) : text_input.Read(out, cap);
  };
  // The layout counts the lines it cuts itself.
  const int cut_past = laid ? std::numeric_limits<int>::max() : fit;
  int column = 0;
  static unsigned char block[(1 << 16) + 1];  // and room for a stop byte
  constexpr std::size_t kBlock = 1 << 16;
  std::size_t got = 0, at = 0;
  while (PageNum < StartingPage) {
    if (at == got) {
      got = read_text(block, kBlock);
      at = 0;
      if (got == 0) break;
    }
    const unsigned char* end;
    if (layout.form_feeds) {
      end = block + at;
      while (end < block + got && *end != '\n' && *end != kLayoutFf) ++end;
      if (end == block + got) end = nullptr;
    } else {
      end = static_cast<const unsigned char*>(std::memchr(block + at, '\n', got - at));
    }
    if (!end) {
      at = got;
      continue;
    }
    at = static_cast<std::size_t>(end - block) + 1;
    if (*end == kLayoutFf || ++LineNum > BottomMargin) {
      ++PageNum;
      LineNum = first_line;
    }
  }
  // The header of a page, where its top margin and left offset have been
  // sent: the header line and a blank line, each with its line end.
  auto header = [&] {
    if (!layout.header) return;
    for (unsigned char b : PageHeaderLine(TextFile, FileName, PageNum, width)) SendCode(Translate[b]);
    LineEnd();
    AddOffset(LeftOffset);
    LineEnd();
    AddOffset(LeftOffset);
  };
  header();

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
      got = read_text(block, kBlock);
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
        const unsigned char* const same = tables.same[font];
        const unsigned char* from = block + i;
        for (unsigned char c; (c = same[*from]) != 0; ++from) *out++ = c;
        i = static_cast<std::size_t>(from - block);
        if (i == limit) break;
        const int kind = tables.kind[block[i]];
        if (kind > 1) break;
        *out++ = static_cast<unsigned char>(0x0F - kind);
        font = kind;
      }
      block[limit] = after;
      staged = static_cast<std::size_t>(out - stage);
      column += static_cast<int>(i - at);
      at = i;
      shift = font;
      if (i == limit) continue;
    }
    const int kind = tables.kind[block[at++]];
    if (kind == kKindTab) {
      // Blanks from the primary font: eight, or up to the next tab stop
      // counted from the line's first printed column.
      if (shift == 1) {
        PutPrinterByte(0x0F);
        shift = 0;
      }
      const int blanks = layout.tab_stop > 0 ? layout.tab_stop - column % layout.tab_stop : 8;
      PutPrinterRepeat(' ', static_cast<std::size_t>(blanks));
      column += blanks;
      continue;
    }
    if (kind == kKindCr) continue;  // text after a bare CR goes on on the same line
    if (column > cut_past) ++LastJob.CutLines;
    column = 0;
    // A form feed that makes pages ends the page where the head stands.
    const bool form_feed = kind == kKindFf;
    if (!form_feed && LineNum + 1 <= BottomMargin) {
      ++LineNum;
      const std::string& piece = line_end[shift];
      PutPrinterBytes(piece.data(), piece.size());
      FontSet = shift = 0;
      continue;
    }
    FontSet = shift;
    if (!form_feed) LineEnd();
    if (form_feed || ++LineNum > BottomMargin) {
      if (Paging == 1) PrintPageNumber(PageNum, LineNum);
      SendByte(0x0C);
      ++LastJob.Pages;
      shift = FontSet;  // the page number's blanks may have shifted back
      if (PrinterBroken()) break;
      if (++PageNum > EndingPage) {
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
      SkipTopMargin();
      LineNum = first_line;
      if (layout.header) {
        AddOffset(LeftOffset);
        header();
        shift = FontSet;
        continue;
      }
    }
    AddOffset(LeftOffset);
    shift = FontSet;
  }
  FontSet = shift;
  if (column > cut_past) ++LastJob.CutLines;  // the last line, without a line end
  if (laid) {
    LastJob.CutLines += static_cast<int>(laid_text->cut());
    LastJob.WrappedLines = static_cast<int>(laid_text->wrapped());
  }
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
