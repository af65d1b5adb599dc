// The drawing of kpfmake (see renderer.h): the face, its sizes, the
// hinted outlines and their rendering into dots.
#include "glyph/renderer.h"

#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sys/io.h"
#include "text/escape.h"
#include "text/viscii.h"

namespace kopran::glyph {

namespace {

// Ink is kept off the outer columns and the top row, so that neighbouring
// cells at the pitch of the cell and 6 lines per inch never run together.
constexpr int kFirstColumn = 1;
constexpr int kFirstRow = 1;
constexpr int kLastRow = kRenderCellHeight - 1;

// A name or value from the command line as a message shows it: its
// control characters escaped, so that a message cannot act on the terminal.
std::string Shown(const std::string& text) { return kopran::EscapeControls(text); }

std::string Utf8(char32_t c) {
  std::string s;
  kopran::AppendUtf8(s, c);
  return s;
}

}  // namespace

std::string CharName(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return std::string(buf) + " " + Utf8(c);
}

// The plain Latin letter under a Vietnamese vowel with its marks, so that
// every form of a vowel stands where the plain vowel stands.
char32_t BaseLetter(char32_t c) {
  static const char* const kFamilies[] = {
      "aàáảãạăằắẳẵặâầấẩẫậ", "AÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ", "eèéẻẽẹêềếểễệ",
      "EÈÉẺẼẸÊỀẾỂỄỆ",       "iìíỉĩị",             "IÌÍỈĨỊ",
      "oòóỏõọôồốổỗộơờớởỡợ", "OÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢ", "uùúủũụưừứửữự",
      "UÙÚỦŨỤƯỪỨỬỮỰ",       "yỳýỷỹỵ",             "YỲÝỶỸỴ",
  };
  for (const char* family : kFamilies) {
    const auto* p = reinterpret_cast<const unsigned char*>(family);
    std::size_t n = std::strlen(family);
    for (std::size_t i = 0; i < n;) {
      char32_t u = 0;
      int len = kopran::DecodeUtf8(p + i, n - i, &u);
      if (len <= 0) break;
      if (u == c) return static_cast<char32_t>(family[0]);
      i += static_cast<std::size_t>(len);
    }
  }
  return c;
}

// The letters and digits that set the size: their tallest top and deepest
// bottom must fit the cell at the size chosen by default.
bool SetsTheSize(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  return true;  // every other character in the set is a Vietnamese letter
}

// The letters with a dot below: their dot is placed under the body with a
// blank row between.
bool HasDotBelow(char32_t c) {
  static const std::u32string kDotBelow = U"ạặậẹệịọộợụựỵẠẶẬẸỆỊỌỘỢỤỰỴ";
  return kDotBelow.find(c) != std::u32string::npos;
}

Renderer::Renderer(const RenderOptions& opt) : opt_(opt) {
  // The destructor does not run when the constructor throws: what was
  // opened is closed here first.
  try {
    Open();
  } catch (...) {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
    throw;
  }
}

void Renderer::Open() {
  const RenderOptions& opt = opt_;
  if (FT_Init_FreeType(&library_)) throw RenderError("cannot start FreeType");
  if (FILE* f = std::fopen(opt.font.c_str(), "rb")) {
    std::fclose(f);
  } else {
    throw RenderError(Shown(opt.font) + ": cannot open: " + kopran::sys::ErrnoReason(errno));
  }
  struct stat st;
  if (stat(opt.font.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw RenderError(Shown(opt.font) + ": not a font file");
  FT_Error err = FT_New_Face(library_, opt.font.c_str(), opt.faceIndex, &face_);
  if (err == FT_Err_Unknown_File_Format) throw RenderError(Shown(opt.font) + ": not an OpenType or TrueType font");
  if (err) {
    const char* why = FT_Error_String(err);
    throw RenderError(Shown(opt.font) + ": cannot read the font (" + (why ? why : "FreeType error " + std::to_string(err)) + ")");
  }
  if (!face_->charmap || face_->charmap->encoding != FT_ENCODING_UNICODE) {
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE))
      throw RenderError(Shown(opt.font) + ": the font has no Unicode character map");
  }
  if (!FT_IS_SCALABLE(face_)) throw RenderError(Shown(opt.font) + ": not an outline font");
}

Renderer::~Renderer() {
  if (face_) FT_Done_Face(face_);
  FT_Done_FreeType(library_);
}

// The size in pixels per em that makes the capital H cap_rows tall.
double Renderer::CapRowsSize(double rows) {
  if (!Has('H') || FT_Load_Glyph(face_, FT_Get_Char_Index(face_, 'H'), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP))
    throw RenderError(Shown(opt_.font) + ": --cap-rows needs the letter H");
  FT_BBox box;
  FT_Outline_Get_CBox(&face_->glyph->outline, &box);
  if (box.yMax <= 0) throw RenderError(Shown(opt_.font) + ": the H has no height");
  return rows * face_->units_per_EM / static_cast<double>(box.yMax);
}

// The default size: the largest at which every letter, the capitals with
// their stacked marks above all, fits the cell at its full height with
// its marks at full size (deep descenders and tall ascenders are
// compressed, not counted).
double Renderer::FitSize(const std::vector<char32_t>& chars) {
  // The search tries the capitals with marks, the letters that set the
  // size; the size found is then checked against every letter and
  // lowered until all fit.
  std::vector<char32_t> all, capitals;
  for (char32_t c : chars) {
    if (!c || !SetsTheSize(c) || !Has(c)) continue;
    all.push_back(c);
    char32_t b = BaseLetter(c);
    if (b != c && b >= 'A' && b <= 'Z') capitals.push_back(c);
  }
  auto fits = [&](double size, const std::vector<char32_t>& letters) {
    for (char32_t c : letters) {
      Raster r;
      if (!Layout(c, size, opt_.condense, 1, 1.0, r)) return false;
    }
    return true;
  };
  double lo = 8, hi = 90;
  if (!fits(lo, all)) throw RenderError(Shown(opt_.font) + ": the font's letters are too tall or deep to fit the cell");
  while (hi - lo > 0.05) {
    double mid = (lo + hi) / 2;
    (fits(mid, capitals.empty() ? all : capitals) ? lo : hi) = mid;
  }
  while (lo > 8 && !fits(lo, all)) lo = std::max(8.0, lo - 0.05);
  return lo;
}

// Renders c into a cell: lays it out (body, marks, descent), narrows it
// until it fits the width, shrinks it when even that layout cannot fit
// the height, then centres it (by its plain base letter where it has one)
// and applies the user's horizontal shift.
Glyph Renderer::Make(char32_t c, double size) {
  Glyph g;
  if (!c || c == ' ' || !Has(c)) return g;
  const int cellWidth = std::clamp(opt_.cellWidth, kMinRenderCellWidth, kRenderCellWidth);
  const int lastColumn = cellWidth - 2;
  const int width = lastColumn - kFirstColumn + 1;
  const int baseline = kRenderBaselineRow - opt_.shiftY;  // the cell row just below the pen
  double sx = opt_.condense, sy = 1;
  Raster r;
  for (int attempt = 0;; ++attempt) {
    bool placed = Layout(c, size, sx, sy, opt_.markScale, r);
    if (placed && r.Empty()) return g;
    bool wide = placed && r.maxX - r.minX + 1 > width;
    if (placed && !wide) break;
    if (attempt == 60) throw RenderError(Shown(opt_.font) + ": cannot fit " + CharName(c) + " into the cell");
    if (wide) sx *= std::min(0.98, (width - 0.5) / (r.maxX - r.minX + 1));
    if (!placed) sx *= 0.97, sy *= 0.97;
  }
  g.scaleX = sx, g.scaleY = sy;

  // Centre the ink of the base letter (or of the glyph) in the cell.
  int minX = r.minX, maxX = r.maxX;
  char32_t base = BaseLetter(c);
  if (base != c && Has(base)) {
    Raster b;
    if (Layout(base, size, sx, sy, opt_.markScale, b) && !b.Empty()) minX = b.minX, maxX = b.maxX;
  }
  int dx = static_cast<int>(std::floor((cellWidth - 1 - minX - maxX) / 2.0 + 0.5)) + opt_.shiftX;
  dx = std::clamp(dx, kFirstColumn - r.minX, lastColumn - r.maxX);

  g.left = r.minX + dx, g.right = r.maxX + dx;
  g.top = baseline - 1 - r.maxY, g.bottom = baseline - 1 - r.minY;
  for (auto [x, y] : r.dots) {
    int col = x + dx, row = baseline - 1 - y;
    g.bits[row][col >> 3] |= static_cast<unsigned char>(0x80 >> (col & 7));
  }
  return g;
}

int Renderer::TopDot() const { return kRenderBaselineRow - opt_.shiftY - 1 - kFirstRow; }
int Renderer::BottomDot() const { return kRenderBaselineRow - opt_.shiftY - 1 - kLastRow; }

// Loads the hinted outline of c at the size, scaled by sx across and sy
// up, split into its contours.
std::vector<Contour> Renderer::Load(char32_t c, double size, double sx, double sy) {
  std::vector<Contour> contours;
  FT_UInt index = FT_Get_Char_Index(face_, c);
  if (!index) return contours;
  auto w = static_cast<FT_F26Dot6>(std::lround(size * sx * 64));
  auto h = static_cast<FT_F26Dot6>(std::lround(size * sy * 64));
  w = std::max<FT_F26Dot6>(w, 64), h = std::max<FT_F26Dot6>(h, 64);
  if (w != sizeW_ || h != sizeH_) {
    if (FT_Set_Char_Size(face_, w, h, 72, 72)) throw RenderError(Shown(opt_.font) + ": cannot set the size");
    sizeW_ = w, sizeH_ = h;
  }
  FT_Int32 flags = FT_LOAD_NO_BITMAP;
  if (opt_.hinting == "none") flags |= FT_LOAD_NO_HINTING;
  else flags |= opt_.threshold ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
  if (opt_.hinting == "auto") flags |= FT_LOAD_FORCE_AUTOHINT;
  if (FT_Load_Glyph(face_, index, flags)) throw RenderError(Shown(opt_.font) + ": cannot load the glyph of " + CharName(c));
  FT_GlyphSlot slot = face_->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return contours;
  const FT_Outline& o = slot->outline;
  outlineFlags_ = o.flags;
  int first = 0;
  for (int k = 0; k < o.n_contours; ++k) {
    Contour ct;
    int last = o.contours[k];
    for (int i = first; i <= last; ++i) {
      ct.points.push_back(o.points[i]);
      ct.tags.push_back(o.tags[i]);
    }
    first = last + 1;
    if (ct.points.empty()) continue;
    ct.xMin = ct.xMax = ct.points[0].x;
    ct.yMin = ct.yMax = ct.points[0].y;
    for (const FT_Vector& p : ct.points) {
      ct.xMin = std::min(ct.xMin, p.x), ct.xMax = std::max(ct.xMax, p.x);
      ct.yMin = std::min(ct.yMin, p.y), ct.yMax = std::max(ct.yMax, p.y);
    }
    contours.push_back(std::move(ct));
  }
  return contours;
}

// The top of the hinted outline of c (26.6), 0 when the font lacks it;
// kept for the last size and scales asked for.
FT_Pos Renderer::Top(char32_t c, double size, double sx, double sy) {
  if (size != topSize_ || sx != topSx_ || sy != topSy_) tops_.clear(), topSize_ = size, topSx_ = sx, topSy_ = sy;
  auto it = std::find_if(tops_.begin(), tops_.end(), [c](const auto& t) { return t.first == c; });
  if (it != tops_.end()) return it->second;
  const int flags = outlineFlags_;
  FT_Pos top = 0;
  for (const Contour& ct : Load(c, size, sx, sy)) top = std::max(top, ct.yMax);
  outlineFlags_ = flags;
  tops_.emplace_back(c, top);
  return top;
}

// Rasterizes the contours with y mapped by f, then thickens the strokes
// by the --stroke dots (to the right and upwards).
Raster Renderer::Rasterize(const std::vector<const Contour*>& parts, const std::function<FT_Pos(FT_Pos)>& f) {
  Raster r;
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  for (const Contour* ct : parts) {
    for (std::size_t i = 0; i < ct->points.size(); ++i) {
      points.push_back({ct->points[i].x, f(ct->points[i].y)});
      tags.push_back(ct->tags[i]);
    }
    ends.push_back(static_cast<short>(points.size() - 1));
  }
  if (points.empty()) return r;
  FT_Outline outline{};
  outline.n_contours = static_cast<short>(ends.size());
  outline.n_points = static_cast<short>(points.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = ends.data();
  outline.flags = outlineFlags_ & (FT_OUTLINE_EVEN_ODD_FILL | FT_OUTLINE_REVERSE_FILL);
  if (opt_.bold > 0) FT_Outline_Embolden(&outline, std::lround(opt_.bold * 64));
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const int x0 = static_cast<int>(std::floor(box.xMin / 64.0)) - 1;
  const int y0 = static_cast<int>(std::floor(box.yMin / 64.0)) - 1;
  const int w = static_cast<int>(std::ceil(box.xMax / 64.0)) + 1 - x0;
  const int h = static_cast<int>(std::ceil(box.yMax / 64.0)) + 1 - y0;
  FT_Outline_Translate(&outline, -x0 * 64, -y0 * 64);
  FT_Bitmap bm;
  FT_Bitmap_Init(&bm);
  bm.rows = static_cast<unsigned>(h);
  bm.width = static_cast<unsigned>(w);
  const bool mono = opt_.threshold == 0;
  bm.pitch = mono ? (w + 7) / 8 : w;
  bm.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
  bm.num_grays = mono ? 2 : 256;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(bm.pitch) * h, 0);
  bm.buffer = buffer.data();
  if (FT_Outline_Get_Bitmap(library_, &outline, &bm)) throw RenderError(Shown(opt_.font) + ": cannot render a glyph");
  const int sxDots = opt_.strokeX, syDots = opt_.strokeY;
  const int gw = w + sxDots, gh = h + syDots;
  std::vector<char> grid(static_cast<std::size_t>(gw) * gh, 0);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = buffer.data() + static_cast<long>(y) * bm.pitch;
    for (int x = 0; x < w; ++x) {
      bool on = mono ? (row[x >> 3] & (0x80 >> (x & 7))) != 0 : row[x] >= opt_.threshold;
      if (!on) continue;
      int gy = h - 1 - y;  // upwards
      for (int a = 0; a <= sxDots; ++a)
        for (int b = 0; b <= syDots; ++b) grid[static_cast<std::size_t>(gy + b) * gw + x + a] = 1;
    }
  }
  for (int gy = 0; gy < gh; ++gy)
    for (int x = 0; x < gw; ++x)
      if (grid[static_cast<std::size_t>(gy) * gw + x]) Add(r, x0 + x, y0 + gy);
  return r;
}

void Renderer::Add(Raster& r, int x, int y) {
  if (r.Empty()) {
    r.minX = r.maxX = x;
    r.minY = r.maxY = y;
  } else {
    r.minX = std::min(r.minX, x), r.maxX = std::max(r.maxX, x);
    r.minY = std::min(r.minY, y), r.maxY = std::max(r.maxY, y);
  }
  r.dots.emplace_back(x, y);
}

// Whether a dot of b, moved up by dy, touches (or is) a dot of a.
bool Renderer::Touches(const Raster& a, const Raster& b, int dy) {
  for (auto [x, y] : b.dots)
    for (auto [ax, ay] : a.dots)
      if (std::abs(ax - x) <= 1 && std::abs(ay - y - dy) <= 1) return true;
  return false;
}

void Renderer::Append(Raster& to, const Raster& from, int dy) {
  for (auto [x, y] : from.dots) Add(to, x, y + dy);
}

}  // namespace kopran::glyph
