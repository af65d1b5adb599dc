// Characters beyond VISCII inside the program's text.
//
// The text that the decoder hands to the layout and the print job is VISCII,
// a byte a character. A character that VISCII lacks and that the printer
// can draw (some face on the system has it: see CharCoverage) travels in it
// as four bytes: kExtended, then its code point in three bytes of seven bits
// each, the high bits first, every one with its top bit set. So none of the
// three is a line feed, a form feed, a carriage return, a tab, a blank or
// kExtended again: a search for a line end never lands inside one, and text
// cut at a line feed never parts one.
//
// kExtended is the control byte US (0x1F). A text that holds that control
// itself carries it in the same form (its code point is 0x1F), so that in a
// text decoded for printing the byte always begins four bytes, and prints
// as the VISCII byte it stands for.
//
// Only the printed text has these: the TANU conversion, an 8-bit format,
// decodes without a coverage and gets look-alikes and "?" as before.
#pragma once
#include <cstddef>

namespace kopran {

constexpr unsigned char kExtended = 0x1F;
constexpr std::size_t kExtendedSize = 4;

// The four bytes of c at out.
inline void PutExtended(char32_t c, unsigned char* out) {
  out[0] = kExtended;
  out[1] = static_cast<unsigned char>(0x80 | (c >> 14 & 0x7F));
  out[2] = static_cast<unsigned char>(0x80 | (c >> 7 & 0x7F));
  out[3] = static_cast<unsigned char>(0x80 | (c & 0x7F));
}

// The character of the four bytes at p (p[0] is kExtended).
inline char32_t ExtendedAt(const unsigned char* p) {
  return static_cast<char32_t>((p[1] & 0x7F) << 14 | (p[2] & 0x7F) << 7 | (p[3] & 0x7F));
}

// The columns a character takes on a printed line: 2 for the East Asian
// wide and fullwidth characters and emoji, 0 for a combining mark (it sits
// on the character before it), else 1.
int ExtendedWidth(char32_t c);

// Which characters beyond VISCII the printer can draw, and from where: the
// face that the job's font was made from, or another face on the system.
// Asked by decoders on several threads at once: an implementation answers
// from any thread.
enum class Coverage { kNone, kOwnFace, kOtherFace };
class CharCoverage {
 public:
  virtual ~CharCoverage() = default;
  virtual Coverage Covers(char32_t c) const = 0;
  // Why the printer can draw no character beyond VISCII at all (a text
  // that lasts as long as the program, e.g. "glyph module not installed"),
  // for the decoding report; nullptr when it can. Asked after Covers.
  virtual const char* Unavailable() const { return nullptr; }
};

}  // namespace kopran
