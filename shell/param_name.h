// The text file's name in KOPRAN.PAR. The name is the file system's bytes
// (JobSettings::text_file); the file keeps it in two places:
//
// - The first line's field, at most kMaxNameLength bytes of VISCII, as
//   KOPRAN.PAR has always held it: a name whose characters are all VISCII's
//   and that fits is written there as its VISCII form, and nothing else is
//   written of it. A name that is not UTF-8 throughout keeps its other
//   bytes there as they are, as before.
// - For any other name, the field holds a stand-in that an older version
//   of the program copes with (it shows it and fails to open it): the
//   name's VISCII characters, "?" for each other character or stray byte,
//   shortened with "..." in the middle to fit. The second line then has
//   the entry file=NAME, the name's bytes written losslessly: a character
//   from U+00A0 up, and printable ASCII but "%" and "\", as themselves,
//   every other byte (blanks, controls, "%", "\", bytes that are not UTF-8)
//   as %XX. The entry wins when present, but only while the field holds
//   the stand-in of its name: an older version keeps entries it does not
//   know and writes them back, so a name chosen there is read from the
//   field.
#pragma once
#include <string>

namespace kopran {

// The key of the second line's entry.
inline constexpr char kFileNameKey[] = "file";

// The first line's field for name.
std::string NameField(const std::string& name);

// True when the field alone gives name back (no entry is written).
bool FieldHoldsName(const std::string& field, const std::string& name);

// The entry's value for name, and the name of a value: false when the value
// is none that NameKeyValue writes (a stray "%", a NUL, a name longer than
// a path).
std::string NameKeyValue(const std::string& name);
bool NameOfKeyValue(const std::string& value, std::string& name);

// The name of a field read from the first line (blanks at its ends
// dropped) and the entry's value when there was one (nullptr: none). The
// entry's name when the field is its stand-in; else the field's VISCII as
// UTF-8, or, when that names no file and the field's own bytes do, those
// bytes (an older version kept a name that is not UTF-8 so).
std::string NameOfFields(const std::string& field, const std::string* value);

}  // namespace kopran
