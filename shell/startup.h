// Start-up, the parameter file KOPRAN.PAR, and shut-down.
//
// KOPRAN.PAR's first line: twelve integers and the text file's name,
// "%d %d %d %d %d %d %d %d %d %d %d %d %s", no line end when it is the only
// one; each setting's place in it is its row's (job/setting_rows.h). The
// name is the rest of the line, so a name with spaces survives; it is
// stored in VISCII, or a stand-in for a name VISCII cannot hold
// (shell/param_name.h). A second line, written only when it holds
// something, has settings as key=value entries separated by blanks (a
// backslash keeps a blank or a backslash in a value): such a name's
// "file=NAME", the rows' keys ("other-font=NAME", the text layout's), and
// the entries of keys that this version does not
// know, kept as they were read. The second line is read up to a bound, and
// only so many unknown entries are kept (see ParamFileNote), so that a file
// of any size takes little memory; the file that the program writes always
// lies within them.
#pragma once
#include <string>
#include <cstdio>

#include "job/settings.h"

namespace kopran {

void Initialize(int argc, char** argv);

// Reads the menu's settings from an open parameter file (fields in order;
// stops at the first missing or bad field).
void ReadEnvironment(std::FILE* file);

// What the last read of KOPRAN.PAR dropped of its second line, as one line
// of a message (its control characters escaped): the entries past its
// bound, and the unknown entries past the count or the bytes kept. Empty
// when nothing was dropped. Initialize leaves it for the menu's prompt
// line; the batch modes say it on standard error.
std::string ParamFileNote();

// Writes KOPRAN.PAR beside the old one and renames it over it. Returns false
// (after the message on standard error) when the settings could not be saved.
bool SaveEnvironment();

// The stored settings as the menu last had them, while it waits for a
// command; restored when the program must end in the middle of an editor,
// so that a half-typed name or number is never saved.
void KeepAcceptedSettings();
void RestoreAcceptedSettings();

// Sets the page range and the first page number to their defaults (the
// whole text, numbered from 1) and redraws their menu lines.
void ResetFileParams(JobSettings& settings);

// A font's name given on the command line (UTF-8) as a VISCII name of at
// most 79 characters, into an 80-byte buffer. (A text file's name is taken
// as it is given.) False when the name cannot be kept
// exactly: it is longer than 79 characters, or has a character that VISCII
// lacks; why then says which ("longer than 79 characters", "VISCII has no
// character 中"), and name holds no name. Bytes that are not UTF-8 are kept
// as they are, as a name in the file system's own bytes.
bool ArgumentToName(const char* arg, char* name, std::string& why);

}  // namespace kopran
