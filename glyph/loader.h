// The glyph source of a print job, drawn by the glyph module
// (glyph/module.h). Opening it costs nothing: the first question asked of
// it, from whichever thread, loads the module and opens the real source,
// which then answers every question. So a job whose text has no character
// beyond VISCII never loads FreeType or fontconfig.
//
// Without the module (not installed, of another version, or unable to
// load) the source covers no character: those beyond VISCII print as their
// look-alikes and "?", and Unavailable says why, for the decoding report.
//
// The loader is linked into the program; it links neither FreeType nor
// fontconfig.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "glyph/source.h"

namespace kopran::glyph {

// The source of a job whose font is the file font_file ("" for none): its
// own face (the font's face record) first, then the system's other faces.
// The module is looked for beside the running program, then in the
// installed module folder (sys/installed.h).
// Its glyphs are drawn for cells cell_width dots wide (the job's pitch).
std::unique_ptr<GlyphSource> LoadGlyphSource(const std::string& font_file, int cell_width = kCellWidth);

// The same with the module looked for at module_paths, in that order.
std::unique_ptr<GlyphSource> LoadGlyphSourceFrom(const std::string& font_file, std::vector<std::string> module_paths,
                                                 int cell_width = kCellWidth);

// The 256 glyph records (n bytes) of the font file drawn by the module from
// the face the file records, for a cell cell_width dots wide (a compressed
// pitch's), into out: 1 when drawn; 0 when the file was drawn for that cell
// already; -1 when it cannot be (no record, the face gone, no module), out
// then unchanged. Loads the module, from GlyphModulePlaces.
int DrawFontForCell(const std::string& font_file, int cell_width, unsigned char* out, std::size_t n);

// The places LoadGlyphSource(font_file) looks for the module.
std::vector<std::string> GlyphModulePlaces();

}  // namespace kopran::glyph
