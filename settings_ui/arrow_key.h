// One key of the arrow-key editors (margins, left edge, page-number column).
#pragma once
#include "shell/settings.h"

namespace kopran {

// Acts on one key for *Value: the extended key Less lowers it down to
// Smallest, More raises it up to Largest (a value beyond a limit only moves
// back toward it), other keys beep, Esc puts Old back. Returns 0 when the
// key ends the entry (Enter or Esc), 1 otherwise.
int ArrowKey(Int* Value, Int Smallest, Int Largest, Int Old, int Less, int More);

}  // namespace kopran
