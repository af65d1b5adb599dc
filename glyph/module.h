// The drawing of the glyphs beyond VISCII as a loadable module, so that a
// run that prints no such character never loads FreeType, fontconfig and
// the libraries they bring (libpng, zlib, brotli, expat). The program opens
// it through glyph/loader.h on the first character beyond VISCII that a job
// asks about. The module exports one C function, kGlyphModuleEntry, which
// returns the table below; a table of another version is not used.
#pragma once
#include "glyph/source.h"

namespace kopran::glyph {

constexpr int kGlyphModuleVersion = 1;
constexpr const char* kGlyphModuleFile = "kopran2-glyphs.so";
constexpr const char* kGlyphModuleEntry = "kopran2_glyphs_module";

struct GlyphModule {
  int version;
  // The glyph source of a job whose font is the file font_file (UTF-8 or
  // the file system's bytes; "" for none): its face record read, then
  // OpenGlyphSource with the other faces. Owned by the caller, deleted
  // through GlyphSource's destructor; the module stays loaded.
  GlyphSource* (*OpenForFont)(const char* font_file);
};

}  // namespace kopran::glyph
