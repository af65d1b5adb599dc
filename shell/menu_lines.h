// The menu's lines, by name: Index holds one of them. Lines -2..10 are the
// settings, 11..14 the commands, 15 the text layout below them all; line i
// stands on row i + 8 from column 15.
#pragma once
#include "job/settings.h"

namespace kopran {

enum MenuLine : Int {
  kFileNameLine = -2,
  kFontLine,
  kPitchLine,
  kLeftOffsetLine,
  kSpacingLine,
  kStartPageLine,
  kEndPageLine,
  kFirstPageNumLine,
  kTopMarginLine,
  kBottomMarginLine,
  kPagingLine,
  kPageNumColumnLine,
  kPaperLine,
  kAboutLine,
  kConvertLine,
  kPrintLine,
  kQuitLine,
  kTextLayoutLine,
};
// The arrows go round the lines from the file name to Quit; the text-layout
// line below them is reached by its hot key (from it, Up goes to Quit and
// Down to the file name).
inline constexpr Int kFirstMenuLine = kFileNameLine;
inline constexpr Int kLastMenuLine = kQuitLine;
inline constexpr Int kBottomMenuLine = kTextLayoutLine;
inline constexpr Int kLastSettingLine = kPaperLine;

// Where a line is drawn.
inline constexpr int kMenuColumn = 15;
constexpr int MenuRow(Int line) { return line + 8; }

}  // namespace kopran
