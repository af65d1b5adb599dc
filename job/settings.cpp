#include "job/settings.h"

#include <charconv>
#include <cstring>

#include "text/hostname.h"

namespace kopran {

double VmiOf(int spacing) {
  // The VMI texts are decimal numbers whatever the locale says.
  const char* text = kSpacings[spacing >= 0 && spacing < kSpacingCount ? spacing : 0].vmi;
  double v = 0;
  std::from_chars(text, text + std::strlen(text), v);
  return v;
}

namespace {
double TextLength(const JobSettings& s) { return PaperOf(s).text_length; }
double Vmi(const JobSettings& s) { return VmiOf(s.spacing); }
}  // namespace

float TextAreaLines(const JobSettings& s) { return static_cast<float>(TextLength(s) / Vmi(s)); }
Int WholeTextAreaLines(const JobSettings& s) { return static_cast<Int>(TextLength(s) / Vmi(s)); }

Int LastNumberedLine(const JobSettings& s) {
  return static_cast<Int>(TextLength(s) / Vmi(s) - SpacingOf(s).bot_margin);
}

Int SheetLines(const JobSettings& s) { return static_cast<Int>((TextLength(s) + 48.0) / Vmi(s)); }

Int MaxPageNumColumn(const JobSettings& s) {
  // Just under 8520 (1/1200 inch) over the width of a column.
  return static_cast<Int>((8520.0 - 0x1p-26) / PitchWidthOf(s));
}

Int MaxLeftOffset(const JobSettings& s) {
  // 95 columns at 10 and 12 characters an inch, as the menu has always
  // allowed; at a finer pitch the same distance as 95 columns of Elite.
  constexpr Int kColumns = 95;
  constexpr int kElite = 100;
  const int w = PitchWidthOf(s);
  return w >= kElite ? kColumns : static_cast<Int>(kColumns * kElite / w);
}

int ColumnsAcrossPage(const JobSettings& s) {
  // The width of the printer's logical page is in 1/1200 inch.
  // Two pages a sheet: each has half of it.
  return PaperOf(s).logical_width / (s.layout.two_up ? 2 : 1) / PitchWidthOf(s);
}

Int RescaleColumns(Int column, int w_old, int w_new) {
  return static_cast<Int>(static_cast<double>(column) * w_old / w_new + 0.5);
}

void RescaleToPitch(JobSettings& s, int old_pitch) {
  // Both positions keep their distance on the paper.
  JobSettings old = s;
  old.pitch = old_pitch;
  const int OldWidth = PitchWidthOf(old);
  const int NewWidth = PitchWidthOf(s);
  s.left_offset = RescaleColumns(s.left_offset, OldWidth, NewWidth);
  s.page_num_column = RescaleColumns(s.page_num_column, OldWidth, NewWidth);
}

void RescaleToLineSpacing(JobSettings& s, int old_spacing) {
  const double VOld = VmiOf(old_spacing);
  const double VNew = VmiOf(s.spacing);
  const double T = TextLength(s);
  const float OldMaxLines = static_cast<float>(T / VOld);
  const float NewMaxLines = static_cast<float>(T / VNew);
  const Int TopLines = static_cast<Int>(s.top_margin - 1);
  s.top_margin = static_cast<Int>(VOld * TopLines / VNew + 1.46);
  s.bottom_margin = static_cast<Int>(
      NewMaxLines - (static_cast<double>(OldMaxLines) - s.bottom_margin) * VOld / VNew + 0.51);
  if (s.paging != 0) {
    // With page numbers, a bottom line near the end of the text area goes
    // to the last line that leaves room for the number.
    const Int B = SpacingOf(s).bot_margin;
    if (static_cast<Int>(NewMaxLines - 2.0 * B) <= s.bottom_margin)
      s.bottom_margin = static_cast<Int>(NewMaxLines - static_cast<double>(B));
  }
}

void RescaleToPaperSize(JobSettings& s, int old_paper) {
  JobSettings old = s;
  old.paper = old_paper;
  const Int OldMaxLines = WholeTextAreaLines(old);
  const Int NewMaxLines = WholeTextAreaLines(s);
  s.bottom_margin = static_cast<Int>(s.bottom_margin + NewMaxLines - OldMaxLines);
}

void RescaleToOrientation(JobSettings& s, const LayoutSettings& old) {
  JobSettings before = s;
  before.layout = old;
  if (s.layout.two_up && !old.two_up && s.pitch == JobSettings().pitch && s.pitch != kTwoUpPitch) {
    s.pitch = kTwoUpPitch;
    RescaleToPitch(s, before.pitch);
  }
  if (LandscapeOf(before) == LandscapeOf(s)) return;
  const Int Lines = WholeTextAreaLines(s);
  const Int Last = s.paging != 0 ? LastNumberedLine(s) : Lines;
  s.bottom_margin = static_cast<Int>(s.bottom_margin + Lines - WholeTextAreaLines(before));
  if (s.bottom_margin > Last) s.bottom_margin = Last;
  if (s.bottom_margin < 1) s.bottom_margin = 1;
  if (s.top_margin > s.bottom_margin) s.top_margin = s.bottom_margin;
}

bool TurnPagingOn(JobSettings& s) {
  s.paging = 1;
  // The last text line that leaves room for the page number below it.
  const Int LastLine = LastNumberedLine(s);
  if (s.bottom_margin <= LastLine) return false;
  s.bottom_margin = LastLine;
  return true;
}

bool HasPagesToPrint(const JobSettings& s) {
  return s.starting_page <= s.ending_page || s.starting_page <= s.first_page;
}

std::string FailureReason(PrintOutcome outcome, const JobSettings& settings,
                          const std::string& detail) {
  const std::string with = detail.empty() ? "" : ": " + detail;
  switch (outcome) {
    case PrintDone: return {};
    case PrintNoText: return "can't open " + settings.metadata.title + with;
    case PrintNoRead: return "can't read " + settings.metadata.title + with;
    case PrintNotText: return settings.metadata.title + " is not text";
    case PrintNoFont: return "can't find font file " + HostName(settings.font_name.c_str()) + ".kpf" + with;
    case PrintBadFont: return "font file " + HostName(settings.font_name.c_str()) + ".kpf is damaged" + with;
    case PrintNoPrinter: return "printer not ready" + with;
    case PrintNoPages:
      return "the first page to print, " + std::to_string(settings.starting_page) + ", is after the last, " +
             std::to_string(settings.ending_page);
  }
  return {};
}

}  // namespace kopran
