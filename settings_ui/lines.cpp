#include "settings_ui/lines.h"

#include <cstring>

#include "console/prompt.h"
#include "job/setting_rows.h"
#include "shell/menu_lines.h"

namespace kopran {

namespace {

void StartLine(Int menu_line, const SettingRow& row) {
  ConGoto(kMenuColumn, MenuRow(menu_line));
  ConWrite(row.label);
}

void EndLine() {
  NormalBackground();
  ConClearEol();
}

// The value of a setting that is a row of its table.
const char* ChoiceText(const SettingRow& row, const JobSettings& s) {
  return row.choices[row.get(s)].menu;
}

}  // namespace

float InchesPerLine(const JobSettings& s) { return static_cast<float>(VmiOf(s.spacing) / 48.0); }

float ColumnInches(const JobSettings& s, Int column) {
  return static_cast<float>(static_cast<double>(column) * PitchWidthOf(s) / 1200.0 + 0.1969);
}

float InchesToCm(float inches) { return static_cast<float>(inches * 2.54); }

float TopMarginInches(const JobSettings& s) {
  const Int lines = static_cast<Int>(s.top_margin - 1);
  return static_cast<float>(lines * static_cast<double>(InchesPerLine(s)) + 0.5);
}

float BottomMarginInches(const JobSettings& s) {
  return static_cast<float>((static_cast<double>(TextAreaLines(s)) - s.bottom_margin) *
                                static_cast<double>(InchesPerLine(s)) +
                            0.5);
}

// The label, then the name in the label's colours within the rest of the
// row less reserve columns, cut to end in "…" when it is longer; the row is
// cleared first, so that a name that fills it leaves the next row alone.
static void PrintNameLine(Int menu_line, const SettingRow& row, const std::string& name, int reserve) {
  StartLine(menu_line, row);
  text_info info;
  ConTextInfo(&info);
  const int room = kScreenCols - ConCol() + 1 - reserve;
  NormalBackground();
  ConClearEol();
  ConSetAttr(info.attribute);
  const int length = static_cast<int>(name.size());
  const int shown = length <= room ? length : room - 1;
  for (int i = 0; i < shown; ++i) ConPutc(static_cast<unsigned char>(name[i]));
  if (shown < length && room > 0) ConPutEllipsis();
  NormalBackground();
}

void PrintFileName(const JobSettings& s, int reserve) {
  PrintNameLine(kFileNameLine, kTextFileRow, s.text_file, reserve);
}

void PrintFontName(const JobSettings& s, int reserve) {
  PrintNameLine(kFontLine, kFontRow, s.font_name, reserve);
}

void PrintPitch(const JobSettings& s) {
  StartLine(kPitchLine, kPitchRow);
  ConWrite(ChoiceText(kPitchRow, s));
  EndLine();
}

void PrintLeftOffset(const JobSettings& s) {
  const float inches = ColumnInches(s, s.left_offset);
  const float cm = static_cast<float>(static_cast<double>(s.left_offset) * PitchWidthOf(s) * 2.54 / 1200.0 + 0.5);
  StartLine(kLeftOffsetLine, kLeftOffsetRow);
  ConPrintf("%1.1f cm (%1.1f\")", cm, inches);
  EndLine();
}

void PrintLineSpacing(const JobSettings& s) {
  StartLine(kSpacingLine, kSpacingRow);
  ConWrite(ChoiceText(kSpacingRow, s));
  EndLine();
}

// The page range's ends at the ends of their range are the text's own.
void PrintStartingPage(const JobSettings& s) {
  StartLine(kStartPageLine, kStartPageRow);
  if (s.starting_page == kStartPageRow.low)
    ConWrite("first");
  else
    ConPrintf("%d", s.starting_page);
  EndLine();
}

void PrintEndingPage(const JobSettings& s) {
  StartLine(kEndPageLine, kEndPageRow);
  if (s.ending_page == kEndPageRow.high)
    ConWrite("last");
  else
    ConPrintf("%d", s.ending_page);
  EndLine();
}

void PrintStartPageNum(const JobSettings& s) {
  StartLine(kFirstPageNumLine, kFirstPageRow);
  ConPrintf("%d", s.first_page);
  EndLine();
}

void PrintTopMargin(const JobSettings& s) {
  const float inches = TopMarginInches(s);
  StartLine(kTopMarginLine, kTopLineRow);
  ConPrintf("%1.1f cm (%1.1f\") (Top line = %d)", InchesToCm(inches), inches, s.top_margin);
  EndLine();
}

void PrintBottomMargin(const JobSettings& s) {
  const float inches = BottomMarginInches(s);
  StartLine(kBottomMarginLine, kBottomLineRow);
  ConPrintf("%1.1f cm (%1.1f\") (Bottom line = %d)", InchesToCm(inches), inches, s.bottom_margin);
  EndLine();
}

// Numbering on is 1; any other value shows as off.
void PrintPageNumCondition(const JobSettings& s) {
  StartLine(kPagingLine, kPagingRow);
  ConWrite(kPagingRow.choices[s.paging == 1 ? 1 : 0].menu);
  EndLine();
}

void PrintPageNumOffset(const JobSettings& s) {
  const float inches = ColumnInches(s, static_cast<Int>(s.left_offset + s.page_num_column));
  StartLine(kPageNumColumnLine, kPageNumColumnRow);
  ConPrintf("%1.1f cm (%1.1f\") from left edge", InchesToCm(inches), inches);
  EndLine();
}

void PrintPaperSize(const JobSettings& s) {
  StartLine(kPaperLine, kPaperRow);
  ConWrite(ChoiceText(kPaperRow, s));
  EndLine();
}

}  // namespace kopran
