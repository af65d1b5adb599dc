#include "settings_ui/lines.h"

#include <cstring>

#include "console/prompt.h"

namespace kopran {

namespace {

void StartLine(int menu_line) { ConGoto(15, menu_line + 8); }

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
static void PrintNameLine(int menu_line, const char* label, const char* name, int reserve) {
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
  PrintNameLine(-2, "N)  File name            = ", FileName, reserve);
}

void PrintFontName(int reserve) {
  PrintNameLine(-1, "F)  Font name            = ", FontName, reserve);
}

void PrintPitch() {
  StartLine(0);
  ConPrintf("I)  Pitch                = %s", Pitch.DefString[Pitch.Index]);
  EndLine();
}

void PrintLeftOffset() {
  const float inches = ColumnInches(LeftOffset);
  const float cm =
      static_cast<float>(static_cast<double>(LeftOffset) * PitchValue() * 2.54 / 1200.0 + 0.5);
  StartLine(1);
  ConPrintf("1)  Left edge offset     = %1.1f cm (%1.1f\")", cm, inches);
  EndLine();
}

void PrintLineSpacing() {
  StartLine(2);
  ConPrintf("2)  Line spacing         = %s", LineSpacing.Value[LineSpacing.Index]);
  EndLine();
}

void PrintStartingPage() {
  StartLine(3);
  ConWrite("3)  Start at page        = ");
  if (StartingPage == 1)
    ConWrite("first");
  else
    ConPrintf("%d", StartingPage);
  EndLine();
}

void PrintEndingPage() {
  StartLine(4);
  ConWrite("4)  End after page       = ");
  if (EndingPage == 9999)
    ConWrite("last");
  else
    ConPrintf("%d", EndingPage);
  EndLine();
}

void PrintStartPageNum() {
  StartLine(5);
  ConPrintf("5)  First page number    = %d", FirstPage);
  EndLine();
}

void PrintTopMargin() {
  const float inches = TopMarginInches();
  StartLine(6);
  ConPrintf("6)  Top margin           = %1.1f cm (%1.1f\") (Top line = %d)", InchesToCm(inches),
            inches, TopMargin);
  EndLine();
}

void PrintBottomMargin() {
  const float inches = BottomMarginInches();
  StartLine(7);
  ConPrintf("7)  Bottom margin        = %1.1f cm (%1.1f\") (Bottom line = %d)",
            InchesToCm(inches), inches, BottomMargin);
  EndLine();
}

void PrintPageNumCondition() {
  StartLine(8);
  ConWrite("8)  Print page numbers   = ");
  ConWrite(Paging == 1 ? "yes" : "no");
  EndLine();
}

void PrintPageNumOffset() {
  const float inches = ColumnInches(static_cast<Int>(LeftOffset + PageNumColumn));
  StartLine(9);
  ConPrintf("9)  Page-number position = %1.1f cm (%1.1f\") from left edge", InchesToCm(inches),
            inches);
  EndLine();
}

void PrintPaperSize() {
  StartLine(10);
  ConPrintf("0)  Paper size           = %s", PaperSize.DefString[PaperSize.Index]);
  EndLine();
}

}  // namespace kopran
