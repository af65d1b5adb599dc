// What decoding a text came to, and the report line that tells it.
#pragma once
#include <cstdint>
#include <string>

namespace kopran {

// What decoding a text came to.
struct TextCounts {
  std::string read_as;              // "VISCII", "UTF-8" or the iconv name
  std::uint64_t look_alikes = 0;    // punctuation, spaces and signs as look-alikes
  std::uint64_t left_out = 0;       // invisible characters (zero widths, soft hyphens)
  std::uint64_t not_in_viscii = 0;  // characters written as "?"
  std::uint64_t malformed = 0;      // byte sequences not of the encoding, as "?"
  bool told_viscii = false;         // VISCII told from letters outside ASCII, which the report names
};

// The counts of another part of the same text added to these.
void AddCounts(TextCounts& to, const TextCounts& more);

// The report line of a decoded text, e.g. `read as UTF-8; 3 characters not
// in VISCII printed as "?"` with verb "printed"; empty when the text was
// VISCII without detection telling it so (ASCII alone, or VISCII named) and
// nothing was replaced.
std::string DecodingReport(const TextCounts& counts, const char* verb);

}  // namespace kopran
