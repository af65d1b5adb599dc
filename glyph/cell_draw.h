// The drawings of a character into the cells of a CellGlyph (source.h):
// kpfmake's fitted letter, the wide character in its two cells, the box
// drawing and block elements from edge to edge. Each draws for the cell
// width of its face's options (RenderOptions::cellWidth).
#pragma once
#include "glyph/renderer.h"
#include "glyph/source.h"
#include "glyph/stroke.h"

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

// c as DrawFitted draws it from stroked (a face drawn with kpfmake's
// strokes), except a character other than a letter made of dots that
// those strokes would join (the dots of an ellipsis): that is drawn from
// plain (the same face without strokes), its dots thickened alike by up to
// the same strokes with blank dots kept between them, and centred again.
void DrawFittedApart(Renderer& stroked, Renderer& plain, double size, char32_t c, CellGlyph& out);

// A wide character in two cells (50 by 50 dots at 25 dots a cell): the
// face at 47 dots per em (less where two narrower cells need it), its em square between rows 1 and 47 on the cells' baseline and
// centred across, smaller where the glyph's ink would not keep a blank
// row and column at the box's edges.
void DrawWide(Renderer& face, char32_t c, CellGlyph& out);

// Thickens a wide character's strokes (ThickenApart) inside the blank
// border of its two cells, its ink moved so that it stays centred across.
void ThickenWide(CellGlyph& g, const Stems& stroke);

// How a symbol fills its cells: the ink is scaled alike across and up
// until it is rows tall, or width dots wide where that comes first, set
// centred across the cells and with its middle on row middle, and then
// thickened apart by stroke (which the rows and width leave room for).
struct SymbolFit {
  int rows = 0;
  int width = 0;
  double middle = 0;
  Stems stroke;
};

// The size in pixels per em at which c's ink (as the face's outline gives
// it, before hinting) fills fit.rows and fit.width less the stroke; 0 for
// a glyph without ink.
double SymbolSize(Renderer& face, char32_t c, const SymbolFit& fit);

// The ink's height and width of c in the face's units; false without ink.
bool SymbolExtent(Renderer& face, char32_t c, double& height, double& width);

// c drawn as fit asks in cells cells at size (from SymbolSize), smaller
// where the hinted ink would not fit.
void DrawSymbol(Renderer& face, char32_t c, double size, int cells, const SymbolFit& fit, CellGlyph& out);

// The stems of c drawn by the face at size pixels per em (unthickened);
// none when the face lacks it.
Stems StemsAtSize(Renderer& face, char32_t c, double size);

// A box drawing or block element character scaled, without hinting, so
// that the face's full block (U+2588; else the advance and the face's
// ascent and descent) is the cells' whole box.
void DrawEdgeToEdge(Renderer& face, char32_t c, int cells, CellGlyph& out);

}  // namespace kopran::glyph
