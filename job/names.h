// The text file's name as the job shows it. A name is the file system's
// own bytes, as given (JobSettings::text_file): UTF-8 as a rule, but any
// bytes but NUL. Where it is shown, it is UTF-8: its title for the printer
// and in messages, and the name at the left of the page header in the
// printed text's form.
#pragma once
#include <string>

#include "text/extended.h"

namespace kopran {

// The name as UTF-8 text: the name itself where it is well-formed UTF-8,
// each byte that is not part of well-formed UTF-8 written as \xNN (the
// shell's form, as EscapeControls writes it, which leaves the rest alone).
std::string NameTitle(const std::string& name);

// A title (UTF-8) in the printed text's form, for the page header: its
// control characters written out as messages write them (a line feed in a
// name would end the header's line), then read as a UTF-8 text is,
// composed to NFC so that a decomposed name shows its letters whole, each
// character its VISCII byte, or where coverage draws it the form of a
// character beyond VISCII (text/extended.h), else a look-alike or "?".
std::string HeaderName(const std::string& title, const CharCoverage* coverage = nullptr);

}  // namespace kopran
