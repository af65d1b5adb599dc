// The face a .kpf font was made from, recorded by kpfmake after the 256
// glyph records (51,200 bytes) of the file: everything needed to draw any
// other character of that face exactly as kpfmake drew the font's own.
// The program reads only the glyph bytes of a font file (SoftFont::Load);
// the record is read by ReadFaceRecord. A file without one (an older font,
// one made elsewhere) still prints: its characters beyond VISCII then come
// from other faces only.
//
// The record is text, a line each:
//   KPF-FACE 1
//   face=/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrecursor-regular.otf
//   index=0
//   size=33.28125
//   hinting=auto
//   stroke-x=3 ... (every option of RenderOptions, as kpfmake names it;
//   cell-width only where the cell is narrower than 25 dots)
// Bytes below 0x20, 0x7F and '%' in the face's path are written as %XX.
// Unknown keys are skipped, so that a later kpfmake may add some.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "glyph/renderer.h"

namespace kopran::glyph {

constexpr std::size_t kFontGlyphBytes = 256 * kRenderRecordSize;  // 51,200

struct FaceRecord {
  RenderOptions render;  // render.font: the face's file, an absolute path
  double size = 0;       // pixels per em, as kpfmake chose it or was told

  bool operator==(const FaceRecord&) const = default;
};

// The record's text, as kpfmake appends it to a font file.
std::string FormatFaceRecord(const FaceRecord& record);

// The record in text (what follows the glyph bytes); nullopt when it is
// none: another first line, no face or no size, a value that does not read.
std::optional<FaceRecord> ParseFaceRecord(std::string_view text);

// The record of the font file at path; nullopt when the file cannot be
// read or holds no record after its glyphs.
std::optional<FaceRecord> ReadFaceRecord(const std::string& path);

}  // namespace kopran::glyph
