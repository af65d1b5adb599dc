// The keys of the arrow-key editors (margins, left edge, page-number column)
// and of the choice boxes (fonts, line spacing, paper size).
#pragma once
#include "job/setting_rows.h"

namespace kopran {

// Acts on one key for *Value: the extended key Less lowers it down to
// Smallest, More raises it up to Largest (a value beyond a limit only moves
// back toward it), other keys beep, Esc puts Old back. Returns 0 when the
// key ends the entry (Enter or Esc), 1 otherwise.
int ArrowKey(Int* Value, Int Smallest, Int Largest, Int Old, int Less, int More);

// The way a key Ch, just read, moves a choice box's highlight: '+' for "+",
// Tab and the right arrow, '-' for "-", the left arrow and Shift+Tab. An
// extended key (its scan code is read here) that moves nothing rings the
// bell and gives ' '. Any other key gives 0 and is the caller's.
char BoxMoveKey(char Ch);

// A choice box of a row's choices in the prompt area: each choice written
// at its place (its caption, else "N) " and its text), the setting's own
// highlighted; and the highlight moved one choice on ('+') or back ('-'),
// round the table's ends.
void DrawChoiceBox(const SettingRow& row, const JobSettings& s);
void MoveChoiceBox(const SettingRow& row, JobSettings& s, char Dir);

}  // namespace kopran
