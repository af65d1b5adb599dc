// The font file (NAME.kpf: 256 glyph records of 50 rows of 4 bytes, 25 dots
// wide, baseline below row 41) and its download into the printer as two PCL
// soft fonts: font 0, the primary, holds codes 32..127 and 160..255; font 1,
// the secondary, holds codes 0..31 and 128..159 at code OR 0x20.
#pragma once
#include <string>
#include <vector>

namespace kopran {

// Reads NAME.kpf into Font. On failure shows " (can't find)" behind the
// font name on its menu line, or " (damaged)" when the file holds less than
// a whole font (51,200 bytes), and returns 0; Font is then unchanged.
int LoadFont();

// True when the last LoadFont failed because the file was damaged.
bool FontFileDamaged();

// Sends the two soft fonts with progress marks on the prompt line, loading
// the font file first when Font does not hold it. Returns 0, having sent
// nothing, when the font file cannot be opened.
int DownloadFont();

// Sends the glyph of one font code into the soft font that holds it.
void DownloadChar(int Code);

// Where the font file of name would be opened: the current folder (unless
// FontsFromWorkingFolder is false), then the FontFolders. Empty when none
// has it or the name is too long.
std::string FindFontFile(const char* name);

// The folders searched for font files by name, in order: KOPRAN2_FONTS when
// it is set, the installed font folder, and build/fonts beside the program
// (each when the program knows where it is).
std::vector<std::string> FontFolders();

// True (the program's way) when a font file in the current folder is found
// first; a print server's filter, whose current folder is the server's,
// sets it to false.
extern bool FontsFromWorkingFolder;

}  // namespace kopran
