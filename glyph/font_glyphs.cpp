// The glyph records of a font file drawn from its face (see font_glyphs.h).
#include "glyph/font_glyphs.h"

#include "text/translate.h"
#include "text/viscii.h"

namespace kopran::glyph {

namespace {

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

std::vector<char32_t> FontCodeCharacters() {
  std::vector<char32_t> chars(256, 0);
  for (int b = 0; b < 256; ++b) {
    char32_t c = kopran::VisciiToUnicode[b];
    // Skipping keeps a control byte from overwriting a letter that shares its code, whichever byte
    // comes first; a code reached by nothing else stays 0.
    if (IsControl(c)) continue;
    chars[kopran::Translate[b]] = c;
  }
  return chars;
}

std::vector<unsigned char> DrawFontGlyphs(const FaceRecord& record, int cell_width) {
  RenderOptions options = record.render;
  // Must come before the next line, while options.cellWidth is still the width that record.size
  // was chosen for.
  const double size = SizeForCell(record.size, options.cellWidth, cell_width);
  options.cellWidth = cell_width;
  Renderer renderer(options);
  std::vector<unsigned char> data;
  data.reserve(kFontGlyphBytes);
  for (char32_t c : FontCodeCharacters()) {
    // Make returns an empty glyph for 0 or a character the face lacks; its blank record is still
    // appended, so code n starts at byte n * kRenderRecordSize.
    const Glyph g = renderer.Make(c, size);
    data.insert(data.end(), &g.bits[0][0], &g.bits[0][0] + kRenderRecordSize);
  }
  return data;
}

}  // namespace kopran::glyph
