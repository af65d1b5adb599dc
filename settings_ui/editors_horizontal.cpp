// The left-edge offset and the page-number position: one column at a time
// with the left and right arrows, the distance from the paper's left edge
// shown live in centimetres and inches.
#include "console/prompt.h"
#include "job/setting_rows.h"
#include "settings_ui/arrow_key.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "terminal/scancodes.h"

namespace kopran {

namespace {

void ShowArrowHelp(const char* label) {
  ConGoto(1, 25);
  ConClearEol();
  OutWrite(" Use L/R arrow keys to change.  <Enter> to accept new value. ");
  ConGoto(1, 24);
  ConClearEol();
  OutWrite(label);
}

void ShowLeftOffset(const JobSettings& s) {
  const float EnglishOffset = ColumnInches(s, s.left_offset);
  const float MetricOffset = InchesToCm(EnglishOffset);
  ConGoto(30, 24);
  OutPrintf("%1.1f cm (%1.1f\")    ", MetricOffset, EnglishOffset);
}

void ShowPageNumColumn(const JobSettings& s) {
  const float EnglishOffset = ColumnInches(s, static_cast<Int>(s.left_offset + s.page_num_column));
  const float MetricOffset = InchesToCm(EnglishOffset);
  ConGoto(34, 24);
  OutPrintf("%1.1f cm (%1.1f\")  from left edge   ", MetricOffset, EnglishOffset);
}

}  // namespace

void SetLeftOffset(JobSettings& s) {
  MakeCurrentLine(kLeftOffsetLine);
  ShowArrowHelp(" Current left-edge offset is  ");
  ConSetCursor(CursorNormal);
  const Int OldOffset = s.left_offset;
  const Int Smallest = static_cast<Int>(kLeftOffsetRow.low), Largest = static_cast<Int>(High(kLeftOffsetRow, s));
  do {
    ShowLeftOffset(s);
  } while (ArrowKey(&s.left_offset, Smallest, Largest, OldOffset, kScanLeft, kScanRight));
  ConSetCursor(CursorHidden);
  // The page number stands behind the left offset.
  PrintPageNumOffset(s);
}

void SetPageNumColumn(JobSettings& s) {
  MakeCurrentLine(kPageNumColumnLine);
  const Int Smallest = static_cast<Int>(kPageNumColumnRow.low);
  const Int MaxColumn = static_cast<Int>(High(kPageNumColumnRow, s));
  const Int OldColumn = s.page_num_column;
  ShowArrowHelp(" Current page-number position is  ");
  ConSetCursor(CursorNormal);
  do {
    ShowPageNumColumn(s);
  } while (ArrowKey(&s.page_num_column, Smallest, MaxColumn, OldColumn, kScanLeft, kScanRight));
  ConSetCursor(CursorHidden);
}

}  // namespace kopran
