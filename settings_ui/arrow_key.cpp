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
