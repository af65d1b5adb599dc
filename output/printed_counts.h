// What the printed part of a text came to, when a job stops with text left:
// the text is read again from its start up to where the job stopped, so
// that the counts of a job that read ahead are those of the job that read
// a block at a time, and neither counts what it read and did not print.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "text/decoder.h"
#include "text/layout.h"

namespace kopran {

struct PrintedCounts {
  TextCounts decoding;     // what decoding the text came to
  long wrapped = 0, cut = 0;  // lines the layout wrapped and cut
};

// The counts of the first `upto` bytes of the job's text as it made its
// lines of it: laid out with layout at width when layout is given, else
// the text decoded as it stands. The text is file (read from its start
// again, in encoding). False when the file cannot be read from its start
// again (a pipe).
bool CountPrinted(std::FILE* file, const std::string& encoding, const LayoutSettings* layout,
                  int width, std::uint64_t upto, PrintedCounts& counts);

}  // namespace kopran
