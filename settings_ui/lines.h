// The setting lines of the menu and the layout units behind them.
//
// Columns are character cells of the current pitch (w / 1200 inch); lines
// are VMI / 48 inch high and counted from 1 at the top of the text area,
// which begins half an inch below the sheet's top edge. Reals become whole
// numbers by truncation toward zero; stored quantities are single
// precision, expressions are evaluated in double. The lines' labels are
// their settings' rows (job/setting_rows.h).
#pragma once
#include "job/settings.h"

namespace kopran {

// Renderers: each writes its line at column 15 of its row (menu line + 8)
// in the current colours, then makes the normal colours current and clears
// the rest of the row. The cursor is left just after the value.
// A name longer than its row is shown cut, ending in "…"; reserve keeps
// that many columns free behind it for a message on the same row.
void PrintFileName(const JobSettings& s, int reserve = 0);
void PrintFontName(const JobSettings& s, int reserve = 0);
void PrintPitch(const JobSettings& s);
void PrintLeftOffset(const JobSettings& s);
void PrintLineSpacing(const JobSettings& s);
void PrintStartingPage(const JobSettings& s);
void PrintEndingPage(const JobSettings& s);
void PrintStartPageNum(const JobSettings& s);
void PrintTopMargin(const JobSettings& s);
void PrintBottomMargin(const JobSettings& s);
void PrintPageNumCondition(const JobSettings& s);
void PrintPageNumOffset(const JobSettings& s);
void PrintPaperSize(const JobSettings& s);

// The distances the renderers and the editors show.
float InchesPerLine(const JobSettings& s);                // FloatLS = v / 48
float ColumnInches(const JobSettings& s, Int column);     // column * w / 1200 + 0.1969
float InchesToCm(float inches);                           // inches * 2.54
float TopMarginInches(const JobSettings& s);              // (top - 1) * FloatLS + 0.5
float BottomMarginInches(const JobSettings& s);           // (MaxLines - bottom) * FloatLS + 0.5

}  // namespace kopran
