// The drawing of the glyphs beyond VISCII as a loadable module, so that a
// run that prints no such character never loads FreeType, fontconfig and
// the libraries they bring (libpng, zlib, brotli, expat). The program opens
// it through glyph/loader.h on the first character beyond VISCII that a job
// asks about. The module exports one C function, kGlyphModuleEntry, which
// returns the table below; a table of another version is not used.
#pragma once
#include <cstddef>

#include "glyph/source.h"

namespace kopran::glyph {

constexpr int kGlyphModuleVersion = 2;
constexpr const char* kGlyphModuleFile = "kopran2-glyphs.so";
constexpr const char* kGlyphModuleEntry = "kopran2_glyphs_module";

struct GlyphModule {
  int version;
  // The glyph source of a job whose font is the file font_file (UTF-8 or
  // the file system's bytes; "" for none): its face record read, then
  // OpenGlyphSource with the other faces. Owned by the caller, deleted
  // through GlyphSource's destructor; the module stays loaded.
  GlyphSource* (*OpenForFont)(const char* font_file, int cell_width);
  // The 256 glyph records (n bytes, kFontGlyphBytes) of the font file
  // drawn from its face record for a cell cell_width dots wide, into out,
  // as kpfmake --cell-width draws them. 1 when drawn; 0 when the file was
  // drawn for that cell already; -1 when it has no record or its face
  // cannot be used (out is then unchanged).
  int (*DrawFontForCell)(const char* font_file, int cell_width, unsigned char* out, std::size_t n);
};

}  // namespace kopran::glyph
