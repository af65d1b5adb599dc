// The drawings of a character into the cells of a CellGlyph (source.h):
// kpfmake's fitted letter, the wide character in its two cells, the box
// drawing and block elements from edge to edge. Each draws for the cell
// width of its face's options (RenderOptions::cellWidth).
#pragma once
#include "glyph/renderer.h"
#include "glyph/source.h"

namespace kopran::glyph {

// The characters drawn to fill their cell from edge to edge, so that the
// lines of a tree or a frame join those of the cells beside, above and
// below: box drawing (U+2500-257F) and block elements (U+2580-259F).
inline bool IsEdgeToEdge(char32_t c) { return c >= 0x2500 && c <= 0x259F; }

// Whether a glyph has a dot.
bool HasInk(const CellGlyph& g);

// c as kpfmake draws the letters of a font file (Renderer::Make at size)
// in one cell. Throws RenderError when it cannot be fitted.
void DrawFitted(Renderer& face, double size, char32_t c, CellGlyph& out);

// A wide character in two cells (50 by 50 dots at 25 dots a cell): the
// face at 47 dots per em (less where two narrower cells need it), its em square between rows 1 and 47 on the cells' baseline and
// centred across, smaller where the glyph's ink would not keep a blank
// row and column at the box's edges.
void DrawWide(Renderer& face, char32_t c, CellGlyph& out);

// A box drawing or block element character scaled, without hinting, so
// that the face's full block (U+2588; else the advance and the face's
// ascent and descent) is the cells' whole box.
void DrawEdgeToEdge(Renderer& face, char32_t c, int cells, CellGlyph& out);

}  // namespace kopran::glyph
