// The drawing of kpfmake: one character of an OpenType or TrueType face
// rendered with FreeType into a 25 by 50 dot cell at 300 dpi (or a
// narrower one: 18 dots for 16.67 characters an inch), sized,
// hinted, thickened, narrowed and fitted as the .kpf fonts are made. The
// print job draws the characters of a font's face beyond VISCII with it,
// so that they match the letters of the font file.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kopran::glyph {

constexpr int kRenderCellWidth = 25;
constexpr int kMinRenderCellWidth = 8;
constexpr int kRenderCellHeight = 50;
constexpr int kRenderBaselineRow = 42;  // the cell row just below the pen
constexpr int kRenderRecordSize = 200;

// How a face is drawn: kpfmake's options (see kpfmake --help).
struct RenderOptions {
  std::string font;  // the face's file
  int faceIndex = 0;  // the face within it (a collection holds several)
  int shiftX = 0;
  int shiftY = 0;
  double condense = 1;
  double markScale = 0.7;
  double markHeight = 1;
  int hornWeight = 0;
  std::string hinting = "auto";
  int strokeX = 0, strokeY = 0;
  double bold = 0;
  int threshold = 0;  // 0: monochrome rendering
  // The cell's width in dots (kMinRenderCellWidth to kRenderCellWidth):
  // the glyph is narrowed to it and centred in it. The glyph records keep
  // their 4 bytes a row whatever the width.
  int cellWidth = kRenderCellWidth;

  bool operator==(const RenderOptions&) const = default;
};

// What stops the drawing: a face that cannot be opened or read, a glyph
// that cannot be loaded or fitted. The text names the face and the cause.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Glyph {
  unsigned char bits[kRenderCellHeight][4] = {};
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

// A contour of a hinted outline, in 26.6 pixel units.
struct Contour {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  FT_Pos xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// A font's face and its drawing. Not for several threads at once.
class Renderer {
 public:
  // Opens the face; throws RenderError when it cannot be used.
  explicit Renderer(const RenderOptions& opt);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  bool Has(char32_t c) const { return FT_Get_Char_Index(face_, c) != 0; }
  const RenderOptions& options() const { return opt_; }
  // The face itself, for drawings of other kinds (see glyph/fallback.h);
  // its size is then set again before the next Make.
  FT_Face face() const { return face_; }
  FT_Library library() const { return library_; }
  void ForgetSize() { sizeW_ = sizeH_ = 0; }

  // The size in pixels per em that makes the capital H cap_rows tall.
  double CapRowsSize(double rows);

  // The default size: the largest at which every letter, the capitals with
  // their stacked marks above all, fits the cell at its full height with
  // its marks at full size (deep descenders and tall ascenders are
  // compressed, not counted).
  double FitSize(const std::vector<char32_t>& chars);

  // Renders c into a cell: lays it out (body, marks, descent), narrows it
  // until it fits the width, shrinks it when even that layout cannot fit
  // the height, then centres it (by its plain base letter where it has one)
  // and applies the user's horizontal shift.
  Glyph Make(char32_t c, double size);

 private:
  // The highest and lowest dot rows a glyph may use, counted upwards from
  // the row just above the baseline (0).
  int TopDot() const;
  int BottomDot() const;

  void Open();

  std::vector<Contour> Load(char32_t c, double size, double sx, double sy);
  FT_Pos Top(char32_t c, double size, double sx, double sy);
  Raster Rasterize(const std::vector<const Contour*>& parts, const std::function<FT_Pos(FT_Pos)>& f);
  static void Add(Raster& r, int x, int y);
  static std::u32string HornOf(char32_t c);
  std::vector<std::pair<int, int>> HornDots(char32_t c, const Raster& b, double size, double sx, double sy);
  void Embolden(Raster& r, const std::vector<std::pair<int, int>>& dots);
  static bool Touches(const Raster& a, const Raster& b, int dy);
  static void Append(Raster& to, const Raster& from, int dy);
  bool Layout(char32_t c, double size, double sx, double sy, double minMarkScale, Raster& out);
  bool LayoutBody(char32_t c, const std::vector<const Contour*>& body, FT_Pos capTop, double size, double sx,
                  double sy, Raster& b);
  Raster LayerMarks(const std::vector<const Contour*>& layer, double k);
  bool PlaceMarks(std::vector<const Contour*>& above, const Raster& b, double minMarkScale, Raster& out);
  bool PlaceDotBelow(const std::vector<const Contour*>& below, const Raster& b, Raster& out);

  RenderOptions opt_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int outlineFlags_ = 0;
  std::vector<std::pair<char32_t, FT_Pos>> tops_;
  double topSize_ = 0, topSx_ = 0, topSy_ = 0;
  FT_F26Dot6 sizeW_ = 0, sizeH_ = 0;  // the size last set
};

// The size for a cell cell_width dots wide of a face drawn at size for a
// cell of from_width: the letters keep their proportions and shrink with
// the cell (kpfmake --cell-width).
inline double SizeForCell(double size, int from_width, int cell_width) {
  return cell_width == from_width ? size : size * cell_width / from_width;
}

// The plain Latin letter under a Vietnamese vowel with its marks, so that
// every form of a vowel stands where the plain vowel stands.
char32_t BaseLetter(char32_t c);

// The letters and digits that set the size: their tallest top and deepest
// bottom must fit the cell at the size chosen by default.
bool SetsTheSize(char32_t c);

// The letters with a dot below: their dot is placed under the body with a
// blank row between.
bool HasDotBelow(char32_t c);

// "U+XXXX c", as the messages name a character.
std::string CharName(char32_t c);

}  // namespace kopran::glyph
