// The left-edge offset and the page-number position: one column at a time
// with the left and right arrows, the distance from the paper's left edge
// shown live in centimetres and inches.
#include "console/prompt.h"
#include "settings_ui/arrow_key.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "terminal/scancodes.h"

namespace kopran {

namespace {

constexpr Int kMaxOffset = 95;

void ShowArrowHelp(const char* label) {
  ConGoto(1, 25);
  ConClearEol();
  OutWrite(" Use L/R arrow keys to change.  <Enter> to accept new value. ");
  ConGoto(1, 24);
  ConClearEol();
  OutWrite(label);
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
  MakeCurrentLine(kLeftOffsetLine);
  ShowArrowHelp(" Current left-edge offset is  ");
  ConSetCursor(CursorNormal);
  const Int OldOffset = LeftOffset;
  do {
    ShowLeftOffset();
  } while (ArrowKey(&LeftOffset, 0, kMaxOffset, OldOffset, kScanLeft, kScanRight));
  ConSetCursor(CursorHidden);
  // The page number stands behind the left offset.
  PrintPageNumOffset();
}

void SetPageNumColumn() {
  MakeCurrentLine(kPageNumColumnLine);
  const Int MaxColumn = MaxPageNumColumn();
  const Int OldColumn = PageNumColumn;
  ShowArrowHelp(" Current page-number position is  ");
  ConSetCursor(CursorNormal);
  do {
    ShowPageNumColumn();
  } while (ArrowKey(&PageNumColumn, 0, MaxColumn, OldColumn, kScanLeft, kScanRight));
  ConSetCursor(CursorHidden);
}

}  // namespace kopran
