#include "settings_ui/arrow_key.h"

#include "console/prompt.h"
#include "terminal/scancodes.h"

namespace kopran {

int ArrowKey(Int* Value, Int Smallest, Int Largest, Int Old, int Less, int More) {
  const char Ch = static_cast<char>(KeyRead());
  if (Ch == 0) {
    const int Scan = KeyRead();
    if (Scan == Less) {
      if (*Value > Smallest) --*Value;
    } else if (Scan == More) {
      if (*Value < Largest) ++*Value;
    } else {
      Beep();
    }
  } else if (Ch == 13) {
    return 0;
  } else if (Ch == 27) {
    *Value = Old;
    return 0;
  } else {
    Beep();
  }
  return 1;
}

char BoxMoveKey(char Ch) {
  if (Ch == '+' || Ch == 9) return '+';
  if (Ch == '-') return '-';
  if (Ch != 0) return 0;
  const int Scan = KeyRead();
  if (Scan == kScanRight) return '+';
  if (Scan == kScanLeft || Scan == kScanShiftTab) return '-';
  Beep();
  return ' ';
}

}  // namespace kopran

namespace kopran {

namespace {

void DrawChoice(const SettingRow& row, int i) {
  const SettingChoice& c = row.choices[i];
  ConGoto(c.column, c.row);
  if (c.caption)
    ConWrite(c.caption);
  else
    ConPrintf("%c) %s", c.hot_key, c.menu);
}

}  // namespace

void DrawChoiceBox(const SettingRow& row, const JobSettings& s) {
  NormalBackground();
  for (int i = 0; i < row.choice_count; ++i) DrawChoice(row, i);
  ReverseBackground();
  DrawChoice(row, row.get(s));
  NormalBackground();
}

void MoveChoiceBox(const SettingRow& row, JobSettings& s, char Dir) {
  int choice = row.get(s);
  DrawChoice(row, choice);
  if (Dir == '+') {
    if (++choice >= row.choice_count) choice = 0;
  } else {
    if (--choice < 0) choice = row.choice_count - 1;
  }
  row.set(s, choice);
  ReverseBackground();
  DrawChoice(row, choice);
  NormalBackground();
}

}  // namespace kopran
