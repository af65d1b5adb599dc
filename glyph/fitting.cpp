// How the characters of other faces are matched to the job's own font
// (see face_source.h): their stems thickened to the own font's, their
// symbols sized to its letters.
#include <utf8proc.h>

#include <cmath>

#include "glyph/face_source.h"

namespace kopran::glyph {

namespace {

// Without the own face, the letters of other faces are drawn with
// capitals of this many rows (the bundled fonts' are 22 to 26) and an
// x-height of this share of them.
constexpr double kDefaultCapRows = 24;
constexpr double kDefaultXShare = 0.72;

// The symbols sized to the letters: the arrows, the mathematical
// operators, the technical and miscellaneous symbols, the dingbats and the
// emoji. Geometric shapes keep their sizes (a small square is smaller
// than a square), and so do the letter-like symbols (℃, №, ™).
bool IsFittedSymbol(char32_t c) {
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  if (category != UTF8PROC_CATEGORY_SM && category != UTF8PROC_CATEGORY_SO) return false;
  return (c >= 0x2190 && c <= 0x24FF && !(c >= 0x2400 && c <= 0x245F)) ||  // arrows .. technical
         (c >= 0x2600 && c <= 0x2BFF) ||                                    // symbols, dingbats, arrows
         (c >= 0x1F000 && c <= 0x1FAFF);                                    // emoji
}

}  // namespace

// The own font's capital and x-height and the stems of its H, as the .kpf
// file's cells have them.
void FaceSource::MeasureOwn() const {
  if (capRows_ != 0) return;
  capRows_ = kDefaultCapRows * cell_ / kCellWidth;
  xRows_ = std::round(capRows_ * kDefaultXShare);
  Renderer* own = Own();
  if (!own) return;
  try {
    CellGlyph g;
    DotBox box;
    if (own->Has('H')) {
      DrawFitted(*own, record_->size, 'H', g);
      if (InkBox(g, box)) capRows_ = box.bottom - box.top + 1, ownStems_ = MeasureStems(g);
    }
    xRows_ = std::round(capRows_ * kDefaultXShare);
    if (own->Has('x')) {
      DrawFitted(*own, record_->size, 'x', g);
      if (InkBox(g, box)) xRows_ = box.bottom - box.top + 1;
    }
  } catch (const RenderError&) {
  }
}

// The stems of another face's H (else I, l) at a size, unthickened.
Stems FaceSource::StemsAt(int face, Renderer& r, double size) const {
  const std::pair<int, long> key{face, std::lround(size * 8)};
  if (auto it = stemsAt_.find(key); it != stemsAt_.end()) return it->second;
  Stems stems;
  for (char32_t c : {U'H', U'I', U'l'}) {
    if (!r.Has(c)) continue;
    try {
      stems = StemsAtSize(r, c, size);
    } catch (const RenderError&) {
    }
    if (stems.across > 0) break;
  }
  stemsAt_[key] = stems;
  return stems;
}

// The whole dots that bring strokes of other's weight to the own font's;
// none where either is not known.
Stems FaceSource::StrokeFor(const Stems& other) const {
  Stems s;
  if (ownStems_.across > 0 && other.across > 0) s.across = std::max(0, ownStems_.across - other.across);
  if (ownStems_.up > 0 && other.up > 0) s.up = std::max(0, ownStems_.up - other.up);
  return s;
}

// A letter of another face at the own font's capital height, drawn by
// kpfmake with the strokes that give its stems the own font's weight.
void FaceSource::DrawOtherLetter(int face, Renderer& r, char32_t c, CellGlyph& out) const {
  const double size = LetterSize(face, r);
  const Stems stroke = StrokeFor(StemsAt(face, r, size));
  Renderer* stroked = others_.Open(face, stroke.across, stroke.up);
  DrawFittedApart(stroked ? *stroked : r, r, size, c, out);
}

// A symbol of another face sized to the own font's letters: in one cell
// its ink as tall as the capitals (an upright symbol: a picture, an arrow
// up or down, an operator that stands above the x-height) or as the
// x-height (an operator that does not, and a flat one, an arrow across,
// whose width then fills the cell), centred in the cell and on the
// capitals' or the x-height's middle (an operator above the x-height: one
// at least nine tenths of the face's own x-height, as it stands beside the
// face's letters); in two cells (the emoji) filling
// the cells' box inside a blank border. A symbol that the letters' size
// already draws as large is drawn as a letter. false: no symbol of these.
bool FaceSource::DrawOtherSymbol(int face, Renderer& r, char32_t c, int cells, CellGlyph& out) const {
  if (!IsFittedSymbol(c)) return false;
  MeasureOwn();
  double h = 0, w = 0;
  if (!SymbolExtent(r, c, h, w)) return false;
  SymbolFit fit;
  if (cells == 2) {
    fit.rows = std::min(2 * cell_, kCellHeight) - 2;
    fit.width = 2 * cell_ - 2;
    fit.middle = (kCellHeight - 1) / 2.0;
  } else {
    double xh = 0, xw = 0;
    const bool flat = w >= 1.25 * h;
    const bool upright = utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_SO ||
                         !r.Has('x') || !SymbolExtent(r, 'x', xh, xw) || h >= 0.9 * xh;
    fit.rows = static_cast<int>(!flat && upright ? capRows_ : xRows_);
    fit.width = cell_ - 2;  // a blank column on each side
    fit.middle = kBaselineRow - (fit.rows - 1) / 2.0;
  }
  double size = SymbolSize(r, c, fit);
  if (cells == 1 && size <= LetterSize(face, r)) return false;
  // The symbol's own strokes at that size, not the face's letters': the
  // arrows and pictures of a face are often drawn thinner than its H.
  fit.stroke = StrokeFor(StemsAtSize(r, c, size));
  size = SymbolSize(r, c, fit);
  DrawSymbol(r, c, size, cells, fit, out);
  return true;
}

}  // namespace kopran::glyph
