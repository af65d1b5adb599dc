// What decoding a text came to, and the report line that tells it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kopran {

// The characters printed as "?" that the report names: the first kNamed
// distinct ones in the order they came, and how many others there were
// (each seen one a bit among all code points, kept once there are more
// than kNamed).
class QuestionMarks {
 public:
  static constexpr std::size_t kNamed = 5;
  // Adds c; true when it had not come before.
  bool Add(char32_t c);
  // Takes c back out, as if it had not come (the decoder taking a
  // character back to compose it anew).
  void Remove(char32_t c);
  const std::vector<char32_t>& named() const { return named_; }
  // The distinct characters beyond the named ones.
  std::size_t Others() const;
  // Those of a part of the text after this one: the named ones of both
  // are the first kNamed of the whole.
  void Merge(const QuestionMarks& later);

 private:
  bool Has(char32_t c) const;
  std::vector<char32_t> named_;
  std::vector<std::uint64_t> others_;  // empty until a character beyond the named ones
};

// The scripts that need shaping or right-to-left order, which the printer
// cannot set a character at a time: their characters print as "?".
enum class ShapingScript {
  kHebrew, kArabic, kSyriac, kThaana, kNko, kDevanagari, kBengali, kGurmukhi, kGujarati,
  kOriya, kTamil, kTelugu, kKannada, kMalayalam, kSinhala, kThai, kLao, kTibetan, kMyanmar,
  kKhmer, kMongolian, kCount
};
// The script of c when it is one of those; kCount when it is none.
ShapingScript ShapingScriptOf(char32_t c);
const char* ShapingScriptName(ShapingScript script);

// What decoding a text came to.
struct TextCounts {
  std::string read_as;              // "VISCII", "UTF-8" or the iconv name
  std::uint64_t look_alikes = 0;    // punctuation, spaces and signs as look-alikes
  std::uint64_t left_out = 0;       // invisible characters (zero widths, soft hyphens)
  std::uint64_t not_in_viscii = 0;  // characters written as "?"
  std::uint64_t malformed = 0;      // byte sequences not of the encoding, as "?"
  // Decoding for a printer that draws characters beyond VISCII (with a
  // CharCoverage): those from the face of the job's font, and from other
  // faces; the characters of scripts that need shaping, as "?", and their
  // scripts (a bit for each ShapingScript); and which characters were
  // written as "?" (of not_in_viscii).
  bool beyond_viscii = false;
  std::uint64_t own_face = 0;
  std::uint64_t other_faces = 0;
  std::uint64_t shaped = 0;
  std::uint32_t shaped_scripts = 0;
  QuestionMarks questions;
  bool told_viscii = false;         // VISCII told from letters outside ASCII, which the report names
  // Why none of them could be drawn (CharCoverage::Unavailable), when a
  // character was not drawn for that reason; else nullptr.
  const char* unavailable = nullptr;
};

// The counts of another part of the same text, which follows it, added to
// these.
void AddCounts(TextCounts& to, const TextCounts& more);

// The report line of a decoded text, e.g. `read as UTF-8; 3 characters not
// in VISCII printed as "?"` with verb "printed"; empty when the text was
// VISCII without detection telling it so (ASCII alone, or VISCII named) and
// nothing was replaced. Decoded for a printer that draws characters beyond
// VISCII, it tells those from other faces and names the characters written
// as "?": `read as UTF-8; 12 characters from other faces; 2 characters
// printed as "?": ﷽ (U+FDFD), \x02 (U+0002)`; when the printer could draw
// none of them, the reason ends the line: `...; glyph module not installed`.
std::string DecodingReport(const TextCounts& counts, const char* verb);

}  // namespace kopran
