// What the printed part of a text came to, when a job stops with text left:
// a job that read ahead of what it printed (a block, or parts on other
// threads) counts again only the stretch in which it stopped, from where
// the counts before it are known, so that the counts of a job that read
// ahead are those of the job that read a block at a time, and neither
// counts what it read and did not print. Where no such place is known (a
// text decoded through iconv, or read a block at a time with characters
// replaced), the text is read again from its start up to where the job
// stopped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "text/decoder.h"
#include "text/reader.h"
#include "output/text_layout.h"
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
                  int width, std::uint64_t upto, PrintedCounts& counts, const CharCoverage* coverage = nullptr);

// Decoded text in[0, n) through layout (as it stands after the text
// before in) until `upto` bytes have come of it, counting from `laid`,
// which is moved along; at: the bytes of in that took. The layout's
// counts are then those of the text up to the end of byte upto - 1 of
// what it made. False when all of in went and fewer came.
bool LayTo(LineLayout& layout, const unsigned char* in, std::size_t n, std::size_t& at,
           std::uint64_t& laid, std::uint64_t upto);

// What decoding a part of a UTF-8 text (one that begins where decoding may
// start afresh, SafeUtf8Cut) came to by the time its first `upto` decoded
// bytes were made, as decoding the whole text a byte at a time counts
// them. False when the part comes to fewer.
bool CountPartTo(const std::string& utf8, std::uint64_t upto, TextCounts& counts,
                 const CharCoverage* coverage = nullptr);

// Which counts CountStoppedPart made.
struct StoppedPartCounted {
  bool layout = false, decoding = false;
};

// A job stopped at its last page inside a part read ahead, whose text is
// `text` and whose printed lines end at byte `to` of it (of the laid-out
// text, when layout is given): the part's lines counted again from its
// start (from `start`, the layout at the part's start when it began inside
// a line), onto the lines the parts before it wrapped and cut; its decoding
// too, onto `before`, when it is UTF-8 decoded on its own and so were the
// parts before it (before is given). Into counts; what was made is told.
StoppedPartCounted CountStoppedPart(const TextPart& text, std::uint64_t to, const LayoutSettings* layout, int width,
                                    const LineLayout* start, long wrapped, long cut, const TextCounts* before,
                                    PrintedCounts& counts, const CharCoverage* coverage = nullptr);

// Where a job stopped at its last page, for the counts of what it printed:
// its text (file, read in encoding), its layout (null: none) at width,
// whether it read ahead, its laid-out text when it read a block at a time,
// and the bytes (laid out, when it is) of the blocks or parts before the
// one it stopped in and up to the end of its last printed line.
struct StopPlace {
  std::FILE* file;
  const std::string& encoding;
  const LayoutSettings* layout;
  int width;
  bool read_ahead;
  const LaidOutText* laid_text;
  std::uint64_t made_before, printed_to;
  const CharCoverage* coverage;  // what the text was decoded with (nullptr: none)
};

// The counts of what a job printed when it stopped at its last page: those
// of the part it stopped in (StoppedInPart) onto the parts before it, or of
// the block it stopped in, or, where neither is known, of the text read
// again from its start (CountPrinted).
class PrintedRecount {
 public:
  void StoppedInPart(const TextPart& text, std::uint64_t to, const LayoutSettings* layout, int width,
                     const LineLayout* start, long wrapped, long cut, const TextCounts* before,
                     const CharCoverage* coverage = nullptr) {
    counted_ = CountStoppedPart(text, to, layout, width, start, wrapped, cut, before, part_counts_, coverage);
  }
  // False when there is nothing to correct (the text read as it stands and
  // not laid out) or the counts cannot be made; replaced tells whether the
  // decoding's counts are to be taken too.
  bool Count(const TextCounts& read, const StopPlace& at, PrintedCounts& counts, bool& replaced) const;

 private:
  PrintedCounts part_counts_;
  StoppedPartCounted counted_;
};

}  // namespace kopran
