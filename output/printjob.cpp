#include "output/printjob.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/ahead.h"
#include "output/runs.h"
#include "output/text_layout.h"
#include "port/printer_port.h"
#include "printer/channel.h"
#include "printer/softfont.h"
#include "sys/io.h"
#include "text/hostname.h"
#include "text/translate.h"
#include "text/viscii.h"

namespace kopran {

std::FILE* TextFile = nullptr;

namespace {

TextReader text_input;

bool job_open = false;  // between the port's open and its close

Ahead* reading_ahead = nullptr;  // while a job reads its text ahead

void EndJobClosed() {
  if (reading_ahead) reading_ahead->Stop();
  text_input.End();
  std::fclose(TextFile);
  TextFile = nullptr;
}

bool PrinterBroken() { return PortFailed(); }

}  // namespace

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

std::string PrintedPart(const JobSummary& job, bool for_screen) {
  const char* pages = job.Pages == 1 ? "page" : "pages";
  char head[64];
  std::snprintf(head, sizeof head, " Printed %d %s to ", job.Pages, pages);
  std::string where = job.Where;
  // The prompt line holds 79 characters without wrapping.
  constexpr std::size_t kLine = 79;
  const std::size_t fixed = std::strlen(head) + 1;
  if (for_screen && fixed + Characters(where) > kLine) where = ShortenPath(where, kLine - fixed);
  return head + where + ".";
}

std::string StoppedPart(const JobSummary& job) {
  if (job.StoppedAfter == 0) return {};
  char text[64];
  std::snprintf(text, sizeof text, " Stopped after page %d.", job.StoppedAfter);
  return text;
}

std::string WrappedLinesPart(const JobSummary& job) {
  if (job.WrappedLines == 0) return {};
  char text[64];
  if (job.WrappedLines == 1)
    std::snprintf(text, sizeof text, " 1 line was wrapped.");
  else
    std::snprintf(text, sizeof text, " %d lines were wrapped.", job.WrappedLines);
  return text;
}

std::string CutLinesPart(const JobSummary& job) {
  if (job.CutLines == 0) return {};
  char text[128];
  if (job.CutLines == 1)
    std::snprintf(text, sizeof text, " 1 line was longer than the page and was cut at the right edge.");
  else
    std::snprintf(text, sizeof text,
                  " %d lines were longer than the page and were cut at the right edge.",
                  job.CutLines);
  return text;
}

}  // namespace

std::string JobEndLine(const JobSummary& job, bool for_screen) {
  std::string line;
  for (const std::string& part :
       {PrintedPart(job, for_screen), StoppedPart(job), WrappedLinesPart(job), CutLinesPart(job)})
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

const char* TextUse = "printed";

TextReader& TextInput() { return text_input; }

std::string TextReadReport() { return DecodingReport(text_input.counts(), TextUse); }

std::string TextReadPart() {
  std::string report = TextReadReport();
  if (report.empty()) return report;
  report[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(report[0])));
  return " " + report + ".";
}

PrintOutcome OpenTextFile(const JobSettings& settings, std::string& why) {
  errno = 0;
  TextFile = OpenRegularByName(settings.text_file.c_str());
  if (TextFile) {
    if (text_input.Start(TextFile, settings.encoding) == TextReader::Head::kText) return PrintDone;
    std::fclose(TextFile);
    TextFile = nullptr;
    text_input.Forget();
    why = FailureReason(PrintNotText, settings);
    return PrintNotText;
  }
  const int err = errno;
  text_input.Forget();
  why = FailureReason(PrintNoText, settings, err != 0 ? sys::ErrnoReason(err) : "");
  return PrintNoText;
}

namespace {

// What the print job does with each text byte: kinds 0 and 1 print the
// byte's font code from the primary or the secondary font; the others are
// the line feed, the carriage return, the tab and, when form feeds make
// pages, the form feed.
constexpr int kKindLf = 2, kKindCr = 3, kKindTab = 4, kKindFf = 5;

struct PrintTables {
  unsigned char kind[256];
  explicit PrintTables(bool form_feed_pages = false) {
    for (int b = 0; b < 256; ++b) {
      const unsigned char c = Translate[b];
      kind[b] = c == 10 ? kKindLf : c == 13 ? kKindCr : c == kTabCode ? kKindTab : (c & 0x60 ? 0 : 1);
      if (form_feed_pages && b == kLayoutFf) kind[b] = kKindFf;
    }
  }
};
const PrintTables kTables;
const PrintTables kFormFeedTables(true);
const RunTables kRuns(Translate);

// The runs when form feeds make pages: the form feed ends a run too. These
// runs go a byte at a time (PrintRunBytewise reads only kind and same).
RunTables FormFeedRuns() {
  RunTables runs(Translate);
  runs.stop[kLayoutFf] = true;
  runs.kind[kLayoutFf] = 2;
  runs.same[0][kLayoutFf] = runs.same[1][kLayoutFf] = 0;
  return runs;
}
const RunTables kFormFeedRuns = FormFeedRuns();

inline void LineEnd() {
  PutPrinterByte('\r');
  PutPrinterByte('\n');
}

// A line of VISCII text, with the font shifts it needs; a byte that is no
// plain character (a tab in a name) prints as a blank.
void SendText(const std::string& viscii) {
  const auto* in = reinterpret_cast<const unsigned char*>(viscii.data());
  std::string out(2 * viscii.size() + kRunSlack, '\0');
  std::size_t at = 0;
  while (at < viscii.size()) {
    const PrintRunEnd run = PrintRunBytewise(kRuns, in + at, viscii.size() - at,
                                             reinterpret_cast<unsigned char*>(out.data()), FontSet);
    PutPrinterBytes(out.data(), run.written);
    FontSet = run.font;
    at += run.read;
    if (at < viscii.size()) {
      if (FontSet == 1) PutPrinterByte(0x0F);
      FontSet = 0;
      PutPrinterByte(' ');
      ++at;
    }
  }
}

void SkipTopMargin(const JobSettings& s) {
  for (Int i = 1; i < s.top_margin; ++i) LineEnd();
}

void AddOffset(Int Offset) {
  if (FontSet == 1) {
    FastPrint("\017", 1);
    FontSet = 0;
  }
  if (Offset > 0) PutPrinterRepeat(' ', static_cast<std::size_t>(Offset));
}

void PrintPageNumber(const JobSettings& s, Int PageNum, Int CurrentLine) {
  const int last = s.bottom_margin + SpacingOf(s).bot_margin;
  for (int i = CurrentLine; i < last; ++i) LineEnd();
  AddOffset(static_cast<Int>(s.left_offset + s.page_num_column));
  PrnPrintf("%d", PageNum);
}

// The text is read in blocks, with room for a stop byte behind each.
constexpr std::size_t kBlock = 1 << 16;
unsigned char block[kBlock + 1];

// A chunk of plain characters makes at most two bytes each.
constexpr std::size_t kChunk = 4096;
static_assert(2 * kChunk + kRunSlack <= channel_detail::kStageSize);

// Plain characters from block[at] until the next line feed, carriage
// return or tab, or the end of a chunk (at most kChunk of them, and not
// beyond got), straight into the printer channel's stage buffer, with the
// shifts between the fonts, a block at a time (PrintRun). The stage has
// room for the chunk. Moves at to the byte that stopped the run, and font
// and column along; true when the chunk ended first.
bool PlainCharacters(std::size_t got, std::size_t& at, int& font, int& column, bool form_feeds) {
  using channel_detail::stage;
  using channel_detail::staged;
  const std::size_t limit = std::min(got, at + kChunk);
  const PrintRunEnd run = form_feeds ? PrintRunBytewise(kFormFeedRuns, block + at, limit - at, stage + staged, font)
                                     : PrintRun(kRuns, block + at, limit - at, stage + staged, font);
  staged += run.written;
  column += static_cast<int>(run.read);
  at += run.read;
  font = run.font;
  return at == limit;
}

// The text is read ahead of a long job in parts of this size (of text).
constexpr std::size_t kPart = 1 << 17;

// Lines of text made into the bytes that print them, ahead of the job:
// each line's characters with their font shifts and tabs, and each line end
// as the job sends it between two lines of a page (the carriage return and
// line feed, an SI when the line ends in the secondary font, and the left
// offset's blanks). The job sends them as they are, and at a page end
// sends the page's end in place of that line end.
struct PrintedLines {
  struct Line {
    std::uint32_t end;   // where the line's line end begins in out
    std::uint8_t shift;  // the font selected in front of it
    bool cut;            // the line is longer than the page is wide
    bool form_feed;      // it ends with a form feed that makes a page (no line end is made)
  };
  std::vector<unsigned char> out;  // bytes [0, size) are made
  std::size_t size = 0;
  std::vector<Line> lines;
  int font = 0, column = 0;  // where the text after the last line feed leaves off
  bool tail = false;         // there is text after the last line feed
};

// What making lines needs of the job's settings.
struct LineMaker {
  int tab_stop = 0;
  int cut_past = 0;
  bool form_feeds = false;  // a form feed ends the page
  std::string line_end[2];  // by the font in front of the line end

  // The lines of in[0, n), from font `font` at column `column`, into r;
  // the same bytes as the job's own loop sends (JobRun::Body).
  void Make(const unsigned char* in, std::size_t n, int font, int column, PrintedLines& r) const {
    r.size = 0;
    r.lines.clear();
    std::size_t at = 0;
    while (at < n) {
      const std::size_t limit = std::min(n, at + kChunk);
      unsigned char* const o = RoomIn(r.out, r.size, 2 * (limit - at) + kRunSlack);
      const PrintRunEnd run = form_feeds ? PrintRunBytewise(kFormFeedRuns, in + at, limit - at, o, font)
                                         : PrintRun(kRuns, in + at, limit - at, o, font);
      r.size += run.written;
      column += static_cast<int>(run.read);
      at += run.read;
      font = run.font;
      if (at == limit) continue;
      const int kind = (form_feeds ? kFormFeedTables : kTables).kind[in[at++]];
      if (kind == kKindTab) {
        const int blanks = tab_stop > 0 ? tab_stop - column % tab_stop : 8;
        unsigned char* o = RoomIn(r.out, r.size, 1 + static_cast<std::size_t>(blanks));
        if (font == 1) {
          *o++ = 0x0F;
          ++r.size;
          font = 0;
        }
        std::memset(o, ' ', static_cast<std::size_t>(blanks));
        r.size += static_cast<std::size_t>(blanks);
        column += blanks;
        continue;
      }
      if (kind == kKindCr) continue;
      const bool form_feed = kind == kKindFf;
      r.lines.push_back({static_cast<std::uint32_t>(r.size), static_cast<std::uint8_t>(font), column > cut_past,
                         form_feed});
      column = 0;
      if (form_feed) {
        font = 0;  // the next page begins in the primary font
        continue;
      }
      const std::string& piece = line_end[font];
      std::memcpy(RoomIn(r.out, r.size, piece.size()), piece.data(), piece.size());
      r.size += piece.size();
      font = 0;
    }
    r.font = font;
    r.column = column;
    r.tail = n > 0 && kTables.kind[in[n - 1]] != kKindLf;
  }
};

// A part of the text read ahead, decoded, laid out when the job lays its
// text out, and made into lines. A part that begins in the middle of a line
// is laid out and made by the job itself, which knows the layout's state,
// the font and the column it begins at.
struct PrintPart : AheadPart {
  bool made = false;
  std::vector<unsigned char> laid;  // the laid-out text, [0, laid_size)
  std::size_t laid_size = 0;
  long wrapped = 0, cut = 0;              // lines the layout wrapped and cut in it
  std::optional<LineLayout> layout_after;  // a part that ends inside a line: the layout's state
  PrintedLines lines;
};

// A part's text through the layout into part.laid, ended as the text ends
// when the part ends a line (its last line feed has left nothing held).
void LayOut(LineLayout& layout, PrintPart& part) {
  const auto* in = reinterpret_cast<const unsigned char*>(part.text.text.data());
  const std::size_t n = part.text.text.size();
  const long wrapped = layout.wrapped(), cut = layout.cut();
  const std::size_t room = std::max<std::size_t>(1 << 16, 2 * layout.MaxPerByte());
  std::size_t written = 0;
  for (std::size_t at = 0; at < n || part.text.line_end;) {
    RoomIn(part.laid, written, room);
    if (at == n) {
      written += layout.Finish(part.laid.data() + written);
      break;
    }
    at += layout.Feed(in + at, n - at, part.laid.data(), part.laid.size(), &written);
  }
  part.laid_size = written;
  part.wrapped = layout.wrapped() - wrapped;
  part.cut = layout.cut() - cut;
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// One print job, in its steps: the set-up (the text, the font, the
// printer, the commands that start a job), the pages skipped before the
// start page, the body (the pages), each page's end, and the finish.
class JobRun {
 public:
  JobRun(const JobSettings& settings, JobEvents& events, JobSummary& summary)
      : s_(settings), events_(events), summary_(summary) {}

  PrintOutcome Run() {
    summary_ = JobSummary();
    TextUse = "printed";
    PrintOutcome outcome = PrintDone;
    if (!Setup(outcome)) return outcome;
    // A long text laid out is read ahead from its start, when no page is
    // to be skipped before the first one printed.
    if (laid_ && s_.first_page >= s_.starting_page && Ahead::Workers() > 0 && s_.pages.Everything() &&
        LongText()) {
      BodyAhead(false);
      return Finish();
    }
    // A job whose first page to print has no text (an empty text, or a
    // start page past the end of the text or of the pages chosen) prints
    // no page: no sheet is begun, and none is ejected.
    // (The first page printed is printed even when it lies past the end
    // page.)
    SkipToStartPage();
    if (at_ == got_ && !ReadBlock()) {
      stopped_ = true;
      return Finish();
    }
    BeginFirstPage();
    Body();
    return Finish();
  }

 private:
  bool Fail(PrintOutcome outcome, const std::string& why, PrintOutcome& result) {
    events_.Failed(outcome, why);
    result = outcome;
    return false;
  }

  // The text file, the font file, the printer and the download, then the
  // line spacing and the page length.
  bool Setup(PrintOutcome& result) {
    std::string why;
    if (const PrintOutcome opened = OpenTextFile(s_, why); opened != PrintDone)
      return Fail(opened, why, result);
    // A capture and the virtual printer keep the soft fonts for the run; a
    // real printer may run other jobs in between, so each job brings its own.
    const bool download = !FontDownloaded || !PortKeepsFonts();
    if (download && !FontLoaded) {
      events_.DownloadBegins();
      if (!LoadFont(s_.font_file)) {
        EndJobClosed();
        const PrintOutcome outcome = FontFileDamaged() ? PrintBadFont : PrintNoFont;
        return Fail(outcome, FailureReason(outcome, s_), result);
      }
      FontLoaded = 1;
    }
    PrinterBegin();
    if (!PortOpen(s_.title.c_str())) {
      EndJobClosed();
      return Fail(PrintNoPrinter, FailureReason(PrintNoPrinter, s_, PortReason()), result);
    }
    summary_.Where = PortWhere();
    job_open = true;
    if (download) DownloadFont(s_, events_);

    events_.Printing();

    if (!s_.setup_commands.empty())
      FastPrint(s_.setup_commands.data(), static_cast<int>(s_.setup_commands.size()));
    FastPrint("\033&l", 3);
    PrnWrite(SpacingOf(s_).vmi);
    SendByte('C');
    char PageLengthStr[8];
    std::snprintf(PageLengthStr, sizeof PageLengthStr, "%d", SheetLines(s_));
    FastPrint("\033&l", 3);
    PrnWrite(PageLengthStr);
    SendByte('P');

    // The line layout, when lines are wrapped or end at a right margin, or
    // form feeds make pages (one that ends the text makes none); else the
    // text is read as it stands, and the job itself sets the tab stops. A
    // header takes the first two lines of every page, the skipped ones
    // included.
    const LayoutSettings& layout = s_.layout;
    laid_ = layout.wrap || layout.right > 0 || layout.form_feeds;
    tables_ = layout.form_feeds ? &kFormFeedTables : &kTables;
    first_line_ = static_cast<Int>(s_.top_margin + (layout.header ? 2 : 0));
    // Lines that reach beyond the page are cut there by the printer: the
    // columns of the line being printed are counted, blanks of tabs
    // included. The layout counts the lines it cuts itself.
    fit_ = ColumnsAcrossPage(s_) - (s_.left_offset > 0 ? s_.left_offset : 0);
    width_ = LayoutWidth(layout, fit_);
    if (laid_) laid_text_.emplace(text_input, layout, width_);
    cut_past_ = laid_ ? std::numeric_limits<int>::max() : fit_;
    if (layout.header) Utf8ToViscii(s_.title.c_str(), header_name_);
    // A line end followed by the left offset's blanks is one piece made
    // beforehand, with and without the SI that returns to the primary font
    // first.
    const std::size_t offset = s_.left_offset > 0 ? static_cast<std::size_t>(s_.left_offset) : 0;
    maker_.tab_stop = layout.tab_stop;
    maker_.cut_past = cut_past_;
    maker_.form_feeds = layout.form_feeds;
    maker_.line_end[0] = "\r\n" + std::string(offset, ' ');
    maker_.line_end[1] = "\r\n\x0F" + std::string(offset, ' ');

    page_ = s_.first_page;
    line_ = first_line_;
    return true;
  }

  // The header of a page, where its top margin and left offset have been
  // sent: the header line and a blank line, each with its line end.
  void Header() {
    if (!s_.layout.header) return;
    SendText(PageHeaderLine(TextFile, header_name_, page_, width_));
    LineEnd();
    AddOffset(s_.left_offset);
    LineEnd();
    AddOffset(s_.left_offset);
  }

  // The top margin and left offset of the first page that is printed
  // (pages skipped before it have sent nothing).
  void BeginFirstPage() {
    SkipTopMargin(s_);
    AddOffset(s_.left_offset);
    Header();
  }

  // Pages before the start page, and those the job's page selection leaves
  // out, are read and counted, not sent. Only the line feed byte
  // translates to a line feed, so counting raw line feeds counts the
  // translated ones. False when the pages to print end first; a text that
  // ends first leaves at_ == got_.
  bool SkipToStartPage() {
    while (page_ < s_.starting_page || !s_.pages.Prints(page_ - s_.first_page + 1)) {
      if (page_ > s_.ending_page) return false;
      if (at_ == got_ && !ReadBlock()) break;
      const unsigned char* end;
      if (s_.layout.form_feeds) {
        end = block + at_;
        while (end < block + got_ && *end != '\n' && *end != kLayoutFf) ++end;
        if (end == block + got_) end = nullptr;
      } else {
        end = static_cast<const unsigned char*>(std::memchr(block + at_, '\n', got_ - at_));
      }
      if (!end) {
        at_ = got_;
        continue;
      }
      at_ = static_cast<std::size_t>(end - block) + 1;
      if (*end == kLayoutFf || ++line_ > s_.bottom_margin) {
        ++page_;
        line_ = first_line_;
      }
    }
    return page_ <= s_.ending_page;
  }

  // Whether any text follows the line the job has come to.
  bool TextLeft() {
    if (!ahead_) return at_ < got_ || ReadBlock();
    return sending_line_ + 1 < sending_->lines.size() || sending_->tail || ahead_->More();
  }

  bool ReadBlock() {
    got_ = laid_ ? laid_text_->Read(block, kBlock) : text_input.Read(block, kBlock);
    at_ = 0;
    return got_ != 0;
  }

  // The pages, until the end of the text or a page end that stops the job.
  // Each line end is one of the pieces made in the set-up.
  void Body() {
    if (!laid_ && s_.pages.Everything() && Ahead::Workers() > 0 && !text_input.Ended()) {
      BodyAhead(true);
      return;
    }
    const Int LeftOffset = s_.left_offset;
    const int tab_stop = s_.layout.tab_stop;
    const std::string* const line_end = maker_.line_end;
    int column = 0;
    int shift = FontSet;
    for (;;) {
      if (at_ == got_ && !ReadBlock()) break;
      if (channel_detail::kStageSize - channel_detail::staged < 2 * kChunk + kRunSlack) channel_detail::Drain();
      if (PlainCharacters(got_, at_, shift, column, s_.layout.form_feeds)) continue;
      const int kind = tables_->kind[block[at_++]];
      if (kind == kKindTab) {
        // Blanks from the primary font: eight, or up to the next tab stop
        // counted from the line's first printed column.
        if (shift == 1) {
          PutPrinterByte(0x0F);
          shift = 0;
        }
        const int blanks = tab_stop > 0 ? tab_stop - column % tab_stop : 8;
        PutPrinterRepeat(' ', static_cast<std::size_t>(blanks));
        column += blanks;
        continue;
      }
      if (kind == kKindCr) continue;  // text after a bare CR goes on on the same line
      if (column > cut_past_) Cut();
      column = 0;
      // A form feed that makes pages ends the page where the head stands.
      const bool form_feed = kind == kKindFf;
      if (!form_feed && line_ + 1 <= s_.bottom_margin) {
        ++line_;
        const std::string& piece = line_end[shift];
        PutPrinterBytes(piece.data(), piece.size());
        FontSet = shift = 0;
        continue;
      }
      FontSet = shift;
      if (!form_feed) LineEnd();
      if ((form_feed || ++line_ > s_.bottom_margin) && !PageEnd()) {
        shift = FontSet;
        break;
      }
      AddOffset(LeftOffset);
      Header();
      shift = FontSet;
    }
    FontSet = shift;
    if (column > cut_past_) Cut();  // the last line, without a line end
    if (laid_) {
      summary_.CutLines += static_cast<int>(laid_text_->cut());
      summary_.WrappedLines = static_cast<int>(laid_text_->wrapped());
    }
  }

  // True when the text file holds more than a block.
  static bool LongText() {
    struct stat st;
    return fstat(fileno(TextFile), &st) == 0 && st.st_size > static_cast<off_t>(kBlock);
  }

  // The body of a long text read ahead (Ahead): parts of lines made on
  // other threads, sent here in order with the page ends between them.
  // begun: the first page has been begun, and the block read holds the
  // text's next bytes (not laid out); else the text is read from its
  // start, and the first page begins with the first part that prints
  // something (a text that prints nothing prints no page).
  void BodyAhead(bool begun) {
    if (begun) text_input.BeginParts(block + at_, got_ - at_);
    else text_input.BeginParts(nullptr, 0);
    at_ = got_ = 0;
    Ahead ahead(
        text_input, kPart, Ahead::Workers(), [] { return std::make_unique<PrintPart>(); },
        [this](AheadPart& p) { Prepare(static_cast<PrintPart&>(p)); });
    ahead_ = reading_ahead = &ahead;
    int font = FontSet, column = 0;
    long wrapped = 0, cut = 0;  // what the layout came to
    std::optional<LineLayout> layout;  // the layout inside a line that goes on in the next part
    while (AheadPart* next = ahead.Next()) {
      PrintPart& part = static_cast<PrintPart&>(*next);
      if (!part.made) {
        const unsigned char* text = Bytes(part.text.text);
        std::size_t n = part.text.text.size();
        if (laid_) {
          LayOut(*layout, part);
          text = part.laid.data();
          n = part.laid_size;
        }
        maker_.Make(text, n, font, column, part.lines);
      } else if (laid_ && !part.text.line_end) {
        layout = part.layout_after;
      }
      wrapped += part.wrapped;
      cut += part.cut;
      if (!begun) {
        if (part.lines.size == 0 && part.lines.lines.empty()) continue;
        BeginFirstPage();
        begun = true;
      }
      if (!SendLines(part.lines)) {
        font = FontSet;
        column = 0;
        break;
      }
      font = part.lines.font;
      column = part.lines.column;
    }
    ahead.Stop();
    ahead_ = reading_ahead = nullptr;
    if (!begun) stopped_ = true;  // no page begun, none to end
    FontSet = font;
    if (column > cut_past_) Cut();  // the last line, without a line end
    if (laid_) {
      summary_.CutLines += static_cast<int>(cut);
      summary_.WrappedLines = static_cast<int>(wrapped);
    }
  }

  // On a worker thread: a part (decoded) laid out and made into lines
  // when it begins one.
  void Prepare(PrintPart& part) const {
    TextPart& text = part.text;
    part.wrapped = part.cut = 0;
    part.made = text.line_start;
    if (!part.made) return;
    if (!laid_) {
      maker_.Make(Bytes(text.text), text.text.size(), 0, 0, part.lines);
      return;
    }
    LineLayout layout(s_.layout, width_);
    LayOut(layout, part);
    if (!text.line_end) part.layout_after = layout;
    maker_.Make(part.laid.data(), part.laid_size, 0, 0, part.lines);
  }

  // Lines made ahead, sent with the page ends among them; false when a
  // page end stops the job.
  bool SendLines(const PrintedLines& r) {
    sending_ = &r;
    std::size_t from = 0;
    for (std::size_t k = 0; k < r.lines.size(); ++k) {
      const PrintedLines::Line& line = r.lines[k];
      if (line.cut) Cut();
      if (!line.form_feed && line_ + 1 <= s_.bottom_margin) {
        ++line_;
        continue;
      }
      // A form feed that makes pages ends the page where the head stands.
      PutPrinterBlock(r.out.data() + from, line.end - from);
      FontSet = line.shift;
      if (!line.form_feed) {
        LineEnd();
        ++line_;
      }
      sending_line_ = k;
      if (!PageEnd()) return false;
      AddOffset(s_.left_offset);
      Header();
      from = line.end + (line.form_feed ? 0 : maker_.line_end[line.shift].size());
    }
    PutPrinterBlock(r.out.data() + from, r.size - from);
    return true;
  }

  void Cut() {
    ++summary_.CutLines;
    events_.LineCut(line_);
  }

  // The page number, the form feed, and whether the job goes on: not when
  // the printer has failed, after the end page, or when told to stop (P on
  // the menu, a signal); then the next page's top margin.
  bool PageEnd() {
    EjectPage();
    if (PrinterBroken()) return false;
    if (++page_ > s_.ending_page) {
      // The last page the program numbers, with text left after it.
      summary_.StoppedAtLastPage = s_.ending_page >= kLastPage && TextLeft();
      stopped_ = true;
      return false;
    }
    if (events_.StopWanted()) {
      summary_.StoppedAfter = page_ - 1;
      stopped_ = true;
      return false;
    }
    line_ = first_line_;
    // Pages that the selection leaves out are read past; when the pages
    // chosen or the text end there, so does the job, with no sheet begun.
    if (!s_.pages.Prints(page_ - s_.first_page + 1) &&
        (!SkipToStartPage() || (at_ == got_ && !ReadBlock()))) {
      stopped_ = true;
      return false;
    }
    SkipTopMargin(s_);
    return true;
  }

  void EjectPage() {
    if (s_.paging == 1) PrintPageNumber(s_, page_, line_);
    SendByte(0x0C);
    ++summary_.Pages;
    events_.PageDone(page_);
  }

  // The last page (unless the job was stopped), the text file closed and
  // the port: a read error is no end of the file, so the job ends the page
  // it was on and reports it.
  PrintOutcome Finish() {
    const bool unreadable = std::ferror(TextFile) != 0;
    if (!stopped_ && !PrinterBroken()) EjectPage();
    EndJobClosed();
    PrinterFlush();
    job_open = false;
    if (!PortClose()) {
      // The printer's state is unknown: the next job downloads again.
      FontDownloaded = 0;
      events_.Failed(PrintNoPrinter, FailureReason(PrintNoPrinter, s_, PortReason()));
      return PrintNoPrinter;
    }
    if (unreadable) {
      events_.Failed(PrintNoRead, FailureReason(PrintNoRead, s_));
      return PrintNoRead;
    }
    return PrintDone;
  }

  const JobSettings& s_;
  JobEvents& events_;
  JobSummary& summary_;
  // The text layout of the job (see Setup).
  bool laid_ = false;
  const PrintTables* tables_ = &kTables;
  Int first_line_ = 0;  // the first line of text on a page, below a header
  int fit_ = 0, width_ = 0, cut_past_ = 0;
  std::optional<LaidOutText> laid_text_;
  std::string header_name_;  // VISCII
  Int page_ = 0;  // the page being read, in the document's numbering
  Int line_ = 0;  // the line the print head stands on
  bool stopped_ = false;
  std::size_t got_ = 0, at_ = 0;  // the block read, and the next byte of it
  LineMaker maker_;  // the job's line ends, and its lines made ahead
  // Reading ahead (BodyAhead): the lines being sent, and the one at the
  // page end.
  Ahead* ahead_ = nullptr;
  const PrintedLines* sending_ = nullptr;
  std::size_t sending_line_ = 0;
};

}  // namespace

PrintOutcome RunPrintJob(const JobSettings& settings, JobEvents& events, JobSummary& summary) {
  return JobRun(settings, events, summary).Run();
}

}  // namespace kopran
