// The drawings of a character into its cells (see cell_draw.h).
#include "glyph/cell_draw.h"

#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include <utf8proc.h>

namespace kopran::glyph {

namespace {

// The size of an em and the baseline of a wide character: the em square
// of 47 rows stands 41 rows above the baseline (a CJK face's ideographic
// box, 0.88 of the em, above it) and 6 below, the baseline under row 41
// as for the letters.
constexpr double kWideEm = 47;

// The width of a cell of the face's drawing (RenderOptions::cellWidth).
int CellOf(const Renderer& face) { return face.options().cellWidth; }

void Clear(CellGlyph& out, int cells, int cell) {
  out.cells = cells;
  out.width = cell * cells;
  out.height = kCellHeight;
  out.rows.assign(static_cast<std::size_t>((out.width + 7) / 8) * kCellHeight, 0);
}

void SetDot(CellGlyph& out, int row, int col) {
  const int pitch = (out.width + 7) / 8;
  out.rows[static_cast<std::size_t>(row) * pitch + (col >> 3)] |= static_cast<std::uint8_t>(0x80 >> (col & 7));
}

FT_Int32 LoadFlags(const Renderer& face) {
  const std::string& hinting = face.options().hinting;
  FT_Int32 flags = FT_LOAD_NO_BITMAP;
  if (hinting == "none") return flags | FT_LOAD_NO_HINTING;
  flags |= FT_LOAD_TARGET_MONO;
  if (hinting == "auto") flags |= FT_LOAD_FORCE_AUTOHINT;
  return flags;
}

// The glyph of c rendered by FreeType at size pixels per em: its dots,
// the top left dot's place from the pen (x to the right, y upwards) and
// the pen's advance.
struct Rendered {
  int width = 0, height = 0, left = 0, top = 0, pitch = 0;
  double advance = 0;
  std::vector<unsigned char> bits;
  bool At(int y, int x) const { return (bits[static_cast<std::size_t>(y) * pitch + (x >> 3)] & (0x80 >> (x & 7))) != 0; }
};

// false when FreeType cannot take the size.
bool RenderMono(Renderer& face, char32_t c, double size, Rendered& out) {
  FT_Face f = face.face();
  face.ForgetSize();
  if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72)) return false;
  if (FT_Load_Glyph(f, FT_Get_Char_Index(f, c), LoadFlags(face))) throw RenderError("cannot load " + CharName(c));
  FT_GlyphSlot slot = f->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO)) throw RenderError("cannot render " + CharName(c));
  const FT_Bitmap& bm = slot->bitmap;
  out.width = static_cast<int>(bm.width), out.height = static_cast<int>(bm.rows);
  out.left = slot->bitmap_left, out.top = slot->bitmap_top;
  out.pitch = std::abs(bm.pitch);
  out.advance = slot->advance.x / 64.0;
  out.bits.assign(bm.buffer, bm.buffer + static_cast<std::size_t>(out.pitch) * out.height);
  return true;
}

void Paint(const Rendered& r, int top, int left, CellGlyph& out) {
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      if (r.At(y, x)) SetDot(out, top + y, left + x);
}

// Renders the glyph of c at size pixels per em into the two cells, its
// advance centred across and its pen on the baseline; false (nothing drawn) when its ink
// would leave the box inside the blank border and cannot be moved into it.
bool PlaceWide(Renderer& face, char32_t c, double size, CellGlyph& out) {
  Rendered r;
  if (!RenderMono(face, c, size, r)) return false;
  const int w = r.width, h = r.height;
  if (w == 0 || h == 0) return true;  // a space
  const int box = 2 * CellOf(face);
  const int inner = box - 2;
  if (w > inner || h > inner) return false;
  int left = static_cast<int>(std::lround((box - r.advance) / 2)) + r.left;
  int top = kBaselineRow + 1 - r.top;
  left = std::clamp(left, 1, box - 1 - w);
  top = std::clamp(top, 1, kCellHeight - 1 - h);
  Paint(r, top, left, out);
  return true;
}

// The number of dots in a row that c's outline is (the contours of an
// ellipsis: of one size within a quarter, side by side, on one line); 0
// for any other outline.
int DotsInARow(Renderer& face, char32_t c) {
  FT_Face f = face.face();
  face.ForgetSize();
  if (FT_Load_Glyph(f, FT_Get_Char_Index(f, c), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) return 0;
  const FT_Outline& o = f->glyph->outline;
  if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE || o.n_contours < 2) return 0;
  std::vector<FT_BBox> boxes;
  for (int k = 0, first = 0; k < o.n_contours; first = o.contours[k++] + 1) {
    FT_BBox b{o.points[first].x, o.points[first].y, o.points[first].x, o.points[first].y};
    for (int i = first; i <= o.contours[k]; ++i) {
      b.xMin = std::min(b.xMin, o.points[i].x), b.xMax = std::max(b.xMax, o.points[i].x);
      b.yMin = std::min(b.yMin, o.points[i].y), b.yMax = std::max(b.yMax, o.points[i].y);
    }
    boxes.push_back(b);
  }
  std::sort(boxes.begin(), boxes.end(), [](const FT_BBox& a, const FT_BBox& b) { return a.xMin < b.xMin; });
  const double w = double(boxes[0].xMax - boxes[0].xMin), h = double(boxes[0].yMax - boxes[0].yMin);
  if (w <= 0 || h <= 0) return 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const FT_BBox& b = boxes[i];
    if (std::abs((b.xMax - b.xMin) - w) > w / 4 || std::abs((b.yMax - b.yMin) - h) > h / 4) return 0;
    if (std::abs(b.yMin - boxes[0].yMin) > h / 4) return 0;
    if (i > 0 && b.xMin <= boxes[i - 1].xMax) return 0;
  }
  return static_cast<int>(boxes.size());
}

// The ink box of c in the face's units; false for a glyph without ink.
bool UnitBox(Renderer& face, char32_t c, FT_BBox& box) {
  FT_Face f = face.face();
  face.ForgetSize();
  if (FT_Load_Glyph(f, FT_Get_Char_Index(f, c), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) return false;
  if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE || f->glyph->outline.n_points == 0) return false;
  FT_Outline_Get_CBox(&f->glyph->outline, &box);
  return box.xMax > box.xMin && box.yMax > box.yMin;
}

}  // namespace

bool HasInk(const CellGlyph& g) {
  return std::any_of(g.rows.begin(), g.rows.end(), [](std::uint8_t b) { return b != 0; });
}

void DrawFitted(Renderer& face, double size, char32_t c, CellGlyph& out) {
  Clear(out, 1, CellOf(face));
  const Glyph g = face.Make(c, size);
  const std::size_t stride = static_cast<std::size_t>(out.width + 7) / 8;
  for (int row = 0; row < kCellHeight; ++row) std::memcpy(&out.rows[row * stride], g.bits[row], stride);
}

void DrawFittedApart(Renderer& stroked, Renderer& plain, double size, char32_t c, CellGlyph& out) {
  DrawFitted(stroked, size, c, out);
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
      return;  // letters as kpfmake draws them
    default:
      break;
  }
  const int dots = DotsInARow(plain, c);
  if (dots < 2 || static_cast<int>(InkColumns(out).size()) >= dots) return;
  const int across = stroked.options().strokeX, up = stroked.options().strokeY;
  if (&stroked != &plain && (across > 0 || up > 0)) {
    CellGlyph apart;
    DrawFitted(plain, size, c, apart);
    DotBox ink;
    if (InkBox(apart, ink) && static_cast<int>(InkColumns(apart).size()) == dots) {
      // As kpfmake keeps ink off the cell's outer columns and top row.
      const DotBox room{1, kCellWidth - 2, 1, kCellHeight - 1};
      // The dots grow alike, as far as the narrowest gap allows.
      const int grow = std::clamp(NarrowestGap(apart) - KeptBlank(), 0, across);
      MoveInk(apart, -std::min(grow / 2, ink.left - room.left), 0);
      ThickenApart(apart, grow, up, room);
      InkBox(apart, ink);
      const int dx = static_cast<int>(std::floor((kCellWidth - 1 - ink.left - ink.right) / 2.0 + 0.5));
      MoveInk(apart, std::clamp(dx, room.left - ink.left, room.right - ink.right), 0);
      out = std::move(apart);
      return;
    }
  }
  // The face's own dots run together at this size: a blank column between.
  PartColumns(out, dots);
}

void DrawWide(Renderer& face, char32_t c, CellGlyph& out) {
  for (double size = kWideEm; size >= 8; size *= 0.94) {
    Clear(out, 2, CellOf(face));
    if (PlaceWide(face, c, size, out)) return;
  }
  Clear(out, 2, CellOf(face));
}

void ThickenWide(CellGlyph& g, const Stems& stroke) {
  DotBox ink;
  if ((stroke.across <= 0 && stroke.up <= 0) || !InkBox(g, ink)) return;
  const DotBox room{1, g.width - 2, 1, kCellHeight - 2};
  MoveInk(g, -std::min(std::max(stroke.across, 0) / 2, ink.left - room.left), 0);
  ThickenApart(g, std::max(stroke.across, 0), std::max(stroke.up, 0), room);
}

Stems StemsAtSize(Renderer& face, char32_t c, double size) {
  Rendered r;
  if (!face.Has(c) || !RenderMono(face, c, size, r) || r.width == 0 || r.height == 0) return {};
  CellGlyph g;
  g.width = r.width, g.height = r.height;
  g.rows.assign(static_cast<std::size_t>((g.width + 7) / 8) * g.height, 0);
  Paint(r, 0, 0, g);
  return MeasureStems(g);
}

bool SymbolExtent(Renderer& face, char32_t c, double& height, double& width) {
  FT_BBox box;
  if (!UnitBox(face, c, box)) return false;
  height = static_cast<double>(box.yMax - box.yMin);
  width = static_cast<double>(box.xMax - box.xMin);
  return true;
}

double SymbolSize(Renderer& face, char32_t c, const SymbolFit& fit) {
  double h = 0, w = 0;
  if (!SymbolExtent(face, c, h, w)) return 0;
  const double em = face.face()->units_per_EM;
  const int rows = fit.rows - std::max(fit.stroke.up, 0), width = fit.width - std::max(fit.stroke.across, 0);
  return std::min(rows * em / h, width * em / w);
}

void DrawSymbol(Renderer& face, char32_t c, double size, int cells, const SymbolFit& fit, CellGlyph& out) {
  const int across = std::max(fit.stroke.across, 0), up = std::max(fit.stroke.up, 0);
  const int rows = fit.rows - up, width = fit.width - across;
  for (int attempt = 0; attempt < 40 && size >= 4; ++attempt, size *= 0.97) {
    Clear(out, cells, CellOf(face));
    Rendered r;
    if (!RenderMono(face, c, size, r)) continue;
    if (r.width == 0 || r.height == 0) return;
    if (r.height > rows || r.width > width) continue;
    // The ink as it will be once thickened: centred across, its middle on
    // the row asked for, inside the blank border.
    const int w = r.width + across, h = r.height + up;
    const int left = std::clamp(static_cast<int>(std::lround((out.width - w) / 2.0)), 1, out.width - 1 - w);
    const int top = std::clamp(static_cast<int>(std::lround(fit.middle - (h - 1) / 2.0)), 1, kCellHeight - 1 - h);
    Paint(r, top + up, left, out);
    ThickenApart(out, across, up, DotBox{1, out.width - 2, 1, kCellHeight - 2});
    return;
  }
  Clear(out, cells, CellOf(face));
}

void DrawEdgeToEdge(Renderer& face, char32_t c, int cells, CellGlyph& out) {
  Clear(out, cells, CellOf(face));
  FT_Face f = face.face();
  face.ForgetSize();
  const FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP;
  FT_BBox box{};
  const FT_UInt full = FT_Get_Char_Index(f, 0x2588);
  if (full && !FT_Load_Glyph(f, full, flags) && f->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_Outline_Get_CBox(&f->glyph->outline, &box);
  if (FT_Load_Glyph(f, FT_Get_Char_Index(f, c), flags)) throw RenderError("cannot load " + CharName(c));
  FT_GlyphSlot slot = f->glyph;
  if (box.xMax <= box.xMin || box.yMax <= box.yMin) box = {0, f->descender, slot->advance.x, f->ascender};
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || box.xMax <= box.xMin || box.yMax <= box.yMin) return;
  const FT_Outline& o = slot->outline;
  if (o.n_points == 0) return;
  std::vector<FT_Vector> points(o.points, o.points + o.n_points);
  const double kx = out.width * 64.0 / double(box.xMax - box.xMin);
  const double ky = kCellHeight * 64.0 / double(box.yMax - box.yMin);
  for (FT_Vector& p : points) {
    p.x = std::lround((p.x - box.xMin) * kx);
    p.y = std::lround((p.y - box.yMin) * ky);
  }
  FT_Outline outline = o;
  outline.points = points.data();
  FT_Bitmap bm;
  FT_Bitmap_Init(&bm);
  bm.rows = kCellHeight;
  bm.width = static_cast<unsigned>(out.width);
  bm.pitch = (out.width + 7) / 8;
  bm.pixel_mode = FT_PIXEL_MODE_MONO;
  bm.num_grays = 2;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(bm.pitch) * kCellHeight, 0);
  bm.buffer = buffer.data();
  if (FT_Outline_Get_Bitmap(face.library(), &outline, &bm)) throw RenderError("cannot render " + CharName(c));
  // Row 0 of the bitmap is the top of the box, as in the cells.
  std::copy(buffer.begin(), buffer.end(), out.rows.begin());
}

}  // namespace kopran::glyph
