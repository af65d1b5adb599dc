// The later steps of a print job (JobRun, output/job_run.h): the body read
// ahead, the runs of lines sent with their page ends, the page's and the
// sheet's ends (two pages a sheet among them), and the finish.
#include "output/job_run.h"

namespace kopran {
namespace job_run {

void JobRun::BodyAhead(bool begun) {
  if (begun) input_.BeginParts(block_ + at_, got_ - at_);
  else input_.BeginParts(nullptr, 0);
  made_before_ += at_;
  at_ = got_ = 0;
  read_ahead_ = true;
  // What decoding came to before the first part (no thread reads yet).
  TextCounts before = input_.counts();
  bool parts_utf8 = true;  // every part taken so far was UTF-8 decoded on its own
  Ahead ahead(
      input_, kPart, workers_, [] { return std::make_unique<PrintPart>(); },
      [this](AheadPart& p) { PreparePart(maker_, lines_.laid ? &s_.layout : nullptr, lines_.width, static_cast<PrintPart&>(p)); });
  ahead_ = &ahead;
  int font = font_.active, column = 0;
  FormBegun form;  // a character that the part before ended inside
  long wrapped = 0, cut = 0;  // what the layout came to
  std::optional<LineLayout> layout;  // the layout inside a line that goes on in the next part
  bool between = false;  // a part was sent whole
  while (AheadPart* next = ahead.Next()) {
    if (between && StopBetweenParts(font, column)) {
      font = font_.active;
      column = 0;
      break;
    }
    PrintPart& part = static_cast<PrintPart&>(*next);
    // The layout at the part's start, when the part is made here, inside
    // a line: what a stop in this part counts its printed lines from.
    std::optional<LineLayout> start;
    if (!part.made && lines_.laid) start = *layout;
    FinishPart(maker_, lines_.laid ? &layout : nullptr, font, column, part, form);
    form = part.lines.form;
    wrapped += part.wrapped;
    cut += part.cut;
    parts_utf8 = parts_utf8 && !part.text.utf8.empty();
    if (!begun) {
      if (part.lines.size == 0 && part.lines.lines.empty()) continue;
      BeginFirstPage();
      begun = true;
    }
    if (SendLines(part.lines) != Sent::kAll) {
      if (summary_.StoppedAtLastPage)
        recount_.StoppedInPart(part.text, part.lines.lines[sending_line_].in_end, lines_.laid ? &s_.layout : nullptr,
                               lines_.width, start ? &*start : nullptr, wrapped - part.wrapped, cut - part.cut,
                               parts_utf8 ? &before : nullptr, glyphs_);
      font = font_.active;
      column = 0;
      break;
    }
    between = true;
    made_before_ += lines_.laid ? part.laid_size : part.text.text.size();
    AddCounts(before, part.counts);
    font = part.lines.font;
    column = part.lines.column;
    font_.active = font;
  }
  ahead.Stop();
  if (ahead.OutOfMemory()) text_.RanOutOfMemory();
  ahead_ = nullptr;
  if (!begun) stopped_ = true;  // no page begun, none to end
  EndBody(font, column, wrapped, cut);
}

JobRun::Sent JobRun::SendLines(const PrintedLines& r, std::size_t from_block) {
  sending_ = &r;
  const std::uint64_t text_at = made_before_ + (from_block != kNotBlock ? from_block : 0);
  std::size_t from = 0, extra = 0;
  for (std::size_t k = 0; k < r.lines.size(); ++k) {
    const PrintedLines::Line& line = r.lines[k];
    if (line.cut) Cut();
    if (!line.form_feed && line_ + 1 <= s_.bottom_margin) {
      ++line_;
      continue;
    }
    // A form feed that makes pages ends the page where the head stands.
    extra = NeedExtras(extras_, r, k + 1, extra);
    ch_.PutBlock(r.out.data() + from, line.end - from);
    font_.active = line.shift;
    if (!line.form_feed) {
      LineEnd();
      ++line_;
    }
    sending_line_ = k;
    if (from_block != kNotBlock) at_ = from_block + line.in_end;
    printed_to_ = text_at + line.in_end;
    const Int page = page_;
    if (!PageEnd()) return Sent::kStopped;
    AddOffset(s_.left_offset);
    Header();
    if (page_ != page + 1) return Sent::kSkipped;
    from = line.end + (line.form_feed ? 0 : maker_.line_end[line.shift].size());
  }
  NeedExtras(extras_, r, r.lines.size() + 1, extra);
  ch_.PutBlock(r.out.data() + from, r.size - from);
  return Sent::kAll;
}

void JobRun::Cut() {
  ++summary_.CutLines;
  events_.LineCut(line_);
}

bool JobRun::PageEnd() {
  EjectPage();
  if (PrinterBroken()) return false;
  if (++page_ > s_.ending_page) {
    // The last page the program numbers, with text left after it.
    summary_.StoppedAtLastPage = s_.ending_page >= kLastPage && TextLeft();
    stopped_ = true;
    return false;
  }
  if (stop_asked_ || events_.StopWanted()) {
    summary_.StoppedAfter = page_ - 1;
    stopped_ = true;
    return false;
  }
  line_ = lines_.first_line;
  // Pages that the selection leaves out are read past; when the pages
  // chosen or the text end there, so does the job, with no sheet begun.
  if (!s_.pages.Prints(page_ - s_.first_page + 1) &&
      (!SkipToStartPage() || (at_ == got_ && !ReadBlock()))) {
    stopped_ = true;
    return false;
  }
  sheet_open_ = true;
  if (half_ended_) {
    RightHalf();
  } else {
    extras_.PageStart();
  }
  SkipTopMargin();
  return true;
}

void JobRun::EjectPage() {
  if (s_.paging == 1) PrintPageNumber(page_, line_);
  if (s_.layout.two_up && !right_half_) {
    half_ended_ = true;
  } else {
    if (right_half_) {
      BackToPrimary(ch_, font_.active);
      ch_.FastPrint("\033&a0L\r", 7);
    }  // the next sheet's lines begin at the left
    right_half_ = false;
    ch_.SendByte(0x0C);
  }
  sheet_open_ = false;
  ++summary_.Pages;
  events_.PageDone(page_);
}

void JobRun::RightHalf() {
  BackToPrimary(ch_, font_.active);  // the columns are the job's own font's
  char command[32];
  const int n = std::snprintf(command, sizeof command, "\033&a%dL\r\033&a0R", ColumnsAcrossPage(s_));
  ch_.FastPrint(command, n);
  half_ended_ = false;
  right_half_ = true;
}

void JobRun::EndLeftHalf() {
  if (!half_ended_) return;
  half_ended_ = false;
  ch_.SendByte(0x0C);
}

PrintOutcome JobRun::Finish() {
  const bool unreadable = text_.Unreadable();
  if (summary_.StoppedAtLastPage && !unreadable) CountWhatWasPrinted();
  if (!stopped_ && !PrinterBroken()) EjectPage();
  if (!PrinterBroken()) EndLeftHalf();
  EndJobClosed();
  ch_.Flush();
  job_open_ = false;
  if (!EndPortJob()) {
    // The printer's state is unknown: the next job downloads again.
    font_.downloaded = false;
    events_.Failed(PrintNoPrinter, FailureReason(PrintNoPrinter, s_, port_.Reason()));
    return PrintNoPrinter;
  }
  if (unreadable) {
    events_.Failed(PrintNoRead, FailureReason(PrintNoRead, s_, text_.Why()));
    return PrintNoRead;
  }
  return PrintDone;
}

bool JobRun::EndPortJob() {
  // A job its user stopped is canceled at a printer that can cancel it.
  if (summary_.StoppedAfter > 0) port_.CancelAtPrinter();
  if (shared_ && shared_->open && !shared_->last && !port_.Failed()) return true;
  if (shared_) shared_->open = false;
  const bool closed = port_.Close();
  summary_.PrinterSaid = port_.PrinterSaid();
  return closed;
}

void JobRun::CountWhatWasPrinted() {
  PrintedCounts counts;
  bool replaced = false;
  const StopPlace at{text_.file(), s_.encoding, lines_.laid ? &s_.layout : nullptr, lines_.width, read_ahead_,
                     laid_text_ ? &*laid_text_ : nullptr, made_before_, printed_to_, glyphs_};
  if (!recount_.Count(input_.counts(), at, counts, replaced)) return;
  if (replaced) text_.CountedPrinted(counts.decoding);
  if (lines_.laid) {
    summary_.WrappedLines = static_cast<int>(counts.wrapped);
    summary_.CutLines = static_cast<int>(counts.cut);
  }
}

}  // namespace job_run
}  // namespace kopran
