// text/: the VISCII tables and encoders (this file, translate.h); the
// reading of text files in their encodings (encoding.h, decoder.h,
// reader.h, report.h, detect.h) and the layout of text (layout.h); the
// host names of files (hostname.h) and text from outside escaped for a
// message (escape.h). It includes nothing of the program but itself and
// the system helpers (sys/).
//
// VISCII, the 8-bit Vietnamese character set (RFC 1456), and conversions at
// the program's edges: names and screen text are VISCII inside the program
// and UTF-8 outside it.
#pragma once
#include <cstddef>
#include <string>

namespace kopran {

// The Unicode character of every VISCII byte.
extern const char32_t VisciiToUnicode[256];

// The VISCII byte of a Unicode character, or -1 when VISCII lacks it.
int UnicodeToViscii(char32_t c);

// Appends the UTF-8 form of c.
void AppendUtf8(std::string& out, char32_t c);

// The rest of DecodeUtf8, out of line: every sequence, the common ones
// too. Not called elsewhere.
int DecodeUtf8Other(const unsigned char* s, std::size_t n, char32_t* out);

// The one UTF-8 decoder of the program (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF). Decodes the sequence that begins
// s[0..n) and returns:
//   k > 0  a whole sequence of k bytes, with *out set to its character;
//   0      s[0..n) is the valid beginning of a sequence that needs more
//          bytes (n == 0 included);
//   -k     s[0..k) is malformed: the longest valid beginning of a sequence
//          that the next byte breaks, or a lone byte that begins none.
//          A reader replaces those k bytes and goes on at s[k].
// *out is left as it was unless a whole sequence is returned. ASCII and
// the whole sequences of two bytes and of three from U+1000 to U+CFFF
// (nearly all that Vietnamese text holds) are decoded here, inline, for
// the loops that decode a character at a time.
inline int DecodeUtf8(const unsigned char* s, std::size_t n, char32_t* out) {
  if (n == 0) return 0;
  const unsigned b = s[0];
  if (b < 0x80) {
    *out = b;
    return 1;
  }
  if (b - 0xC2 < 0x1E && n >= 2 && (s[1] & 0xC0) == 0x80) {
    *out = (static_cast<char32_t>(b & 0x1F) << 6) | (s[1] & 0x3F);
    return 2;
  }
  if (b - 0xE1 < 0x0C && n >= 3 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    *out = (static_cast<char32_t>(b & 0x0F) << 12) | (static_cast<char32_t>(s[1] & 0x3F) << 6) |
           (s[2] & 0x3F);
    return 3;
  }
  return DecodeUtf8Other(s, n, out);
}

// The length of the sequence that a byte begins: 1 for ASCII, 2 to 4 for a
// lead byte, 0 for a byte that begins none (a continuation byte, C0, C1,
// F5 to FF). DecodeUtf8 reads that many bytes when they are well formed.
constexpr int Utf8Length(unsigned char b) {
  return b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
}

// A NUL-terminated VISCII text as UTF-8.
std::string VisciiToUtf8(const char* viscii);

// A UTF-8 text as VISCII. Returns false when some character had no VISCII
// byte (stored as '?') or a byte was not UTF-8 (kept as it is).
bool Utf8ToViscii(const char* utf8, std::string& out);

}  // namespace kopran
