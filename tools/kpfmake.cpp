// kpfmake: renders an OpenType or TrueType font into a KOPRAN2 font file
// (.kpf): 256 glyph records of 50 raster rows by 4 bytes, 25 by 50 dots at
// 300 dpi, baseline at row 42. Record k holds the glyph that the printer
// prints for font code k, the code that the translation table gives the
// VISCII byte of the character.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sys/io.h"
#include "sys/replace.h"
#include "text/escape.h"
#include "text/translate.h"
#include "text/viscii.h"

namespace {

constexpr int kCellWidth = 25;
constexpr int kCellHeight = 50;
constexpr int kBaselineRow = 42;
constexpr int kRecordSize = 200;
// Ink is kept off the outer columns and the top row, so that neighbouring
// cells at 12 characters per inch and 6 lines per inch never run together.
constexpr int kFirstColumn = 1;
constexpr int kLastColumn = kCellWidth - 2;
constexpr int kFirstRow = 1;
constexpr int kLastRow = kCellHeight - 1;

const char kUsage[] =
    "Usage: kpfmake [OPTIONS] FONT OUT.kpf\n"
    "Renders the OpenType or TrueType font FONT into the KOPRAN2 font file OUT.kpf:\n"
    "256 glyphs of 25 by 50 dots at 300 dpi, baseline at row 42, each at the font\n"
    "code that the translation table gives its VISCII character.\n"
    "\n"
    "Options:\n"
    "  --size PX         pixels per em (dots at 300 dpi; 41.67 is 10 points).\n"
    "                    By default the largest size at which every letter fits\n"
    "                    the cell with its marks at full size: the capitals with\n"
    "                    stacked marks (Ẫ, Ổ) set it. Deep descenders and tall\n"
    "                    ascenders do not: their part beyond the 8 rows below\n"
    "                    the baseline or beyond the capitals is compressed.\n"
    "  --cap-rows N      instead, the size that makes the capital H N rows tall.\n"
    "  --condense F      scale every glyph across by F (0.5 to 1.5), for wide\n"
    "                    faces; glyphs still wider than the cell are narrowed.\n"
    "  --mark-scale F    where a capital's marks do not fit above it with a blank\n"
    "                    row under each, shrink them upright, down to F of their\n"
    "                    height (default 0.7), before shrinking the letter.\n"
    "  --mark-height F   draw the marks above F times their height (0.5 to 2):\n"
    "                    steeper acutes and graves for faces with flat ones.\n"
    "  --horn-weight N   thicken the horn of Ơ, ơ, Ư, ư and their forms by N dots\n"
    "                    (0-3), for faces whose horn is too small to tell U from Ư.\n"
    "  --hinting MODE    auto (default): FreeType's auto-hinter, which snaps the\n"
    "                    stems of every face to whole dots so that equal strokes\n"
    "                    get equal widths; native: the font's own hints; none.\n"
    "  --stroke-x DOTS   thicken every stroke by DOTS whole dots across (0-4),\n"
    "  --stroke-y DOTS   and upwards, after the hinted rendering: stems stay equal.\n"
    "  --shift-x DOTS    move every glyph right (negative: left) by DOTS.\n"
    "  --shift-y DOTS    move every glyph up (negative: down) by DOTS; the size\n"
    "                    chosen by default follows the moved baseline.\n"
    "  --bold DOTS       thicken every outline by DOTS (fractions allowed) before\n"
    "                    the rendering; --stroke-x keeps stems more even.\n"
    "  --threshold N     render with anti-aliasing and set the dots whose\n"
    "                    coverage is at least N of 255 (1 to 255); by default\n"
    "                    FreeType's monochrome renderer sets the dots.\n"
    "  --allow-missing   build even when the font lacks some characters; their\n"
    "                    cells stay blank.\n"
    "  --chars TEXT      write, instead of a font file, one 200-byte record for\n"
    "                    each character of the UTF-8 TEXT, rendered exactly as\n"
    "                    in the font file.\n"
    "  --report          print one line per glyph: the font code, the character,\n"
    "                    its ink box in the cell (columns and rows) and its\n"
    "                    horizontal and vertical scale.\n"
    "  --help            show this text.\n"
    "\n"
    "Marks stand above the letter with at least one blank row between, stacked\n"
    "marks with a blank row between them, a dot below under the letter likewise.\n"
    "Glyphs wider than the cell are narrowed and glyphs that cannot fit otherwise\n"
    "are made smaller; nothing is clipped. Letters are centred in the 25-dot width.\n"
    "Exit status: 0 on success, 1 when the font is missing, unreadable or lacks\n"
    "characters, 2 on a usage error.\n";

struct Options {
  std::string font;
  std::string out;
  double size = 0;  // 0: chosen from the font
  int shiftX = 0;
  int shiftY = 0;
  double capRows = 0;  // > 0: the size that makes H this many rows tall
  double condense = 1;
  double markScale = 0.7;
  double markHeight = 1;
  int hornWeight = 0;
  std::string hinting = "auto";
  int strokeX = 0, strokeY = 0;
  double bold = 0;
  int threshold = 0;  // 0: monochrome rendering
  bool allowMissing = false;
  bool report = false;
  std::optional<std::string> chars;
};

struct Glyph {
  unsigned char bits[kCellHeight][4] = {};
  int left = 0, right = -1, top = 0, bottom = -1;  // ink box in the cell
  double scaleX = 1, scaleY = 1;
  bool Empty() const { return right < left; }
};

// A rendered glyph before placement: its dots relative to the pen position
// on the baseline (x to the right, y upwards).
struct Raster {
  std::vector<std::pair<int, int>> dots;
  int minX = 0, maxX = -1, minY = 0, maxY = -1;
  bool Empty() const { return maxX < minX; }
};

// A name or value from the command line as a message shows it: its
// control characters escaped, so that a message cannot act on the terminal.
std::string Shown(const std::string& text) { return kopran::EscapeControls(text); }

[[noreturn]] void Fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "kpfmake: %s\n", message.c_str());
  std::exit(status);
}

std::string Utf8(char32_t c) {
  std::string s;
  kopran::AppendUtf8(s, c);
  return s;
}

std::string CharName(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return std::string(buf) + " " + Utf8(c);
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The character that each font code holds: code Translate[b] holds the
// character of VISCII byte b. Where a control byte and a letter share a
// code the letter wins; codes that no printable character reaches, the
// tab code among them, are 0 (blank).
std::vector<char32_t> CodeCharacters() {
  std::vector<char32_t> chars(256, 0);
  for (int b = 0; b < 256; ++b) {
    char32_t c = kopran::VisciiToUnicode[b];
    if (IsControl(c)) continue;
    chars[kopran::Translate[b]] = c;
  }
  return chars;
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

// A contour of a hinted outline, in 26.6 pixel units.
struct Contour {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  FT_Pos xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// The letters with a dot below: their dot is placed under the body with a
// blank row between.
bool HasDotBelow(char32_t c) {
  static const std::u32string kDotBelow = U"ạặậẹệịọộợụựỵẠẶẬẸỆỊỌỘỢỤỰỴ";
  return kDotBelow.find(c) != std::u32string::npos;
}

class Renderer {
 public:
  Renderer(const Options& opt) : opt_(opt) {
    if (FT_Init_FreeType(&library_)) Fail("cannot start FreeType");
    if (FILE* f = std::fopen(opt.font.c_str(), "rb")) {
      std::fclose(f);
    } else {
      Fail(Shown(opt.font) + ": cannot open: " + kopran::sys::ErrnoReason(errno));
    }
    struct stat st;
    if (stat(opt.font.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) Fail(Shown(opt.font) + ": not a font file");
    FT_Error err = FT_New_Face(library_, opt.font.c_str(), 0, &face_);
    if (err == FT_Err_Unknown_File_Format) Fail(Shown(opt.font) + ": not an OpenType or TrueType font");
    if (err) {
      const char* why = FT_Error_String(err);
      Fail(Shown(opt.font) + ": cannot read the font (" + (why ? why : "FreeType error " + std::to_string(err)) + ")");
    }
    if (!face_->charmap || face_->charmap->encoding != FT_ENCODING_UNICODE) {
      if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE))
        Fail(Shown(opt.font) + ": the font has no Unicode character map");
    }
    if (!FT_IS_SCALABLE(face_)) Fail(Shown(opt.font) + ": not an outline font");
  }
  ~Renderer() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  bool Has(char32_t c) const { return FT_Get_Char_Index(face_, c) != 0; }

  // The size in pixels per em that makes the capital H cap_rows tall.
  double CapRowsSize(double rows) {
    if (!Has('H') || FT_Load_Glyph(face_, FT_Get_Char_Index(face_, 'H'), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP))
      Fail(Shown(opt_.font) + ": --cap-rows needs the letter H");
    FT_BBox box;
    FT_Outline_Get_CBox(&face_->glyph->outline, &box);
    if (box.yMax <= 0) Fail(Shown(opt_.font) + ": the H has no height");
    return rows * face_->units_per_EM / static_cast<double>(box.yMax);
  }

  // The default size: the largest at which every letter, the capitals with
  // their stacked marks above all, fits the cell at its full height with
  // its marks at full size (deep descenders and tall ascenders are
  // compressed, not counted).
  double FitSize(const std::vector<char32_t>& chars) {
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
    if (!fits(lo, all)) Fail(Shown(opt_.font) + ": the font's letters are too tall or deep to fit the cell");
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
  Glyph Make(char32_t c, double size) {
    Glyph g;
    if (!c || c == ' ' || !Has(c)) return g;
    const int width = kLastColumn - kFirstColumn + 1;
    const int baseline = kBaselineRow - opt_.shiftY;  // the cell row just below the pen
    double sx = opt_.condense, sy = 1;
    Raster r;
    for (int attempt = 0;; ++attempt) {
      bool placed = Layout(c, size, sx, sy, opt_.markScale, r);
      if (placed && r.Empty()) return g;
      bool wide = placed && r.maxX - r.minX + 1 > width;
      if (placed && !wide) break;
      if (attempt == 60) Fail(Shown(opt_.font) + ": cannot fit " + CharName(c) + " into the cell");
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
    int dx = static_cast<int>(std::floor((kCellWidth - 1 - minX - maxX) / 2.0 + 0.5)) + opt_.shiftX;
    dx = std::clamp(dx, kFirstColumn - r.minX, kLastColumn - r.maxX);

    g.left = r.minX + dx, g.right = r.maxX + dx;
    g.top = baseline - 1 - r.maxY, g.bottom = baseline - 1 - r.minY;
    for (auto [x, y] : r.dots) {
      int col = x + dx, row = baseline - 1 - y;
      g.bits[row][col >> 3] |= static_cast<unsigned char>(0x80 >> (col & 7));
    }
    return g;
  }

 private:
  // The highest and lowest dot rows a glyph may use, counted upwards from
  // the row just above the baseline (0).
  int TopDot() const { return kBaselineRow - opt_.shiftY - 1 - kFirstRow; }
  int BottomDot() const { return kBaselineRow - opt_.shiftY - 1 - kLastRow; }

  // Loads the hinted outline of c at the size, scaled by sx across and sy
  // up, split into its contours.
  std::vector<Contour> Load(char32_t c, double size, double sx, double sy) {
    std::vector<Contour> contours;
    FT_UInt index = FT_Get_Char_Index(face_, c);
    if (!index) return contours;
    auto w = static_cast<FT_F26Dot6>(std::lround(size * sx * 64));
    auto h = static_cast<FT_F26Dot6>(std::lround(size * sy * 64));
    w = std::max<FT_F26Dot6>(w, 64), h = std::max<FT_F26Dot6>(h, 64);
    if (w != sizeW_ || h != sizeH_) {
      if (FT_Set_Char_Size(face_, w, h, 72, 72)) Fail(Shown(opt_.font) + ": cannot set the size");
      sizeW_ = w, sizeH_ = h;
    }
    FT_Int32 flags = FT_LOAD_NO_BITMAP;
    if (opt_.hinting == "none") flags |= FT_LOAD_NO_HINTING;
    else flags |= opt_.threshold ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
    if (opt_.hinting == "auto") flags |= FT_LOAD_FORCE_AUTOHINT;
    if (FT_Load_Glyph(face_, index, flags)) Fail(Shown(opt_.font) + ": cannot load the glyph of " + CharName(c));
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
  FT_Pos Top(char32_t c, double size, double sx, double sy) {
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
  template <typename F>
  Raster Rasterize(const std::vector<const Contour*>& parts, F f) {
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
    if (FT_Outline_Get_Bitmap(library_, &outline, &bm)) Fail(Shown(opt_.font) + ": cannot render a glyph");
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

  static void Add(Raster& r, int x, int y) {
    if (r.Empty()) {
      r.minX = r.maxX = x;
      r.minY = r.maxY = y;
    } else {
      r.minX = std::min(r.minX, x), r.maxX = std::max(r.maxX, x);
      r.minY = std::min(r.minY, y), r.maxY = std::max(r.maxY, y);
    }
    r.dots.emplace_back(x, y);
  }
  // The letter without its horn, for the letters with one: o for ơ and its
  // marked forms, U for Ư and its forms; empty for the others.
  static std::u32string HornOf(char32_t c) {
    static const std::u32string kForms[4] = {U"ơờớởỡợ", U"ưừứửữự", U"ƠỜỚỞỠỢ", U"ƯỪỨỬỮỰ"};
    static const char32_t kPlain[4] = {U'o', U'u', U'O', U'U'};
    for (int k = 0; k < 4; ++k)
      if (kForms[k].find(c) != std::u32string::npos) return std::u32string(1, kPlain[k]);
    return {};
  }

  // The dots of the horn of c in its body b: the dots of b at the upper
  // right that the plain letter, laid out alike, lacks.
  std::vector<std::pair<int, int>> HornDots(char32_t c, const Raster& b, double size, double sx, double sy) {
    std::vector<std::pair<int, int>> horn;
    Raster plain;
    const int weight = opt_.hornWeight;
    opt_.hornWeight = 0;
    bool ok = Layout(HornOf(c)[0], size, sx, sy, 1.0, plain);
    opt_.hornWeight = weight;
    if (!ok || plain.Empty()) return horn;
    const int midX = (plain.minX + plain.maxX) / 2, midY = plain.maxY - 2;
    std::vector<std::pair<int, int>> have = plain.dots;
    std::sort(have.begin(), have.end());
    for (auto d : b.dots)
      if (d.first > midX && d.second > midY && !std::binary_search(have.begin(), have.end(), d)) horn.push_back(d);
    return horn;
  }

  // Thickens the given dots of r by the --horn-weight dots, to the right
  // and upwards.
  void Embolden(Raster& r, const std::vector<std::pair<int, int>>& dots) {
    std::vector<std::pair<int, int>> have = r.dots;
    std::sort(have.begin(), have.end());
    for (auto [x, y] : dots)
      for (int a = 0; a <= opt_.hornWeight; ++a)
        for (int b = 0; b <= opt_.hornWeight; ++b) {
          std::pair<int, int> d{x + a, y + b};
          if (!std::binary_search(have.begin(), have.end(), d)) {
            have.insert(std::upper_bound(have.begin(), have.end(), d), d);
            Add(r, d.first, d.second);
          }
        }
  }

  // Whether a dot of b, moved up by dy, touches (or is) a dot of a.
  static bool Touches(const Raster& a, const Raster& b, int dy) {
    for (auto [x, y] : b.dots)
      for (auto [ax, ay] : a.dots)
        if (std::abs(ax - x) <= 1 && std::abs(ay - y - dy) <= 1) return true;
    return false;
  }
  static void Append(Raster& to, const Raster& from, int dy) {
    for (auto [x, y] : from.dots) Add(to, x, y + dy);
  }

  // Lays out c at the size and scales: its body at its height, the part
  // above the capitals' height and the part below the descent rows
  // compressed into the cell, each mark above the body (and each layer of
  // stacked marks above the one below) with at least one blank row between,
  // marks shrunk upright down to min_mark_scale where the rows run out; a
  // dot below stands under the body with a blank row between. False when
  // the glyph cannot be laid out at these scales.
  bool Layout(char32_t c, double size, double sx, double sy, double minMarkScale, Raster& out) {
    out = Raster();
    std::vector<Contour> contours = Load(c, size, sx, sy);
    if (contours.empty()) return true;
    const char32_t base = BaseLetter(c);
    const bool marked = base != c;
    const bool upper = base >= 'A' && base <= 'Z';
    FT_Pos capTop = Top('O', size, sx, sy);
    if (!capTop) capTop = Top('H', size, sx, sy);
    FT_Pos ref = 0;
    if (marked && upper) ref = capTop;
    if (marked && !upper && !(ref = Top('o', size, sx, sy))) ref = Top('x', size, sx, sy);
    // A horn may rise above the body: the marks of a letter with a horn
    // stand above the letter with its horn.
    static const std::u32string kHorned[4] = {U"ờớởỡợ", U"ừứửữự", U"ỜỚỞỠỢ", U"ỪỨỬỮỰ"};
    static const char32_t kHorn[4] = {U'ơ', U'ư', U'Ơ', U'Ư'};
    for (int k = 0; k < 4; ++k)
      if (kHorned[k].find(c) != std::u32string::npos && Has(kHorn[k])) ref = std::max(ref, Top(kHorn[k], size, sx, sy));
    const auto em = static_cast<FT_Pos>(size * sy * 64);

    std::vector<const Contour*> body, above, below;
    for (const Contour& ct : contours) {
      if (marked && ref > 0 && ct.yMin >= ref - em * 6 / 100) above.push_back(&ct);
      else if (HasDotBelow(c) && ct.yMax <= em * 2 / 100) below.push_back(&ct);
      else body.push_back(&ct);
    }
    if (body.empty()) body.swap(above);

    Raster b;
    if (!LayoutBody(c, body, capTop, size, sx, sy, b)) return false;
    if (b.Empty()) return true;
    out = b;
    if (!above.empty() && !PlaceMarks(above, b, minMarkScale, out)) return false;
    return below.empty() || PlaceDotBelow(below, b, out);
  }

  // The body: the part above the capitals and below the descent rows
  // compressed into the cell. False when it cannot fit.
  bool LayoutBody(char32_t c, const std::vector<const Contour*>& body, FT_Pos capTop, double size,
                  double sx, double sy, Raster& b) {
    const double slack = opt_.bold;
    const FT_Pos topLimit = static_cast<FT_Pos>((TopDot() + 1.3 - opt_.strokeY - slack) * 64);
    const FT_Pos bottomLimit = static_cast<FT_Pos>((BottomDot() - 0.3 + slack) * 64);
    FT_Pos yMin = 0, yMax = 0;
    for (const Contour* ct : body) yMin = std::min(yMin, ct->yMin), yMax = std::max(yMax, ct->yMax);
    const FT_Pos knee = std::min(capTop, topLimit - 3 * 64);
    if (knee < topLimit / 2 && yMax > topLimit) return false;
    const double fTop = yMax > topLimit ? double(topLimit - knee) / double(yMax - knee) : 1;
    const double fBottom = yMin < bottomLimit ? double(bottomLimit) / double(yMin) : 1;
    b = Rasterize(body, [&](FT_Pos y) -> FT_Pos {
      if (y > knee && fTop < 1) return knee + static_cast<FT_Pos>(std::lround((y - knee) * fTop));
      if (y < 0 && fBottom < 1) return static_cast<FT_Pos>(std::lround(y * fBottom));
      return y;
    });
    if (b.Empty()) return true;
    if (opt_.hornWeight > 0 && !HornOf(c).empty()) Embolden(b, HornDots(c, b, size, sx, sy));
    return !(b.maxY > TopDot() || b.minY < BottomDot());
  }

  // The marks of one layer at the scale k of their height from their
  // lowest point; side by side marks of one layer (the circumflex and its
  // acute) stay apart: a mark that touches the ones before it moves up.
  Raster LayerMarks(const std::vector<const Contour*>& layer, double k) {
    FT_Pos low = layer.front()->yMin;
    for (const Contour* ct : layer) low = std::min(low, ct->yMin);
    auto scale = [&](FT_Pos y) { return low + static_cast<FT_Pos>(std::lround((y - low) * k)); };
    Raster m;
    for (const Contour* ct : layer) {
      Raster one = Rasterize({ct}, scale);
      int up = 0;
      for (; up < 3 && Touches(m, one, up); ++up) {
      }
      Append(m, one, up);
    }
    return m;
  }

  // The marks above the body b, in layers from the lowest up, into out.
  // False when they do not fit even at min_mark_scale.
  bool PlaceMarks(std::vector<const Contour*>& above, const Raster& b, double minMarkScale, Raster& out) {
    std::sort(above.begin(), above.end(), [](const Contour* a, const Contour* b) { return a->yMin < b->yMin; });
    std::vector<std::vector<const Contour*>> layers;
    FT_Pos layerTop = 0;
    for (const Contour* ct : above) {
      if (layers.empty() || ct->yMin > layerTop) layers.emplace_back(), layerTop = ct->yMax;
      else layerTop = std::max(layerTop, ct->yMax);
      layers.back().push_back(ct);
    }
    for (double f = 1; f >= minMarkScale - 1e-9; f -= 0.05) {
      std::vector<Raster> marks;
      for (const auto& layer : layers) marks.push_back(LayerMarks(layer, f * opt_.markHeight));
      // First at the font's own places, moved up where they come too
      // close; then each as low as the blank row allows.
      for (int tight = 0; tight < 2; ++tight) {
        if (f < 1 && !tight) continue;
        Raster all = b;
        int below = b.maxY;
        bool ok = true;
        for (const Raster& m : marks) {
          if (m.Empty()) continue;
          int dy = below + 2 - m.minY;
          if (!tight) dy = std::max(0, dy);
          if (m.maxY + dy > TopDot()) ok = false;
          Append(all, m, dy);
          below = m.maxY + dy;
        }
        if (ok) {
          out = all;
          return true;
        }
      }
    }
    return false;
  }

  // A dot below: under the body b in its columns, with a blank row between,
  // added to out. False when it does not fit.
  bool PlaceDotBelow(const std::vector<const Contour*>& below, const Raster& b, Raster& out) {
    Raster d = Rasterize(below, [](FT_Pos y) { return y; });
    if (d.Empty()) return true;
    int floor = 0;
    for (auto [x, y] : b.dots)
      if (x >= d.minX - 1 && x <= d.maxX + 1) floor = std::min(floor, y);
    const int ceiling = floor - 2;  // the highest row the dot may reach
    int dy = d.maxY > ceiling ? ceiling - d.maxY : 0;
    const int room = ceiling - BottomDot() + 1;
    if (d.minY + dy < BottomDot() && room >= 2) {
      FT_Pos top = 0;
      for (const Contour* ct : below) top = std::max(top, ct->yMax);
      double f = double(room) / (d.maxY - d.minY + 1);
      for (int k = 0; k < 12 && d.minY + dy < BottomDot(); ++k, f *= 0.92) {
        d = Rasterize(below, [&](FT_Pos y) { return top - static_cast<FT_Pos>(std::lround((top - y) * f)); });
        dy = d.maxY > ceiling ? ceiling - d.maxY : 0;
      }
    }
    if (d.minY + dy < BottomDot()) dy = BottomDot() - d.minY;
    if (d.maxY + dy > TopDot()) return false;
    Append(out, d, dy);
    return true;
  }

  Options opt_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int outlineFlags_ = 0;
  std::vector<std::pair<char32_t, FT_Pos>> tops_;
  double topSize_ = 0, topSx_ = 0, topSy_ = 0;
  FT_F26Dot6 sizeW_ = 0, sizeH_ = 0;  // the size last set
};

double ParseNumber(const char* option, const char* text) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (!*text || *end || errno || !std::isfinite(v)) Fail(std::string(option) + ": not a number: " + Shown(text), 2);
  return v;
}

Options ParseArgs(int argc, char** argv) {
  Options opt;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Fail(Shown(a) + " needs a value (see kpfmake --help)", 2);
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--size") {
      opt.size = ParseNumber("--size", value());
      if (opt.size < 4 || opt.size > 200) Fail("--size must lie between 4 and 200 pixels per em", 2);
    } else if (a == "--shift-x") {
      double v = ParseNumber("--shift-x", value());
      if (std::fabs(v) > 10 || v != std::floor(v)) Fail("--shift-x must be a whole number from -10 to 10", 2);
      opt.shiftX = static_cast<int>(v);
    } else if (a == "--shift-y") {
      double v = ParseNumber("--shift-y", value());
      if (std::fabs(v) > 6 || v != std::floor(v)) Fail("--shift-y must be a whole number from -6 to 6", 2);
      opt.shiftY = static_cast<int>(v);
    } else if (a == "--cap-rows") {
      opt.capRows = ParseNumber("--cap-rows", value());
      if (opt.capRows < 4 || opt.capRows > 40) Fail("--cap-rows must lie between 4 and 40 rows", 2);
    } else if (a == "--condense") {
      opt.condense = ParseNumber("--condense", value());
      if (opt.condense < 0.5 || opt.condense > 1.5) Fail("--condense must lie between 0.5 and 1.5", 2);
    } else if (a == "--mark-scale") {
      opt.markScale = ParseNumber("--mark-scale", value());
      if (opt.markScale < 0.3 || opt.markScale > 1) Fail("--mark-scale must lie between 0.3 and 1", 2);
    } else if (a == "--mark-height") {
      opt.markHeight = ParseNumber("--mark-height", value());
      if (opt.markHeight < 0.5 || opt.markHeight > 2) Fail("--mark-height must lie between 0.5 and 2", 2);
    } else if (a == "--horn-weight") {
      double v = ParseNumber("--horn-weight", value());
      if (v < 0 || v > 3 || v != std::floor(v)) Fail("--horn-weight must be a whole number from 0 to 3", 2);
      opt.hornWeight = static_cast<int>(v);
    } else if (a == "--hinting") {
      opt.hinting = value();
      if (opt.hinting != "auto" && opt.hinting != "native" && opt.hinting != "none")
        Fail("--hinting must be auto, native or none", 2);
    } else if (a == "--stroke-x" || a == "--stroke-y") {
      double v = ParseNumber(a.c_str(), value());
      if (v < 0 || v > 4 || v != std::floor(v)) Fail(Shown(a) + " must be a whole number from 0 to 4", 2);
      (a == "--stroke-x" ? opt.strokeX : opt.strokeY) = static_cast<int>(v);
    } else if (a == "--bold") {
      opt.bold = ParseNumber("--bold", value());
      if (opt.bold < 0 || opt.bold > 4) Fail("--bold must lie between 0 and 4 dots", 2);
    } else if (a == "--threshold") {
      double v = ParseNumber("--threshold", value());
      if (v < 1 || v > 255 || v != std::floor(v)) Fail("--threshold must be a whole number from 1 to 255", 2);
      opt.threshold = static_cast<int>(v);
    } else if (a == "--allow-missing") {
      opt.allowMissing = true;
    } else if (a == "--report") {
      opt.report = true;
    } else if (a == "--chars") {
      opt.chars = value();
    } else if (a.size() > 1 && a[0] == '-') {
      Fail("unknown option " + Shown(a) + " (see kpfmake --help)", 2);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) Fail("expected a font and an output file (see kpfmake --help)", 2);
  opt.font = files[0];
  opt.out = files[1];
  return opt;
}

std::vector<char32_t> DecodeText(const std::string& text) {
  std::vector<char32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    int len = kopran::DecodeUtf8(p + i, text.size() - i, &c);
    if (len <= 0) Fail("--chars: the text is not UTF-8", 2);
    out.push_back(c);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Writes the font as the program replaces its files: a temporary file of
// its own beside the target (made exclusively, so a link planted there is
// never followed), renamed over it when whole, with the old file's owner
// and mode; links to it lead to the file that is replaced. A target that is
// not a regular file (a device, a FIFO) or is the face being read is
// refused, and a failure keeps the old font.
void WriteFile(const std::string& path, const std::string& source, const std::vector<unsigned char>& data) {
  std::string target;
  if (!kopran::FollowLinks(path, target)) Fail(Shown(path) + ": cannot write: " + kopran::sys::ErrnoReason(errno));
  struct stat out, in;
  if (stat(target.c_str(), &out) == 0) {
    if (!S_ISREG(out.st_mode)) Fail(Shown(path) + ": not a regular file; a font is written to a file");
    if (stat(source.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      Fail(Shown(path) + ": is the face being read; give another name for the font");
  }
  kopran::Replacement replacement;
  if (!replacement.Begin(path)) Fail(Shown(path) + ": cannot create: " + kopran::sys::ErrnoReason(errno));
  std::string why;
  if (!kopran::sys::WriteAll(replacement.fd(), data.data(), data.size(), why)) {
    replacement.Abandon();
    Fail(Shown(path) + ": cannot write: " + why);
  }
  if (!replacement.Commit(kopran::Replacement::Sync::kRenamed)) {
    const int err = errno;
    replacement.Abandon();
    Fail(Shown(path) + ": cannot write: " + kopran::sys::ErrnoReason(err));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file-size limit a write fails ("file too large") and the old
  // font stays, instead of the signal ending the program mid-file.
  signal(SIGXFSZ, SIG_IGN);
  Options opt = ParseArgs(argc, argv);
  Renderer renderer(opt);
  const std::vector<char32_t> codes = CodeCharacters();

  std::vector<char32_t> missing;
  for (char32_t c : codes)
    if (c && c != ' ' && !renderer.Has(c)) missing.push_back(c);
  std::sort(missing.begin(), missing.end());
  if (!missing.empty()) {
    std::string list;
    for (char32_t c : missing) list += "\n  " + CharName(c);
    std::string head = Shown(opt.font) + ": the font lacks " + std::to_string(missing.size()) + " character" +
                       (missing.size() == 1 ? "" : "s") + ":";
    if (!opt.allowMissing) Fail(head + list + "\n(--allow-missing builds the font with those cells blank)");
    std::fprintf(stderr, "kpfmake: warning: %s%s\n(their cells stay blank)\n", head.c_str(), list.c_str());
  }

  const double size = opt.size > 0      ? opt.size
                      : opt.capRows > 0 ? renderer.CapRowsSize(opt.capRows)
                                        : renderer.FitSize(codes);
  std::vector<char32_t> wanted = opt.chars ? DecodeText(*opt.chars) : codes;

  std::vector<unsigned char> data;
  data.reserve(wanted.size() * kRecordSize);
  std::vector<char32_t> inkless;  // in the font's map but drawn with no dot
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    char32_t c = wanted[k];
    Glyph g = renderer.Make(c, size);
    if (g.Empty() && c && c != ' ' && renderer.Has(c)) inkless.push_back(c);
    data.insert(data.end(), &g.bits[0][0], &g.bits[0][0] + kRecordSize);
    if (opt.report && c) {
      std::printf("%3zu U+%04X %s cols %d-%d rows %d-%d scale %.3f %.3f\n", k, static_cast<unsigned>(c),
                  Utf8(c).c_str(), g.left, g.right, g.top, g.bottom, g.scaleX, g.scaleY);
    }
  }
  if (!inkless.empty()) {
    std::string list;
    for (char32_t c : inkless) list += "\n  " + CharName(c);
    std::string head = Shown(opt.font) + ": the font draws nothing for " + std::to_string(inkless.size()) + " character" +
                       (inkless.size() == 1 ? "" : "s") + " (a damaged file?):";
    if (!opt.allowMissing) Fail(head + list + "\n(--allow-missing builds the font with those cells blank)");
    std::fprintf(stderr, "kpfmake: warning: %s%s\n", head.c_str(), list.c_str());
  }
  WriteFile(opt.out, opt.font, data);
  if (opt.report) std::printf("size %.2f px per em\n", size);
  return 0;
}
