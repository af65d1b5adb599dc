#include "settings_ui/lines.h"

#include <cstring>

#include "console/prompt.h"
#include "shell/menu_lines.h"

namespace kopran {

namespace {

void StartLine(Int menu_line) { ConGoto(kMenuColumn, MenuRow(menu_line)); }

void EndLine() {
  NormalBackground();
  ConClearEol();
}

int PitchValue() { return Pitch.Value[Pitch.Index]; }

}  // namespace

double VmiValue(Int row) { return VmiOf(row); }
double CurrentVmi() { return VmiOf(LineSpacing.Index); }
double CurrentTextLength() { return PaperSize.TextLengthVMI[PaperSize.Index]; }
float InchesPerLine() { return static_cast<float>(CurrentVmi() / 48.0); }
float TextAreaLines() { return TextAreaLines(MenuLayout()); }
Int WholeTextAreaLines() { return WholeTextAreaLines(MenuLayout()); }
Int LastNumberedLine() { return LastNumberedLine(MenuLayout()); }
Int SheetLines() { return SheetLines(MenuLayout()); }

float ColumnInches(Int column) {
  return static_cast<float>(static_cast<double>(column) * PitchValue() / 1200.0 + 0.1969);
}

float InchesToCm(float inches) { return static_cast<float>(inches * 2.54); }

float TopMarginInches() {
  const Int lines = static_cast<Int>(TopMargin - 1);
  return static_cast<float>(lines * static_cast<double>(InchesPerLine()) + 0.5);
}

float BottomMarginInches() {
  return static_cast<float>((static_cast<double>(TextAreaLines()) - BottomMargin) *
                                static_cast<double>(InchesPerLine()) +
                            0.5);
}

Int MaxPageNumColumn() { return MaxPageNumColumn(MenuLayout()); }

// The label, then the name in the label's colours within the rest of the
// row less reserve columns, cut to end in "…" when it is longer; the row is
// cleared first, so that a name that fills it leaves the next row alone.
static void PrintNameLine(Int menu_line, const char* label, const char* name, int reserve) {
  StartLine(menu_line);
  ConWrite(label);
  text_info info;
  ConTextInfo(&info);
  const int room = kScreenCols - ConCol() + 1 - reserve;
  NormalBackground();
  ConClearEol();
  ConSetAttr(info.attribute);
  const int length = static_cast<int>(std::strlen(name));
  const int shown = length <= room ? length : room - 1;
  for (int i = 0; i < shown; ++i) ConPutc(static_cast<unsigned char>(name[i]));
  if (shown < length && room > 0) ConPutEllipsis();
  NormalBackground();
}

void PrintFileName(int reserve) {
  PrintNameLine(kFileNameLine, "N)  File name            = ", FileName, reserve);
}

void PrintFontName(int reserve) {
  PrintNameLine(kFontLine, "F)  Font name            = ", FontName, reserve);
}

void PrintPitch() {
  StartLine(kPitchLine);
  ConPrintf("I)  Pitch                = %s", Pitch.DefString[Pitch.Index]);
  EndLine();
}

void PrintLeftOffset() {
  const float inches = ColumnInches(LeftOffset);
  const float cm =
      static_cast<float>(static_cast<double>(LeftOffset) * PitchValue() * 2.54 / 1200.0 + 0.5);
  StartLine(kLeftOffsetLine);
  ConPrintf("1)  Left edge offset     = %1.1f cm (%1.1f\")", cm, inches);
  EndLine();
}

void PrintLineSpacing() {
  StartLine(kSpacingLine);
  ConPrintf("2)  Line spacing         = %s", LineSpacing.Value[LineSpacing.Index]);
  EndLine();
}

void PrintStartingPage() {
  StartLine(kStartPageLine);
  ConWrite("3)  Start at page        = ");
  if (StartingPage == 1)
    ConWrite("first");
  else
    ConPrintf("%d", StartingPage);
  EndLine();
}

void PrintEndingPage() {
  StartLine(kEndPageLine);
  ConWrite("4)  End after page       = ");
  if (EndingPage == 9999)
    ConWrite("last");
  else
    ConPrintf("%d", EndingPage);
  EndLine();
}

void PrintStartPageNum() {
  StartLine(kFirstPageNumLine);
  ConPrintf("5)  First page number    = %d", FirstPage);
  EndLine();
}

void PrintTopMargin() {
  const float inches = TopMarginInches();
  StartLine(kTopMarginLine);
  ConPrintf("6)  Top margin           = %1.1f cm (%1.1f\") (Top line = %d)", InchesToCm(inches),
            inches, TopMargin);
  EndLine();
}

void PrintBottomMargin() {
  const float inches = BottomMarginInches();
  StartLine(kBottomMarginLine);
  ConPrintf("7)  Bottom margin        = %1.1f cm (%1.1f\") (Bottom line = %d)",
            InchesToCm(inches), inches, BottomMargin);
  EndLine();
}

void PrintPageNumCondition() {
  StartLine(kPagingLine);
  ConWrite("8)  Print page numbers   = ");
  ConWrite(Paging == 1 ? "yes" : "no");
  EndLine();
}

void PrintPageNumOffset() {
  const float inches = ColumnInches(static_cast<Int>(LeftOffset + PageNumColumn));
  StartLine(kPageNumColumnLine);
  ConPrintf("9)  Page-number position = %1.1f cm (%1.1f\") from left edge", InchesToCm(inches),
            inches);
  EndLine();
}

void PrintPaperSize() {
  StartLine(kPaperLine);
  ConPrintf("0)  Paper size           = %s", PaperSize.DefString[PaperSize.Index]);
  EndLine();
}

}  // namespace kopran
