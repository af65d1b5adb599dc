// A glyph module of a version the program does not take: its entry's table
// names another version, and its functions must never be called.
#include <cstdlib>

#include "glyph/module.h"

namespace {

kopran::glyph::GlyphSource* NeverOpened(const char*, int) { std::abort(); }
int NeverDrawn(const char*, int, unsigned char*, std::size_t) { std::abort(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) const kopran::glyph::GlyphModule* kopran2_glyphs_module() {
  static const kopran::glyph::GlyphModule table{kopran::glyph::kGlyphModuleVersion + 1, &NeverOpened,
                                                &NeverDrawn};
  return &table;
}
