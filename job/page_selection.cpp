#include "job/page_selection.h"

namespace kopran {

bool PageSelection::Prints(long page) const {
  if (parity == kOdd && page % 2 == 0) return false;
  if (parity == kEven && page % 2 != 0) return false;
  if (ranges.empty()) return true;
  for (const Range& r : ranges)
    if (page >= r.first && page <= r.last) return true;
  return false;
}

std::string PclSetupCommands(int copies, Sides sides) {
  std::string bytes;
  if (sides != Sides::kOne) bytes += sides == Sides::kLongEdge ? "\033&l1S" : "\033&l2S";
  if (copies > 1) bytes += "\033&l" + std::to_string(copies) + "X";
  return bytes;
}

}  // namespace kopran
