// The encodings that text files are read in: the decoder's own ("auto",
// "viscii", "utf-8") and whatever the system's iconv knows.
#pragma once
#include <string>

namespace kopran {

// The encoding that text files are read in from now on, for every mode:
// "auto" (the default), "viscii", "utf-8", or any name the system's iconv
// knows. Returns false and says why when the name is not usable; the
// selection then stays as it was.
bool SelectTextEncoding(const char* name, std::string& why);

// The selected encoding's name, as given ("auto" until one is selected).
const std::string& SelectedTextEncoding();

// How the decoder reads an encoding of that name: told from the text, as
// VISCII, as UTF-8, or through iconv (the letters' case does not matter;
// "utf8" is UTF-8 too).
enum class EncodingKind { kAuto, kViscii, kUtf8, kIconv };
EncodingKind KindOfEncoding(const std::string& encoding);

}  // namespace kopran
