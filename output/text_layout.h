// The text layout inside the print job: the job's text read through the
// line layout (text/layout.h) with the settings of the run, and the header
// line of each page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "text/layout.h"
#include "text/reader.h"

namespace kopran {

// The job's text as laid-out VISCII, in blocks, as TextReader::Read gives
// the text as it stands.
class LaidOutText {
 public:
  LaidOutText(TextReader& source, const LayoutSettings& settings, int width);
  // Up to cap bytes (cap at least MinRead()), from at most one block read
  // of the text: fewer, none even, where the layout drops what it read (a
  // line cut at the right edge), so that a reader of a line that never ends
  // gets to look up between the blocks. 0 at the end of the text too
  // (Ended).
  std::size_t Read(unsigned char* out, std::size_t cap);
  bool Ended() const { return ended_; }
  std::size_t MinRead() const { return layout_.MaxPerByte(); }
  long wrapped() const { return layout_.wrapped(); }
  long cut() const { return layout_.cut(); }

  // The lines the layout wrapped and cut by the time the last Read had
  // made `upto` of its bytes (a job that stops inside the block it read
  // counts only what it printed). False when that Read made fewer.
  bool CountTo(std::uint64_t upto, long& wrapped, long& cut) const;

 private:
  TextReader& source_;
  LineLayout layout_;
  std::vector<unsigned char> in_;
  std::size_t in_at_ = 0, in_got_ = 0;
  // The last Read: the layout as it stood before it, where it began in
  // the input, and the input before it when it read a block of its own
  // (the block it took the rest of, kept whole).
  LineLayout start_;
  std::size_t start_at_ = 0;
  std::vector<unsigned char> before_;
  std::size_t before_got_ = 0;
  bool refilled_ = false;
  bool ended_ = false;
};

// The header line of page for the open text file (its modification date):
// name (VISCII; the job's title) on the left, at most width columns, in
// VISCII.
std::string PageHeaderLine(std::FILE* text, const std::string& name, int page, int width);

}  // namespace kopran
