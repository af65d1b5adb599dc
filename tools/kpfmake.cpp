// kpfmake: renders an OpenType or TrueType font into a KOPRAN2 font file
// (.kpf): 256 glyph records of 50 raster rows by 4 bytes, 25 by 50 dots at
// 300 dpi, baseline at row 42. Record k holds the glyph that the printer
// prints for font code k, the code that the translation table gives the
// VISCII byte of the character.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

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
    "                    By default the largest size at which the tallest\n"
    "                    Vietnamese capital fits the 41 rows above the baseline\n"
    "                    and the deepest descender the 8 rows below it.\n"
    "  --shift-x DOTS    move every glyph right (negative: left) by DOTS.\n"
    "  --shift-y DOTS    move every glyph up (negative: down) by DOTS; the size\n"
    "                    chosen by default follows the moved baseline.\n"
    "  --bold DOTS       thicken every stroke by DOTS (fractions allowed), for\n"
    "                    faces whose strokes are too light at 300 dpi.\n"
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
    "Glyphs wider than the cell are narrowed and glyphs taller than it are made\n"
    "smaller; nothing is clipped. Letters are centred in the 25-dot width.\n"
    "Exit status: 0 on success, 1 when the font is missing, unreadable or lacks\n"
    "characters, 2 on a usage error.\n";

struct Options {
  std::string font;
  std::string out;
  double size = 0;  // 0: chosen from the font
  int shiftX = 0;
  int shiftY = 0;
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

class Renderer {
 public:
  Renderer(const Options& opt) : opt_(opt) {
    if (FT_Init_FreeType(&library_)) Fail("cannot start FreeType");
    if (FILE* f = std::fopen(opt.font.c_str(), "rb")) {
      std::fclose(f);
    } else {
      Fail(opt.font + ": cannot open: " + std::strerror(errno));
    }
    struct stat st;
    if (stat(opt.font.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) Fail(opt.font + ": not a font file");
    FT_Error err = FT_New_Face(library_, opt.font.c_str(), 0, &face_);
    if (err == FT_Err_Unknown_File_Format) Fail(opt.font + ": not an OpenType or TrueType font");
    if (err) {
      const char* why = FT_Error_String(err);
      Fail(opt.font + ": cannot read the font (" + (why ? why : "FreeType error " + std::to_string(err)) + ")");
    }
    if (!face_->charmap || face_->charmap->encoding != FT_ENCODING_UNICODE) {
      if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE))
        Fail(opt.font + ": the font has no Unicode character map");
    }
    if (!FT_IS_SCALABLE(face_)) Fail(opt.font + ": not an outline font");
  }
  ~Renderer() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  bool Has(char32_t c) const { return FT_Get_Char_Index(face_, c) != 0; }

  // The default size in pixels per em: the tallest top and the deepest
  // bottom among the letters fit the rows above and below the baseline.
  double FitSize(const std::vector<char32_t>& chars) {
    long top = 0, depth = 0;
    for (char32_t c : chars) {
      if (!c || !SetsTheSize(c) || !Has(c)) continue;
      if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, c), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) continue;
      if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
      FT_BBox box;
      FT_Outline_Get_CBox(&face_->glyph->outline, &box);
      top = std::max(top, static_cast<long>(box.yMax));
      depth = std::max(depth, static_cast<long>(-box.yMin));
    }
    const double em = face_->units_per_EM;
    // Half a dot of slack on each side for the rounding of the rasterizer,
    // and the stroke thickening spread on both sides of every edge.
    const double roomAbove = kBaselineRow - kFirstRow - opt_.shiftY - 0.5 - opt_.bold;
    const double roomBelow = kLastRow - kBaselineRow + 1 + opt_.shiftY - 0.5 - opt_.bold;
    double size = 100;
    if (top > 0) size = std::min(size, roomAbove * em / static_cast<double>(top));
    if (depth > 0) size = std::min(size, roomBelow * em / static_cast<double>(depth));
    if (size < 4) Fail(opt_.font + ": the font's letters are too tall or deep to fit the cell");
    return size;
  }

  Raster Render(char32_t c, double size, double scaleX, double scaleY) {
    Raster r;
    FT_UInt index = FT_Get_Char_Index(face_, c);
    if (!index) return r;
    auto w = static_cast<FT_F26Dot6>(std::lround(size * scaleX * 64));
    auto h = static_cast<FT_F26Dot6>(std::lround(size * scaleY * 64));
    if (FT_Set_Char_Size(face_, std::max<FT_F26Dot6>(w, 64), std::max<FT_F26Dot6>(h, 64), 72, 72))
      Fail(opt_.font + ": cannot set the size");
    FT_Int32 flags = FT_LOAD_NO_BITMAP | (opt_.threshold ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    if (FT_Load_Glyph(face_, index, flags)) Fail(opt_.font + ": cannot load the glyph of " + CharName(c));
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return r;
    if (opt_.bold > 0) FT_Outline_Embolden(&slot->outline, std::lround(opt_.bold * 64));
    if (FT_Render_Glyph(slot, opt_.threshold ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO))
      Fail(opt_.font + ": cannot render " + CharName(c));
    const FT_Bitmap& bm = slot->bitmap;
    for (unsigned y = 0; y < bm.rows; ++y) {
      const unsigned char* row = bm.buffer + static_cast<long>(y) * bm.pitch;
      for (unsigned x = 0; x < bm.width; ++x) {
        bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] & (0x80 >> (x & 7))) != 0
                                                      : row[x] >= opt_.threshold;
        if (!on) continue;
        int px = slot->bitmap_left + static_cast<int>(x);
        int py = slot->bitmap_top - 1 - static_cast<int>(y);  // 0: the row just above the baseline
        r.dots.emplace_back(px, py);
        if (r.Empty()) {
          r.minX = r.maxX = px;
          r.minY = r.maxY = py;
        } else {
          r.minX = std::min(r.minX, px), r.maxX = std::max(r.maxX, px);
          r.minY = std::min(r.minY, py), r.maxY = std::max(r.maxY, py);
        }
      }
    }
    return r;
  }

  // Renders c into a cell: narrows it until it fits the width, shrinks it
  // until it fits the height, then centres it (by its plain base letter
  // where it has one) and applies the user's shifts.
  Glyph Make(char32_t c, double size) {
    Glyph g;
    if (!c || c == ' ' || !Has(c)) return g;
    const int width = kLastColumn - kFirstColumn + 1;
    const int baseline = kBaselineRow - opt_.shiftY;  // the cell row just below the pen
    double sx = 1, sy = 1;
    Raster r;
    for (int attempt = 0;; ++attempt) {
      r = Render(c, size, sx, sy);
      if (r.Empty()) return g;
      int inkWidth = r.maxX - r.minX + 1;
      int topRow = baseline - 1 - r.maxY;
      int bottomRow = baseline - 1 - r.minY;
      bool wide = inkWidth > width;
      bool tall = topRow < kFirstRow || bottomRow > kLastRow;
      if (!wide && !tall) break;
      if (attempt == 40) Fail(opt_.font + ": cannot fit " + CharName(c) + " into the cell");
      if (wide) sx *= std::min(0.98, (width - 0.5) / inkWidth);
      if (tall) {
        double above = r.maxY + 1, below = -r.minY;
        double f = 0.98;
        if (topRow < kFirstRow) f = std::min(f, (baseline - kFirstRow - 0.5) / above);
        if (bottomRow > kLastRow) f = std::min(f, (kLastRow - baseline + 0.5) / below);
        sx *= f, sy *= f;
      }
    }
    g.scaleX = sx, g.scaleY = sy;

    // Centre the ink of the base letter (or of the glyph) in the cell.
    int minX = r.minX, maxX = r.maxX;
    char32_t base = BaseLetter(c);
    if (base != c) {
      Raster b = Render(base, size, sx, sy);
      if (!b.Empty()) minX = b.minX, maxX = b.maxX;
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
  const Options& opt_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

double ParseNumber(const char* option, const char* text) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (!*text || *end || errno || !std::isfinite(v)) Fail(std::string(option) + ": not a number: " + text, 2);
  return v;
}

Options ParseArgs(int argc, char** argv) {
  Options opt;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Fail(a + " needs a value (see kpfmake --help)", 2);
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
      Fail("unknown option " + a + " (see kpfmake --help)", 2);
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

void WriteFile(const std::string& path, const std::vector<unsigned char>& data) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) Fail(path + ": cannot create: " + std::strerror(errno));
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    Fail(path + ": cannot write: " + std::strerror(errno));
  }
}

}  // namespace

int main(int argc, char** argv) {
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
    std::string head = opt.font + ": the font lacks " + std::to_string(missing.size()) + " character" +
                       (missing.size() == 1 ? "" : "s") + ":";
    if (!opt.allowMissing) Fail(head + list + "\n(--allow-missing builds the font with those cells blank)");
    std::fprintf(stderr, "kpfmake: warning: %s%s\n(their cells stay blank)\n", head.c_str(), list.c_str());
  }

  const double size = opt.size > 0 ? opt.size : renderer.FitSize(codes);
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
    std::string head = opt.font + ": the font draws nothing for " + std::to_string(inkless.size()) + " character" +
                       (inkless.size() == 1 ? "" : "s") + " (a damaged file?):";
    if (!opt.allowMissing) Fail(head + list + "\n(--allow-missing builds the font with those cells blank)");
    std::fprintf(stderr, "kpfmake: warning: %s%s\n", head.c_str(), list.c_str());
  }
  WriteFile(opt.out, data);
  if (opt.report) std::printf("size %.2f px per em\n", size);
  return 0;
}
