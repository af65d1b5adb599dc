// One print job in its steps (JobRun), for PrintJob (output/printjob.cpp),
// which is its only user.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "job/names.h"
#include "output/ahead.h"
#include "output/print_lines.h"
#include "output/printed_counts.h"
#include "output/printjob.h"
#include "output/runs.h"
#include "output/text_layout.h"
#include "text/viscii.h"

namespace kopran {

// The job's steps see the names of its lines as their own.
namespace job_run {

using namespace print_lines;

// The text is read in blocks, with room for a stop byte behind each.
constexpr std::size_t kBlock = 1 << 16;

// One print job, in its steps: the set-up (the text, the font, the
// printer, the commands that start a job), the pages skipped before the
// start page, the body (the pages), each page's end, and the finish.
class JobRun {
 public:
  JobRun(const JobSettings& settings, const JobParts& parts, JobSummary& summary)
      : s_(settings),
        events_(parts.events),
        summary_(summary),
        font_(parts.font),
        ch_(parts.channel),
        port_(parts.channel.port()),
        text_(parts.text),
        input_(parts.text.reader()),
        workers_(parts.ahead_workers),
        shared_(parts.shared),
        glyphs_(parts.glyphs),
        extras_(parts.channel, parts.glyphs, parts.font) {}
  // The port outlives the job: it hears no more of it.
  ~JobRun() { port_.Watch({}); }
  JobRun(const JobRun&) = delete;
  JobRun& operator=(const JobRun&) = delete;

  PrintOutcome Run() {
    summary_ = JobSummary();
    text_.use = "printed";
    PrintOutcome outcome = PrintDone;
    if (!Setup(outcome)) return outcome;
    // A long text laid out is read ahead from its start, when no page is
    // to be skipped before the first one printed.
    if (lines_.laid && s_.first_page >= s_.starting_page && workers_ > 0 && s_.pages.Everything() &&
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

  // Memory ran out on the job's own thread (std::bad_alloc while it made
  // a part's lines, loaded the font, or sent to the port): the job ends as
  // at a read error with "out of memory" as the reason. The page begun is
  // ended, so that the output holds whole pages, and the port is closed as
  // at any end (a destination that ran out itself has failed its write).
  // Reading ahead was stopped as the job unwound. Memory that runs out
  // again while the job ends closes the port without the page's end.
  PrintOutcome EndOutOfMemory() {
    ahead_ = nullptr;
    text_.RanOutOfMemory();
    if (job_open_) {
      stopped_ = !sheet_open_;
      summary_.StoppedAtLastPage = false;
      try {
        return Finish();
      } catch (const std::bad_alloc&) {
        job_open_ = false;
        if (shared_) shared_->open = false;
        try {
          port_.Close();
        } catch (const std::bad_alloc&) {
        }
      }
    }
    EndJobClosed();
    events_.Failed(PrintNoRead, FailureReason(PrintNoRead, s_, text_.Why()));
    return PrintNoRead;
  }

  // When the program has to end in the middle of the job: the bytes sent
  // so far go to the printer and the port is closed, as at the end of a job.
  void EndNow() {
    if (!job_open_) return;
    job_open_ = false;
    if (shared_) shared_->open = false;
    if (text_.file()) EndJobClosed();
    ch_.Flush();
    port_.Close();
  }

 private:
  void EndJobClosed() {
    if (ahead_) ahead_->Stop();
    text_.Close();
  }

  bool PrinterBroken() const { return port_.Failed(); }

  void LineEnd() {
    ch_.PutByte('\r');
    ch_.PutByte('\n');
  }

  void SkipTopMargin() {
    for (Int i = 1; i < s_.top_margin; ++i) LineEnd();
  }

  void AddOffset(Int Offset) {
    BackToPrimary(ch_, font_.active);
    if (Offset > 0) ch_.PutRepeat(' ', static_cast<std::size_t>(Offset));
  }

  void PrintPageNumber(Int PageNum, Int CurrentLine) {
    const int last = s_.bottom_margin + SpacingOf(s_).bot_margin;
    for (int i = CurrentLine; i < last; ++i) LineEnd();
    AddOffset(static_cast<Int>(s_.left_offset + s_.page_num_column));
    ch_.Printf("%d", PageNum);
  }

  bool Fail(PrintOutcome outcome, const std::string& why, PrintOutcome& result) {
    events_.Failed(outcome, why);
    result = outcome;
    return false;
  }

  // The text file, the font file, the printer and the download, then the
  // line spacing and the page length.
  bool Setup(PrintOutcome& result) {
    std::string why;
    if (const PrintOutcome opened = text_.Open(s_, why, glyphs_); opened != PrintDone)
      return Fail(opened, why, result);
    // A capture and the virtual printer keep the soft fonts for the run; a
    // real printer may run other jobs in between, so each job brings its own
    // (a job of a shared port's finds them from the one before it). Fonts of
    // the other orientation are sent again.
    const bool continues = shared_ && shared_->open;
    const bool download = !font_.downloaded || (!port_.KeepsFonts() && !continues) ||
                          font_.landscape != LandscapeOf(s_);
    if (download && !font_.LoadedFor(CellWidthOf(s_))) {
      events_.DownloadBegins();
      if (!font_.Load(s_.font_file, CellWidthOf(s_))) {
        EndJobClosed();
        const PrintOutcome outcome = font_.damaged ? PrintBadFont : PrintNoFont;
        return Fail(outcome, FailureReason(outcome, s_), result);
      }
      font_.loaded = true;
    }
    // What the printer says goes to the job's events; the job's stop, asked
    // while it waits on the printer at its end, cancels it there.
    port_.Watch({[this](const std::string& words) { events_.PrinterSays(words); },
                 [this] { return events_.StopWanted(); }});
    if (!continues) {
      ch_.Begin();
      asked_ = s_.metadata;
      asked_.media = PaperAt(s_.paper).pwg;
      if (!port_.Open(asked_)) {
        EndJobClosed();
        return Fail(PrintNoPrinter, FailureReason(PrintNoPrinter, s_, port_.Reason()), result);
      }
      if (shared_) shared_->open = true;
    }
    summary_.Where = port_.Where();
    job_open_ = true;
    if (download) DownloadFont(font_, ch_, s_, events_);
    extras_.Begin(PitchWidthOf(s_), download, LandscapeOf(s_));

    events_.Printing();
    SendJobStart(ch_, s_);

    const LayoutSettings& layout = s_.layout;
    lines_ = LinesOf(s_);
    if (lines_.laid) laid_text_.emplace(input_, layout, lines_.width);
    if (layout.header) header_name_ = HeaderName(s_.metadata.title, glyphs_);
    maker_ = LineMaker::For(layout, lines_.cut_past, s_.left_offset, glyphs_ != nullptr);

    page_ = s_.first_page;
    line_ = lines_.first_line;
    return true;
  }

  // The header of a page, where its top margin and left offset have been
  // sent: the header line and a blank line, each with its line end.
  void Header() {
    if (!s_.layout.header) return;
    const std::string line = PageHeaderLine(text_.file(), header_name_, page_, lines_.width);
    extras_.NeedIn(line);
    SendViscii(ch_, font_.active, line, maker_.forms);
    LineEnd();
    AddOffset(s_.left_offset);
    LineEnd();
    AddOffset(s_.left_offset);
  }

  // The top margin and left offset of the first page that is printed
  // (pages skipped before it have sent nothing).
  void BeginFirstPage() {
    if (shared_ && shared_->blank_back) {
      ch_.SendByte(0x0C);
      shared_->blank_back = false;
    }
    sheet_open_ = true;
    SkipTopMargin();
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
      const unsigned char* const end = NextLineEnd(block_ + at_, block_ + got_, s_.layout.form_feeds);
      if (!end) {
        at_ = got_;
        continue;
      }
      at_ = static_cast<std::size_t>(end - block_) + 1;
      if (*end == kLayoutFf || ++line_ > s_.bottom_margin) {
        ++page_;
        line_ = lines_.first_line;
      }
    }
    return page_ <= s_.ending_page;
  }

  // Whether any text follows the line the job has come to.
  bool TextLeft() {
    if (!ahead_) return at_ < got_ || ReadBlock();  // at_: after the line at the page end
    return sending_line_ + 1 < sending_->lines.size() || sending_->tail || ahead_->More();
  }

  // The next block of the text (laid out when the job lays it out); false
  // at its end. may_be_empty: a block of the laid-out text may be empty
  // where the layout dropped all it read (for the body, which asks whether
  // to stop between blocks); else blocks are read until one holds text.
  bool ReadBlock(bool may_be_empty = false) {
    made_before_ += got_;
    at_ = 0;
    if (!lines_.laid) {
      got_ = input_.Read(block_, kBlock);
      return got_ != 0;
    }
    do {
      got_ = laid_text_->Read(block_, kBlock);
    } while (got_ == 0 && !may_be_empty && !laid_text_->Ended());
    return got_ != 0 || !laid_text_->Ended();
  }

  // The pages, until the end of the text or a page end that stops the job:
  // the text a block at a time, each made into lines by the loop that makes
  // the parts read ahead (LineMaker::Make) and sent with the page ends
  // among them.
  void Body() {
    if (!lines_.laid && s_.pages.Everything() && workers_ > 0 && !input_.Ended()) {
      BodyAhead(true);
      return;
    }
    int font = font_.active, column = 0;
    FormBegun form;  // a character that the block before ended inside
    bool between = false;  // a block was sent whole, and more text follows it
    for (;;) {
      if (at_ == got_ && !ReadBlock(true)) break;
      if (between && StopBetweenParts(font, column)) {
        font = font_.active;
        column = 0;
        break;
      }
      const std::size_t from = at_;
      maker_.Make(block_ + from, got_ - from, font, column, block_lines_, form);
      form = FormBegun();
      const Sent sent = SendLines(block_lines_, from);
      between = sent == Sent::kAll;
      if (between) {
        at_ = got_;
        font = block_lines_.font;
        column = block_lines_.column;
        form = block_lines_.form;
        font_.active = font;  // where a job that runs out of memory ends its page
        continue;
      }
      // Past a page end: the job stopped there, or pages were read past
      // after it and the text goes on from at_ on a page begun.
      font = font_.active;
      column = 0;
      if (sent == Sent::kStopped) break;
    }
    EndBody(font, column, lines_.laid ? laid_text_->wrapped() : 0, lines_.laid ? laid_text_->cut() : 0);
  }

  // The end of the pages: the last line, without a line end, and the
  // counts of the layout.
  void EndBody(int font, int column, long wrapped, long cut) {
    font_.active = font;
    if (column > lines_.cut_past) Cut();
    if (lines_.laid) {
      summary_.CutLines += static_cast<int>(cut);
      summary_.WrappedLines = static_cast<int>(wrapped);
    }
  }

  // Asked between two parts of the text: a stop wanted then is made at the
  // next page end within the next part, else at that part's end, the line
  // (one begun: column) and the page ended there; so a line that never
  // ends stops too.
  bool StopBetweenParts(int font, int column) {
    if (!stop_asked_) {
      stop_asked_ = events_.StopWanted();
      return false;
    }
    font_.active = font;
    if (column > lines_.cut_past) Cut();
    if (column > 0) {
      LineEnd();
      ++line_;
    }
    EjectPage();
    summary_.StoppedAfter = page_;
    stopped_ = true;
    return true;
  }

  // True when the text file holds more than a block.
  bool LongText() const {
    struct stat st;
    return fstat(fileno(text_.file()), &st) == 0 && st.st_size > static_cast<off_t>(kBlock);
  }

  // The body of a long text read ahead (Ahead): parts of lines made on
  // other threads, sent here in order with the page ends between them.
  // begun: the first page has been begun, and the block read holds the
  // text's next bytes (not laid out); else the text is read from its
  // start, and the first page begins with the first part that prints
  // something (a text that prints nothing prints no page).
  void BodyAhead(bool begun);

  // What became of lines sent: all went, a page end stopped the job, or
  // pages were read past after a page end (the block's text goes on at at_).
  enum class Sent { kAll, kStopped, kSkipped };

  // Lines made, sent with the page ends among them. from: where they begin
  // in the block read, when they are made of it (at_ is then kept at the
  // text after the line at a page end, for the pages read past there).
  // The glyphs beyond VISCII that a run of lines prints are downloaded
  // before it is sent.
  Sent SendLines(const PrintedLines& r, std::size_t from_block = kNotBlock);

  static constexpr std::size_t kNotBlock = static_cast<std::size_t>(-1);

  void Cut();

  // The page number, the form feed, and whether the job goes on: not when
  // the printer has failed, after the end page, or when told to stop (P on
  // the menu, a signal); then the next page's top margin.
  bool PageEnd();

  // The page number and the form feed; two pages a sheet, a left half's
  // page leaves the sheet in the printer until the job knows whether a
  // page follows it on the right half (RightHalf) or none does
  // (EndLeftHalf).
  void EjectPage();

  // The next page on the right half of the sheet: the left margin at its
  // first column, the head back at the top line of the text area (where a
  // form feed puts it).
  void RightHalf();

  // No page follows a left half's: its sheet goes out with the right half
  // blank.
  void EndLeftHalf();

  // The last page (unless the job was stopped), the text file closed and
  // the port: a read error is no end of the file, so the job ends the page
  // it was on and reports it.
  PrintOutcome Finish();

  // The port's job ends with the print job, unless the print job is a part
  // of a shared one whose printer has not failed. False when the port's job
  // failed.
  bool EndPortJob();

  // A job that stopped at its last page with text left has read further
  // than it printed (a block, or parts read ahead): the counts are made
  // again over what it printed (PrintedRecount).
  void CountWhatWasPrinted();

  const JobSettings& s_;
  JobMetadata asked_;  // what the port's job is opened with: the job's metadata and its paper
  JobEvents& events_;
  JobSummary& summary_;
  // The text layout of the job (see Setup).
  JobLines lines_;
  std::optional<LaidOutText> laid_text_;
  std::string header_name_;  // VISCII
  Int page_ = 0;  // the page being read, in the document's numbering
  Int line_ = 0;  // the line the print head stands on
  bool stopped_ = false;
  bool sheet_open_ = false;  // a page begun and not yet ejected
  // Two pages a sheet: a left half's page has ended and its sheet waits;
  // the page being printed is on the right half.
  bool half_ended_ = false;
  bool right_half_ = false;
  // The job's text as it makes lines of it (laid out, when it is): the
  // bytes of the blocks or parts before the one being sent, and the bytes
  // up to the end of the line at the last page end.
  std::uint64_t made_before_ = 0, printed_to_ = 0;
  PrintedRecount recount_;  // of the part read ahead that the job stopped in at its last page
  bool read_ahead_ = false;  // the body was read ahead (BodyAhead)
  bool stop_asked_ = false;  // a stop was wanted between two parts (StopBetweenParts)
  std::size_t got_ = 0, at_ = 0;  // the block read, and the next byte of it
  LineMaker maker_;  // the job's line ends, and its lines made ahead
  // Reading ahead (BodyAhead): the lines being sent, and the one at the
  // page end.
  Ahead* ahead_ = nullptr;
  const PrintedLines* sending_ = nullptr;
  PrintedLines block_lines_;  // the lines of the block read (Body)
  std::size_t sending_line_ = 0;
  // The collaborators.
  SoftFont& font_;
  PrinterChannel& ch_;
  PrinterPort& port_;
  TextSource& text_;
  TextReader& input_;
  const int workers_;  // threads that read a long text ahead (0: none)
  SharedPort* const shared_;  // the port's job this one is a part of, or nullptr
  const glyph::GlyphSource* glyphs_;  // nullptr: no character beyond VISCII
  ExtraFonts extras_;  // what the printer holds of the extra fonts this job
  bool job_open_ = false;  // between the port's open and its close
  unsigned char block_[kBlock + 1];
};

}  // namespace job_run
}  // namespace kopran
