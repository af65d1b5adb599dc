// The entry point of the glyph module (glyph/module.h): a font file's face
// record read, and the glyph source opened for it.
#include <optional>
#include <string>

#include <cstring>
#include <vector>

#include "glyph/face_record.h"
#include "glyph/font_glyphs.h"
#include "glyph/module.h"

namespace kopran::glyph {

namespace {

GlyphSource* OpenForFont(const char* font_file, int cell_width) {
  const std::string path = font_file ? font_file : "";
  const std::optional<FaceRecord> own = path.empty() ? std::nullopt : ReadFaceRecord(path);
  return OpenGlyphSource(own ? &*own : nullptr, true, cell_width).release();
}

int DrawFontForCell(const char* font_file, int cell_width, unsigned char* out, std::size_t n) {
  const std::optional<FaceRecord> record = font_file && *font_file ? ReadFaceRecord(font_file) : std::nullopt;
  if (!record) return -1;
  if (record->render.cellWidth == cell_width) return 0;
  try {
    const std::vector<unsigned char> drawn = DrawFontGlyphs(*record, cell_width);
    if (drawn.size() != n) return -1;
    std::memcpy(out, drawn.data(), n);
    return 1;
  } catch (const RenderError&) {
    return -1;  // the face is gone or damaged
  }
}

}  // namespace

}  // namespace kopran::glyph

extern "C" __attribute__((visibility("default"))) const kopran::glyph::GlyphModule* kopran2_glyphs_module() {
  static const kopran::glyph::GlyphModule table{kopran::glyph::kGlyphModuleVersion, &kopran::glyph::OpenForFont,
                                                &kopran::glyph::DrawFontForCell};
  return &table;
}
