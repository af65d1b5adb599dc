// The left-edge offset and the page-number position: one column at a time
// with the left and right arrows, the distance from the paper's left edge
// shown live in centimetres and inches.
#include "console/prompt.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace kopran {

namespace {

constexpr Int kMaxOffset = 95;
constexpr int kLeftArrow = 75;
constexpr int kRightArrow = 77;

void ShowArrowHelp(const char* label) {
  ConGoto(1, 25);
  ConClearEol();
  OutWrite(" Use L/R arrow keys to change.  <Enter> to accept new value. ");
  ConGoto(1, 24);
  ConClearEol();
  OutWrite(label);
}

// Acts on one key for *Column: the arrows move it between 0 and Largest (a
// value above Largest only comes down), Esc puts Old back. Returns 0 when the
// key ends the entry (Enter or Esc), 1 otherwise.
int ColumnKey(Int* Column, Int Largest, Int Old) {
  const char Ch = static_cast<char>(KeyRead());
  if (Ch == 0) {
    const int Scan = KeyRead();
    if (Scan == kLeftArrow) {
      if (*Column > 0) --*Column;
    } else if (Scan == kRightArrow) {
      if (*Column < Largest) ++*Column;
    } else {
      Beep();
    }
  } else if (Ch == 13) {
    return 0;
  } else if (Ch == 27) {
    *Column = Old;
    return 0;
  } else {
    Beep();
  }
  return 1;
}

void ShowLeftOffset() {
  const float EnglishOffset = ColumnInches(LeftOffset);
  const float MetricOffset = InchesToCm(EnglishOffset);
  ConGoto(30, 24);
  OutPrintf("%1.1f cm (%1.1f\")    ", MetricOffset, EnglishOffset);
}

void ShowPageNumColumn() {
  const float EnglishOffset = ColumnInches(static_cast<Int>(LeftOffset + PageNumColumn));
  const float MetricOffset = InchesToCm(EnglishOffset);
  ConGoto(34, 24);
  OutPrintf("%1.1f cm (%1.1f\")  from left edge   ", MetricOffset, EnglishOffset);
}

}  // namespace

void SetLeftOffset() {
  MakeCurrentLine(1);
  ShowArrowHelp(" Current left-edge offset is  ");
  ConSetCursor(CursorNormal);
  const Int OldOffset = LeftOffset;
  do {
    ShowLeftOffset();
  } while (ColumnKey(&LeftOffset, kMaxOffset, OldOffset));
  ConSetCursor(CursorHidden);
  // The page number stands behind the left offset.
  PrintPageNumOffset();
}

void SetPageNumColumn() {
  MakeCurrentLine(9);
  const Int MaxColumn = MaxPageNumColumn();
  const Int OldColumn = PageNumColumn;
  ShowArrowHelp(" Current page-number position is  ");
  ConSetCursor(CursorNormal);
  do {
    ShowPageNumColumn();
  } while (ColumnKey(&PageNumColumn, MaxColumn, OldColumn));
  ConSetCursor(CursorHidden);
}

}  // namespace kopran
