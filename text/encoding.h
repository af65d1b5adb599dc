// The encodings that text files are read in: the decoder's own ("auto",
// "viscii", "utf-8") and whatever the system's iconv knows. The program's
// front ends hold the name that a run or a job reads its text in.
#pragma once
#include <string>

namespace kopran {

// True when text files can be read in the encoding of that name: "auto"
// (told from the text), "viscii", "utf-8", or any name the system's iconv
// knows; the letters' case does not matter. Otherwise false, and why says
// why. A name with a blank, a control code or a sign that no encoding's
// name holds is refused without asking iconv, which would drop such
// characters and read " " as the locale's encoding or "utf-8\n" as UTF-8.
bool CheckTextEncoding(const char* name, std::string& why);

// How the decoder reads an encoding of that name: told from the text, as
// VISCII, as UTF-8, or through iconv (the letters' case does not matter;
// "utf8" is UTF-8 too); or not at all, for a name that no encoding has
// (empty, or with a character other than the letters, digits and signs
// - _ . : ( ) / of the names iconv lists, or with its "//" of conversion
// flags), which iconv is never given.
enum class EncodingKind { kAuto, kViscii, kUtf8, kIconv, kNone };
EncodingKind KindOfEncoding(const std::string& encoding);

}  // namespace kopran
