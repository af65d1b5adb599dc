// The setting lines of the menu and the layout units behind them.
//
// Columns are character cells of the current pitch (w = Pitch.Value / 1200
// inch); lines are VMI / 48 inch high and counted from 1 at the top of the
// text area, which begins half an inch below the sheet's top edge. Reals
// become whole numbers by truncation toward zero; stored quantities are
// single precision, expressions are evaluated in double.
#pragma once
#include "shell/settings.h"

namespace kopran {

// Renderers: each writes its line at column 15 of its row (menu line + 8)
// in the current colours, then makes the normal colours current and clears
// the rest of the row. The cursor is left just after the value.
// A name longer than its row is shown cut, ending in "…"; reserve keeps
// that many columns free behind it for a message on the same row.
void PrintFileName(int reserve = 0);
void PrintFontName(int reserve = 0);
void PrintPitch();
void PrintLeftOffset();
void PrintLineSpacing();
void PrintStartingPage();
void PrintEndingPage();
void PrintStartPageNum();
void PrintTopMargin();
void PrintBottomMargin();
void PrintPageNumCondition();
void PrintPageNumOffset();
void PrintPaperSize();

// Layout conversions shared by the renderers, the editors and the print job.
double VmiValue(Int row);        // the number written in LineSpacing.VMI[row]
double CurrentVmi();             // v of the current line spacing
double CurrentTextLength();      // T of the current paper, 1/48 inch
float InchesPerLine();           // FloatLS = v / 48
float TextAreaLines();           // MaxLines = T / v
Int WholeTextAreaLines();        // trunc(T / v)
Int LastNumberedLine();          // trunc(T / v - B): last bottom line with page numbers on
Int SheetLines();                // trunc((T + 48) / v): page length sent to the printer
float ColumnInches(Int column);  // column * w / 1200 + 0.1969
float InchesToCm(float inches);  // inches * 2.54
float TopMarginInches();         // (TopMargin - 1) * FloatLS + 0.5
float BottomMarginInches();      // (MaxLines - BottomMargin) * FloatLS + 0.5
Int MaxPageNumColumn();          // MaxColumn = trunc(8519.999999985099 / w)

}  // namespace kopran
