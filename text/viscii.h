// text/: the VISCII tables and encoders (this file, translate.h) and the
// host names of files (hostname.h), where the program is installed
// (installed.h). The bottom wing: it includes nothing of
// the program but itself.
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

// Decodes one UTF-8 sequence from s[0..n): returns its length and sets *out,
// 0 when the sequence is incomplete, -1 when it is malformed.
int DecodeUtf8(const unsigned char* s, std::size_t n, char32_t* out);

// A NUL-terminated VISCII text as UTF-8.
std::string VisciiToUtf8(const char* viscii);

// A UTF-8 text as VISCII. Returns false when some character had no VISCII
// byte (stored as '?') or a byte was not UTF-8 (kept as it is).
bool Utf8ToViscii(const char* utf8, std::string& out);

}  // namespace kopran
