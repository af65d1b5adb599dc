// The drawings of a character into its cells (see cell_draw.h).
#include "glyph/cell_draw.h"

#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Renders the glyph of c at size pixels per em into the two cells, its
// advance centred across and its pen on the baseline; false (nothing drawn) when its ink
// would leave the box inside the blank border and cannot be moved into it.
bool PlaceWide(Renderer& face, char32_t c, double size, CellGlyph& out) {
  FT_Face f = face.face();
  face.ForgetSize();
  if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72)) return false;
  if (FT_Load_Glyph(f, FT_Get_Char_Index(f, c), LoadFlags(face))) throw RenderError("cannot load " + CharName(c));
  FT_GlyphSlot slot = f->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO)) throw RenderError("cannot render " + CharName(c));
  const FT_Bitmap& bm = slot->bitmap;
  const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  if (w == 0 || h == 0) return true;  // a space
  const int box = 2 * CellOf(face);
  const int inner = box - 2;
  if (w > inner || h > inner) return false;
  const double advance = slot->advance.x / 64.0;
  int left = static_cast<int>(std::lround((box - advance) / 2)) + slot->bitmap_left;
  int top = kBaselineRow + 1 - slot->bitmap_top;
  left = std::clamp(left, 1, box - 1 - w);
  top = std::clamp(top, 1, kCellHeight - 1 - h);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = bm.buffer + static_cast<long>(y) * bm.pitch;
    for (int x = 0; x < w; ++x)
      if (row[x >> 3] & (0x80 >> (x & 7))) SetDot(out, top + y, left + x);
  }
  return true;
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

void DrawWide(Renderer& face, char32_t c, CellGlyph& out) {
  for (double size = kWideEm; size >= 8; size *= 0.94) {
    Clear(out, 2, CellOf(face));
    if (PlaceWide(face, c, size, out)) return;
  }
  Clear(out, 2, CellOf(face));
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
