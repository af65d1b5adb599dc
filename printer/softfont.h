// The font file (NAME.kpf: 256 glyph records of 50 rows of 4 bytes, 25 dots
// wide, baseline below row 41; NAME-c.kpf the same face for the 18-dot cell
// of 16.67 characters an inch) and its download into the printer as two PCL
// soft fonts: font 0, the primary, holds codes 32..127 and 160..255; font 1,
// the secondary, holds codes 0..31 and 128..159 at code OR 0x20.
#pragma once
#include <string>
#include <vector>

#include "job/settings.h"
#include "printer/channel.h"

namespace kopran {

extern const unsigned char CharDesc[16];

// The font header's orientation byte (offset 12) and the character
// descriptor's (offset 4): 0 portrait, 1 landscape.
constexpr int kFontOrientationAt = 12, kCharOrientationAt = 4;

// A glyph turned for a landscape font, as HP's landscape soft fonts hold
// it: the character is drawn a quarter turn counterclockwise on the sheet
// (so that it stands upright on the turned page), its raster in the
// sheet's own rows. rows: the upright raster, height rows of stride bytes,
// width dots each. The result has width rows of (height + 7) / 8 bytes:
// row r is column width - 1 - r of the upright glyph, read top to bottom.
std::vector<unsigned char> TurnedRaster(const unsigned char* rows, int width, int height, int stride);

// A character descriptor (16 bytes) of an upright glyph made that of the
// turned one: orientation 1, the offsets and the size in the sheet's
// directions (left -top, top left + width, width and height swapped).
void TurnDescriptor(unsigned char desc[16]);

// The suffix of the font file drawn for the compressed pitch's cell:
// Courier-c.kpf beside Courier.kpf.
inline constexpr char kCompressedSuffix[] = "-c";

// What the printer holds between jobs, kept by the front end for its run:
// the glyphs read from the font file (valid when loaded), whether the
// printer has them as its soft fonts (downloaded, cleared when the font or
// the pitch changes), and which of the two soft fonts is active (active: 0
// primary, 1 secondary).
struct SoftFont {
  unsigned char glyphs[256][50][4] = {};
  bool loaded = false;
  int cell_width = kFontCellWidth;  // the cell the glyphs loaded are drawn for
  bool downloaded = false;
  bool landscape = false;  // the fonts downloaded are landscape ones
  int active = 0;
  bool damaged = false;  // the last Load found a file too short

  // Reads the font file at path (as FontFinder found it; empty when none)
  // into glyphs, for a cell cell_width dots wide (CellWidthOf). Returns
  // false when it cannot be opened, or when it holds less than a whole
  // font (51,200 bytes: damaged then tells); glyphs are then unchanged.
  // Glyphs drawn for another cell (a font of the 25-dot cell at 16.67
  // characters an inch) are drawn again for this one from the face the
  // file records (glyph/face_record.h); a file without a usable record
  // has its glyphs narrowed to the cell.
  bool Load(const std::string& path, int cell_width = kFontCellWidth);

  // Whether glyphs are loaded, drawn for that cell.
  bool LoadedFor(int width) const { return loaded && cell_width == width; }

  // Back to a first run's: nothing loaded, nothing downloaded.
  void Forget() { *this = SoftFont(); }
};

// Sends the two soft fonts of settings' pitch and orientation through channel, telling
// events of the progress, loading settings.font_file first when font does
// not hold it. Returns 0, having sent nothing and told events.Failed, when
// the font file cannot be read.
int DownloadFont(SoftFont& font, PrinterChannel& channel, const JobSettings& settings, JobEvents& events);

// Sends the glyph of one font code into the soft font that holds it,
// turned for a landscape font when landscape.
void DownloadChar(const SoftFont& font, PrinterChannel& channel, int Code, bool landscape = false);

// The folders searched for font files by name, in order: extra (the
// program's KOPRAN2_FONTS) when it is given, the installed font folder,
// and build/fonts beside the program (each when the program knows where it
// is).
std::vector<std::string> FontFolders(const char* extra);

// Where font files are found by name.
struct FontFinder {
  // The program's way: a font file in the current folder is found first; a
  // print server's filter, whose current folder is the server's, looks
  // only in the folders.
  bool from_working_folder = true;
  std::vector<std::string> folders;

  // Where the font file of name would be opened: the current folder
  // (unless from_working_folder is false), then the folders. Empty when
  // none has it or the name is too long.
  std::string Find(const char* name) const;

  // The font file of the job's font at its pitch: at 16.67 characters an
  // inch NAME-c.kpf where there is one, else (and at the other pitches)
  // NAME.kpf.
  std::string FindFor(const JobSettings& s) const;
};

}  // namespace kopran
