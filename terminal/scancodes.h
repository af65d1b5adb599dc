// The scan codes of the extended keys, as the program reads them after the
// 0 byte that announces one (PC keyboard codes). The key decoder makes them
// from the terminal's sequences; the menu, the editors and the tests name
// them from here. With modifiers the PC's own further codes are used (see
// terminal/keydecode.h).
#pragma once

namespace kopran {

enum ScanCode : unsigned char {
  kScanShiftTab = 15,
  kScanF1 = 59,  // F1..F10 are 59..68
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
  kScanF11 = 133,
  kScanF12 = 134,
};

}  // namespace kopran
