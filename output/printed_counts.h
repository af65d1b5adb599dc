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
bool CountPartTo(const std::string& utf8, std::uint64_t upto, TextCounts& counts);

}  // namespace kopran
