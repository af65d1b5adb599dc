// The weight of a glyph's strokes and its thickening by whole dots, so
// that a character drawn from another face reads as dark as the letters of
// the job's font beside it.
#pragma once
#include <utility>
#include <vector>

#include "glyph/source.h"

namespace kopran::glyph {

// A glyph's dot at row, col (false outside it), and setting one.
bool DotAt(const CellGlyph& g, int row, int col);
void SetDotAt(CellGlyph& g, int row, int col);

// The weight of a drawing's strokes in dots: across, the width of its
// upright stems (the commonest run of ink along a row); up, the thickness
// of its horizontal strokes (the commonest run down a column). 0 where
// the drawing has no ink.
struct Stems {
  int across = 0;
  int up = 0;
};
Stems MeasureStems(const CellGlyph& g);

// The box that a thickening may fill: rows top..bottom, columns
// left..right of the glyph.
struct DotBox {
  int left, right, top, bottom;
};

// Thickens every stroke by across dots to the right and up dots upwards,
// as kpfmake's --stroke-x and --stroke-y do, but a dot is added only where
// it leaves two blank dots before the next ink on its row (or column) and
// does not touch another shape: strokes close together keep a gap,
// the dots of an ellipsis stay apart, a many-stroked character does not
// fill in. Nothing grows out of the box.
void ThickenApart(CellGlyph& g, int across, int up, const DotBox& box);

// The fewest blank dots along a row between the ink of two shapes (the
// glyph's width when no row holds two), and the blank dots that
// ThickenApart keeps.
int NarrowestGap(const CellGlyph& g);
int KeptBlank();

// The runs of columns with ink, parted by blank columns (first, last).
std::vector<std::pair<int, int>> InkColumns(const CellGlyph& g);

// Parts the ink into parts runs of columns: at each of the places that
// share its width alike, the column of least ink nearby is made blank.
void PartColumns(CellGlyph& g, int parts);

// The ink's box; false for a blank glyph.
bool InkBox(const CellGlyph& g, DotBox& box);

// Moves the ink by dx columns and dy rows (what moves out is lost).
void MoveInk(CellGlyph& g, int dx, int dy);

}  // namespace kopran::glyph
