// The glyphs beyond VISCII that a print job draws on the printer's own soft
// fonts: each character's dots in the cells of the job's font (25 dots
// across a cell, or the cell of a narrower pitch, 50 rows, the baseline
// under row 41, as the glyphs of a .kpf file), drawn from the face the font was made from when it has the
// character, else from another face on the system.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "text/extended.h"

namespace kopran::glyph {

constexpr int kCellWidth = 25, kCellHeight = 50, kBaselineRow = 41;

struct CellGlyph {
  int cells = 1;   // the columns it takes on a line: 1, or 2 (a wide character)
  int width = 0;   // dots across: the cell's width (kCellWidth, or the source's narrower one) times cells
  int height = 0;  // rows: kCellHeight
  std::vector<std::uint8_t> rows;  // row 0 on top; (width + 7) / 8 bytes a row, bit 7 of a byte leftmost
};

// Covers answers from any thread; Draw is called by the job's thread, once
// for each character a job sends.
class GlyphSource : public CharCoverage {
 public:
  // The dots of c (Covers(c) is not kNone) into out; false when it cannot
  // be drawn after all.
  virtual bool Draw(char32_t c, CellGlyph& out) const = 0;
};

struct FaceRecord;  // glyph/face_record.h

// The glyph source of a job whose font was made from the face own records
// (nullptr for a font without a record: then only other faces). With
// other_faces false only the own face is asked. Opening costs nothing:
// the faces are opened, and fontconfig started, by the first questions
// that need them. cell_width: the dots across a cell (18 at 16.67
// characters an inch); the own face's size is its record's for that cell
// (SizeForCell), and the other faces' letters keep to its capitals.
std::unique_ptr<GlyphSource> OpenGlyphSource(const FaceRecord* own, bool other_faces = true,
                                             int cell_width = kCellWidth);

}  // namespace kopran::glyph
