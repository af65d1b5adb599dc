// Names as the file system has them. A text file's name is the file
// system's own bytes, as given; a font's name is VISCII inside the program,
// and UTF-8 on disk.
#pragma once
#include <cstdio>
#include <string>

namespace kopran {

// The file system's name of a VISCII name (UTF-8).
std::string HostName(const char* viscii);

// True when the two names (the file system's bytes) denote one file (the
// same inode, however named).
bool SameFile(const char* a, const char* b);

// Opens the regular file (or device) of the name (the file system's bytes,
// opened as they are) for reading in binary mode. A folder does not open.
// nullptr when nothing opened, with errno saying why (EISDIR for a folder).
std::FILE* OpenRegularByName(const char* name);

}  // namespace kopran
