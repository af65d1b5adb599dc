// The pages of a job that go to the printer, and the printer commands that
// a job sends once in its set-up. The print job asks Prints() at each page,
// counted from the document's first page as 1, and reads the pages it does
// not print without sending them, as it does with the pages before the
// start page.
#pragma once
#include <string>
#include <vector>

namespace kopran {

struct PageSelection {
  struct Range {
    long first;  // from 1
    long last;   // at least first
  };
  std::vector<Range> ranges;  // empty: every page
  enum Parity { kEvery, kOdd, kEven };
  Parity parity = kEvery;

  bool Prints(long page) const;
  bool Everything() const { return ranges.empty() && parity == kEvery; }
};

// PCL's commands for a job's copies (ESC & l # X, each page printed # times)
// and its sides (ESC & l # S: 0 one side, 1 both sides along the long edge,
// 2 along the short edge). Empty for one copy on one side, which is what a
// printer does after its reset.
enum class Sides { kOne, kLongEdge, kShortEdge };
std::string PclSetupCommands(int copies, Sides sides);

}  // namespace kopran
