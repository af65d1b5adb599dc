// The entry point of the glyph module (glyph/module.h): a font file's face
// record read, and the glyph source opened for it.
#include <optional>
#include <string>

#include "glyph/face_record.h"
#include "glyph/module.h"

namespace kopran::glyph {

namespace {

GlyphSource* OpenForFont(const char* font_file) {
  const std::string path = font_file ? font_file : "";
  const std::optional<FaceRecord> own = path.empty() ? std::nullopt : ReadFaceRecord(path);
  return OpenGlyphSource(own ? &*own : nullptr).release();
}

}  // namespace

}  // namespace kopran::glyph

extern "C" __attribute__((visibility("default"))) const kopran::glyph::GlyphModule* kopran2_glyphs_module() {
  static const kopran::glyph::GlyphModule table{kopran::glyph::kGlyphModuleVersion, &kopran::glyph::OpenForFont};
  return &table;
}
