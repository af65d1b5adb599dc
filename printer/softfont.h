// The font file (NAME.kpf: 256 glyph records of 50 rows of 4 bytes, 25 dots
// wide, baseline below row 41) and its download into the printer as two PCL
// soft fonts: font 0, the primary, holds codes 32..127 and 160..255; font 1,
// the secondary, holds codes 0..31 and 128..159 at code OR 0x20.
#pragma once
#include <string>
#include <vector>

#include "job/settings.h"

namespace kopran {

// What the printer holds between jobs: the glyphs read from the font file
// (Font, valid when FontLoaded), whether the printer has them as its soft
// fonts (FontDownloaded, cleared when the font or the pitch changes), and
// which of the two soft fonts is active (FontSet: 0 primary, 1 secondary).
extern int FontLoaded;
extern int FontDownloaded;
extern int FontSet;
extern const unsigned char CharDesc[16];
extern unsigned char Font[256][50][4];

// Reads the font file at path (as FindFontFile found it; empty when none)
// into Font. Returns 0 when it cannot be opened, or when it holds less than a
// whole font (51,200 bytes: FontFileDamaged then tells); Font is then
// unchanged.
int LoadFont(const std::string& path);

// True when the last LoadFont failed because the file was damaged.
bool FontFileDamaged();

// Sends the two soft fonts of settings' pitch, telling events of the
// progress, loading settings.font_file first when Font does not hold it.
// Returns 0, having sent nothing and told events.Failed, when the font file
// cannot be read.
int DownloadFont(const JobSettings& settings, JobEvents& events);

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
