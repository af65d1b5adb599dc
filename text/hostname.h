// Names as the file system has them. Names are VISCII inside the program;
// on disk they are UTF-8, and a name kept from an older system may be the
// file system's own bytes.
#pragma once
#include <cstdio>
#include <string>

namespace kopran {

// The file system's name of a VISCII name (UTF-8).
std::string HostName(const char* viscii);

// True when the two names denote one file (the same inode, however named),
// each name taken as OpenRegularByName takes it.
bool SameFile(const char* viscii_a, const char* viscii_b);

// Opens the regular file (or device) named by a VISCII name for reading in
// binary mode: its UTF-8 name first and, when that fails and the name has
// bytes above 0x7F, the name's own bytes. A folder does not open. nullptr
// when nothing opened, with errno saying why (EISDIR for a folder).
std::FILE* OpenRegularByName(const char* viscii);

}  // namespace kopran
