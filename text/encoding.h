// The encodings that text files are read in: the decoder's own ("auto",
// "viscii", "utf-8") and whatever the system's iconv knows. The program's
// front ends hold the name that a run or a job reads its text in.
#pragma once
#include <string>

namespace kopran {

// True when text files can be read in the encoding of that name: "auto"
// (told from the text), "viscii", "utf-8", or any name the system's iconv
// knows; the letters' case does not matter. Otherwise false, and why says
// why.
bool CheckTextEncoding(const char* name, std::string& why);

// How the decoder reads an encoding of that name: told from the text, as
// VISCII, as UTF-8, or through iconv (the letters' case does not matter;
// "utf8" is UTF-8 too).
enum class EncodingKind { kAuto, kViscii, kUtf8, kIconv };
EncodingKind KindOfEncoding(const std::string& encoding);

}  // namespace kopran
