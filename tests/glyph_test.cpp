// The glyph wing with the system's real faces (the Debian packages of
// scripts/setup.sh) and the fonts the build makes: the face record of a
// font file, the glyph source's answers and drawings, its threads.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "glyph/face_record.h"
#include "glyph/face_source.h"
#include "glyph/source.h"
#include "tests/coverage_askers.h"
#include "tests/kpf_support.h"
#include "text/extended.h"

using namespace kpftest;
using kopran::Coverage;
using kopran::glyph::CellGlyph;
using kopran::glyph::FaceRecord;
using kopran::glyph::GlyphSource;

namespace {

std::string FontPath(const std::string& name) { return std::string(KOPRAN2_BUILD_DIR "/fonts/") + name + ".kpf"; }

FaceRecord RecordOf(const std::string& name) {
  auto r = kopran::glyph::ReadFaceRecord(FontPath(name));
  EXPECT_TRUE(r.has_value()) << name;
  return r.value_or(FaceRecord{});
}

// A glyph's dots, row 0 on top.
struct Dots {
  const CellGlyph& g;
  bool At(int row, int col) const {
    const int pitch = (g.width + 7) / 8;
    return (g.rows[static_cast<std::size_t>(row) * pitch + col / 8] & (0x80 >> (col % 8))) != 0;
  }
  int Ink() const {
    int n = 0;
    for (int r = 0; r < g.height; ++r)
      for (int c = 0; c < g.width; ++c) n += At(r, c);
    return n;
  }
  void Box(int& left, int& right, int& top, int& bottom) const {
    left = g.width, right = -1, top = g.height, bottom = -1;
    for (int r = 0; r < g.height; ++r)
      for (int c = 0; c < g.width; ++c)
        if (At(r, c)) left = std::min(left, c), right = std::max(right, c), top = std::min(top, r), bottom = std::max(bottom, r);
  }
  bool Row(int row, int from, int to) const {  // every dot of the row from..to
    for (int c = from; c <= to; ++c)
      if (!At(row, c)) return false;
    return true;
  }
  bool Column(int col, int from, int to) const {
    for (int r = from; r <= to; ++r)
      if (!At(r, col)) return false;
    return true;
  }
  // The rows whose whole width is ink, the columns whose whole height is.
  std::vector<int> FullRows() const {
    std::vector<int> v;
    for (int r = 0; r < g.height; ++r)
      if (Row(r, 0, g.width - 1)) v.push_back(r);
    return v;
  }
  // The width of the first run of ink on a row (a left stem), the length
  // of the run of ink that holds a row on a column (a horizontal stroke
  // met by that column); 0 where there is none.
  int FirstRunOnRow(int row) const {
    int c = 0;
    while (c < g.width && !At(row, c)) ++c;
    int n = 0;
    while (c + n < g.width && At(row, c + n)) ++n;
    return n;
  }
  // The median width of the left stem over the middle rows of the ink.
  int LeftStem() const {
    int l, r, t, b;
    Box(l, r, t, b);
    std::vector<int> widths;
    for (int row = t + (b - t) / 5; row <= b - (b - t) / 5; ++row) widths.push_back(FirstRunOnRow(row));
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    return widths[widths.size() / 2];
  }
  int RunThrough(int row, int col) const {
    if (!At(row, col)) return 0;
    int top = row, bottom = row;
    while (top > 0 && At(top - 1, col)) --top;
    while (bottom + 1 < g.height && At(bottom + 1, col)) ++bottom;
    return bottom - top + 1;
  }
  // The groups of columns with ink, parted by blank columns.
  std::vector<std::pair<int, int>> InkColumns() const {
    std::vector<std::pair<int, int>> groups;
    for (int c = 0; c < g.width; ++c) {
      bool ink = false;
      for (int r = 0; r < g.height && !ink; ++r) ink = At(r, c);
      if (!ink) continue;
      if (!groups.empty() && groups.back().second == c - 1) groups.back().second = c;
      else groups.push_back({c, c});
    }
    return groups;
  }
  std::vector<int> FullColumns() const {
    std::vector<int> v;
    for (int c = 0; c < g.width; ++c)
      if (Column(c, 0, g.height - 1)) v.push_back(c);
    return v;
  }
};

// Whether the face file has c with an outline of its own (FreeType read
// here, apart from the wing's code).
bool FaceHasOutline(const std::string& file, int index, char32_t c) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return false;
  FT_Face face;
  bool has = false;
  if (!FT_New_Face(lib, file.c_str(), index, &face)) {
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    const FT_UInt gi = FT_Get_Char_Index(face, c);
    has = gi && !FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE) && face->glyph->outline.n_points > 0;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return has;
}

// ---- The face record -------------------------------------------------

TEST(FaceRecord, EveryFieldReadsBackFromAFontFile) {
  FaceRecord r;
  r.render.font = "/tmp/a face%with\nodd\tbytes.otf";
  r.render.faceIndex = 2;
  r.size = 44.40497335701598;
  r.render.hinting = "native";
  r.render.strokeX = 3, r.render.strokeY = 1;
  r.render.condense = 0.8, r.render.markScale = 0.55, r.render.markHeight = 1.25;
  r.render.hornWeight = 2, r.render.shiftX = -2, r.render.shiftY = 3;
  r.render.bold = 0.375, r.render.threshold = 128;
  TempDir dir;
  std::ofstream(dir / "f.kpf", std::ios::binary) << std::string(51200, '\x55') << FormatFaceRecord(r);
  auto back = kopran::glyph::ReadFaceRecord(dir / "f.kpf");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, r);
  EXPECT_EQ(back->size, r.size) << "the size exactly, not rounded";
}

TEST(FaceRecord, AFileWithoutAWholeRecordHasNone) {
  FaceRecord r;
  r.render.font = "/usr/share/fonts/x.otf";
  r.size = 30;
  const std::string text = FormatFaceRecord(r);
  ASSERT_TRUE(kopran::glyph::ParseFaceRecord(text).has_value());
  struct Case {
    const char* what;
    std::string trailer;
  } cases[] = {
      {"no record (an older font)", ""},
      {"cut off in its last line", text.substr(0, text.size() - 1)},
      {"another format", "KPF-FACE 2\n" + text.substr(11)},
      {"no size", "KPF-FACE 1\nface=/x.otf\n"},
      {"no face", "KPF-FACE 1\nsize=30\n"},
      {"a size that is no number", "KPF-FACE 1\nface=/x.otf\nsize=3O\n"},
      {"a bad escape", "KPF-FACE 1\nface=/x%4.otf\nsize=30\n"},
      {"a hinting unknown", text + "hinting=some\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::ofstream(dir / "f.kpf", std::ios::binary | std::ios::trunc) << std::string(51200, '\0') << c.trailer;
    EXPECT_FALSE(kopran::glyph::ReadFaceRecord(dir / "f.kpf").has_value()) << c.what;
  }
  // A key that a later kpfmake may add is passed over.
  std::ofstream(dir / "f.kpf", std::ios::binary | std::ios::trunc) << std::string(51200, '\0') << text << "gamma=2\n";
  auto later = kopran::glyph::ReadFaceRecord(dir / "f.kpf");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later, r);
  EXPECT_FALSE(kopran::glyph::ReadFaceRecord(dir / "none.kpf").has_value());
}

// The value an option of sources.txt gives, or the default.
double OptionValue(const std::string& options, const std::string& name, double otherwise) {
  const std::size_t at = options.find(name + " ");
  return at == std::string::npos ? otherwise : std::stod(options.substr(at + name.size() + 1));
}

TEST(FaceRecord, TheBuiltFontsRecordTheirFaceAndOptions) {
  std::vector<FontSource> sources = DefaultFontSources();
  ASSERT_EQ(sources.size(), 4u);
  for (const FontSource& s : sources) {
    SCOPED_TRACE(s.name);
    const FaceRecord r = RecordOf(s.name);
    EXPECT_EQ(r.render.font, s.file);
    EXPECT_EQ(r.render.faceIndex, 0);
    EXPECT_EQ(r.render.hinting, "auto");
    EXPECT_EQ(r.render.strokeX, OptionValue(s.options, "--stroke-x", 0));
    EXPECT_EQ(r.render.strokeY, OptionValue(s.options, "--stroke-y", 0));
    EXPECT_EQ(r.render.condense, OptionValue(s.options, "--condense", 1));
    EXPECT_EQ(r.render.markScale, OptionValue(s.options, "--mark-scale", 0.7));
    EXPECT_EQ(r.render.markHeight, OptionValue(s.options, "--mark-height", 1));
    EXPECT_EQ(r.render.hornWeight, OptionValue(s.options, "--horn-weight", 0));
    // kpfmake given the recorded size instead draws the same glyphs.
    std::string options = s.options;
    const std::size_t cap = options.find("--cap-rows ");
    if (cap != std::string::npos) options.erase(cap, options.find(' ', cap + 11) - cap);
    char size[64];
    std::snprintf(size, sizeof size, "--size %.17g ", r.size);
    TempDir dir;
    RunResult run = RunKpfmake(dir, size + options + " " + Quote(s.file) + " " + Quote(dir / "f.kpf"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "f.kpf").substr(0, 51200), ReadFile(FontPath(s.name)).substr(0, 51200));
  }
}

// ---- The glyph source --------------------------------------------------

// A character of the own face beyond VISCII is drawn as kpfmake would
// have drawn it into the font file: checked on the letters that are in
// the file (Draw asked for them as for any other).
TEST(GlyphSource, DrawsTheOwnFaceExactlyAsTheFontFile) {
  const std::vector<char32_t> codes = ExpectedCodes();
  for (const FontSource& s : DefaultFontSources()) {
    SCOPED_TRACE(s.name);
    const FaceRecord r = RecordOf(s.name);
    auto source = kopran::glyph::OpenGlyphSource(&r, false);
    const std::string data = ReadFile(FontPath(s.name));
    int compared = 0;
    for (int k = 0; k < 256; ++k) {
      const char32_t c = codes[k];
      if (!c || c == ' ') continue;
      CellGlyph g;
      ASSERT_EQ(source->Covers(c), Coverage::kOwnFace) << Name(c);
      ASSERT_TRUE(source->Draw(c, g)) << Name(c);
      ASSERT_EQ(g.width, 25);
      ASSERT_EQ(g.rows.size(), 200u);
      EXPECT_EQ(std::string(g.rows.begin(), g.rows.end()), data.substr(k * 200, 200)) << Name(c);
      ++compared;
    }
    EXPECT_GE(compared, 220);
  }
}

// The characters of the table: their face, their cells, their ink.
const char32_t kBeyond[] = {U'─', U'│', U'├', U'α', U'Ж', U'ǎ', U'→', U'…', U'“', U'漢',
                            U'か', U'한', U'😀', U'\U00020000', U'\U0002A6A5', 0x0308};

TEST(GlyphSource, CoversTheTableFromTheOwnFaceFirst) {
  for (const FontSource& s : DefaultFontSources()) {
    SCOPED_TRACE(s.name);
    const FaceRecord r = RecordOf(s.name);
    auto source = kopran::glyph::OpenGlyphSource(&r);
    for (char32_t c : kBeyond) {
      const bool own = FaceHasOutline(r.render.font, 0, c);
      EXPECT_EQ(source->Covers(c), own ? Coverage::kOwnFace : Coverage::kOtherFace) << Name(c);
    }
  }
  auto bare = kopran::glyph::OpenGlyphSource(nullptr);
  for (char32_t c : kBeyond) EXPECT_EQ(bare->Covers(c), Coverage::kOtherFace) << Name(c);
  auto none = kopran::glyph::OpenGlyphSource(nullptr, false);
  for (char32_t c : kBeyond) EXPECT_EQ(none->Covers(c), Coverage::kNone) << Name(c);
}

TEST(GlyphSource, DrawsEachCharacterWithInkInsideItsCells) {
  const FaceRecord r = RecordOf("Courier");
  for (auto* record : {&r, static_cast<const FaceRecord*>(nullptr)}) {
    auto source = kopran::glyph::OpenGlyphSource(record);
    for (char32_t c : kBeyond) {
      SCOPED_TRACE(Name(c) + (record ? " with Courier" : " without a record"));
      CellGlyph g;
      ASSERT_TRUE(source->Draw(c, g));
      const int cells = kopran::ExtendedWidth(c) == 2 ? 2 : 1;
      EXPECT_EQ(g.cells, cells);
      EXPECT_EQ(g.width, 25 * cells);
      EXPECT_EQ(g.height, 50);
      ASSERT_EQ(g.rows.size(), static_cast<std::size_t>((g.width + 7) / 8 * 50));
      int left, right, top, bottom;
      Dots{g}.Box(left, right, top, bottom);
      EXPECT_GE(Dots{g}.Ink(), kopran::ExtendedWidth(c) == 0 ? 6 : 20);
      if (c >= 0x2500 && c <= 0x259F) continue;  // edge to edge, below
      // A blank column and row at the box's edges, as for the letters.
      EXPECT_GE(left, 1);
      EXPECT_LE(right, g.width - 2);
      EXPECT_GE(top, 1);
      EXPECT_LE(bottom, 48);
      if (cells == 2) EXPECT_GE(right - left, 30) << "a wide character fills its two cells";
    }
  }
}

TEST(GlyphSource, BoxDrawingReachesTheCellsEdges) {
  auto source = kopran::glyph::OpenGlyphSource(nullptr);
  CellGlyph h, v, t, cross, full;
  ASSERT_TRUE(source->Draw(U'─', h));
  ASSERT_TRUE(source->Draw(U'│', v));
  ASSERT_TRUE(source->Draw(U'├', t));
  ASSERT_TRUE(source->Draw(U'┼', cross));
  ASSERT_TRUE(source->Draw(U'█', full));
  const std::vector<int> rows = Dots{h}.FullRows(), cols = Dots{v}.FullColumns();
  ASSERT_FALSE(rows.empty()) << "─ reaches both sides";
  ASSERT_FALSE(cols.empty()) << "│ reaches top and bottom";
  EXPECT_LE(rows.size(), 6u);
  EXPECT_LE(cols.size(), 6u);
  EXPECT_TRUE(Dots{h}.FullColumns().empty());
  // The lines of ├ and ┼ are those of ─ and │, so that they join.
  EXPECT_EQ(Dots{cross}.FullRows(), rows);
  EXPECT_EQ(Dots{cross}.FullColumns(), cols);
  EXPECT_EQ(Dots{t}.FullColumns(), cols);
  for (int r : rows) EXPECT_TRUE(Dots{t}.Row(r, cols.front(), 24)) << "row " << r;
  EXPECT_FALSE(Dots{t}.At(rows.front(), 0)) << "├ has no line to the left";
  EXPECT_EQ(Dots{full}.Ink(), 25 * 50);
  // Every box drawing and block character of the range that has ink in a
  // cell edge row has it there on the line's own rows or columns.
  for (char32_t c : {U'┌', U'┐', U'└', U'┘', U'┬', U'┴', U'┤'}) {
    CellGlyph g;
    ASSERT_TRUE(source->Draw(c, g)) << Name(c);
    Dots d{g};
    for (int col : cols) EXPECT_TRUE(d.At(0, col) || d.At(49, col)) << Name(c) << " meets │";
    for (int row : rows) EXPECT_TRUE(d.At(row, 0) || d.At(row, 24)) << Name(c) << " meets ─";
  }
}

TEST(GlyphSource, LettersOfOtherFacesTakeTheOwnFacesCapitalHeight) {
  for (const FontSource& s : DefaultFontSources()) {
    SCOPED_TRACE(s.name);
    const FaceRecord r = RecordOf(s.name);
    const std::string data = ReadFile(FontPath(s.name));
    const std::vector<char32_t> codes = ExpectedCodes();
    const int h = static_cast<int>(std::find(codes.begin(), codes.end(), U'H') - codes.begin());
    int left, right, top, bottom;
    At(data, h).Box(left, right, top, bottom);
    const int capRows = bottom - top + 1;
    auto source = kopran::glyph::OpenGlyphSource(&r);
    for (char32_t c : {U'Ж', U'Щ', U'Ш'}) {
      if (source->Covers(c) != Coverage::kOtherFace) continue;
      CellGlyph g;
      ASSERT_TRUE(source->Draw(c, g));
      int l, rr, t, b;
      Dots{g}.Box(l, rr, t, b);
      if (c == U'Щ') {  // its tail goes below the baseline
        EXPECT_GT(b, bottom + 1) << Name(c);
        continue;
      }
      EXPECT_NEAR(b - t + 1, capRows, 1) << Name(c);
      EXPECT_NEAR(b, bottom, 1) << Name(c) << " on the baseline";
    }
  }
}

// The job font's own letters as its file has them.
struct OwnFont {
  std::string data;
  int capRows = 0, capTop = 0, stem = 0, bar = 0;  // H: its height, its left stem, its crossbar
  explicit OwnFont(const std::string& name) : data(ReadFile(FontPath(name))) {
    const std::vector<char32_t> codes = ExpectedCodes();
    const int h = static_cast<int>(std::find(codes.begin(), codes.end(), U'H') - codes.begin());
    int left, right, top, bottom;
    const Cell cell = At(data, h);
    cell.Box(left, right, top, bottom);
    capRows = bottom - top + 1, capTop = top;
    // The left stem a quarter down, the crossbar where the middle column meets it.
    std::vector<int> widths;  // the left stem's over the middle rows, as LeftStem
    for (int r = top + (bottom - top) / 5; r <= bottom - (bottom - top) / 5; ++r)
      if (const std::vector<int> runs = cell.Runs(r); !runs.empty()) widths.push_back(runs.front());
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    if (!widths.empty()) stem = widths[widths.size() / 2];
    for (int r = top; r <= bottom && !bar; ++r)
      if (cell.Dot(r, (left + right) / 2))
        for (int n = 0; r + n <= bottom && cell.Dot(r + n, (left + right) / 2); ++n) bar = n + 1;
  }
};

// Letters of other faces have the stems of the job font's: each within a
// dot of its H's, and not lighter on the whole (the mean no more than half
// a dot under it).
TEST(GlyphSource, OtherFacesLettersHaveTheOwnFontsStems) {
  for (const FontSource& s : DefaultFontSources()) {
    SCOPED_TRACE(s.name);
    const OwnFont own(s.name);
    ASSERT_GE(own.stem, 2);
    const FaceRecord r = RecordOf(s.name);
    auto source = kopran::glyph::OpenGlyphSource(&r);
    int sum = 0, n = 0;
    for (char32_t c : {U'п', U'и', U'н', U'П', U'И', U'Н', U'ш', U'Ш'}) {
      if (source->Covers(c) != Coverage::kOtherFace) continue;
      CellGlyph g;
      ASSERT_TRUE(source->Draw(c, g));
      const int stem = Dots{g}.LeftStem();
      EXPECT_NEAR(stem, own.stem, 1) << Name(c);
      sum += stem, ++n;
    }
    if (n) {
      EXPECT_GE(double(sum) / n, own.stem - 0.5) << n << " letters";
    }
  }
}

// The strokes of arrows from other faces: the shaft of an arrow across
// within a dot of the H's crossbar, not lighter on the whole.
TEST(GlyphSource, OtherFacesArrowsHaveTheOwnFontsStrokes) {
  int measured = 0;
  for (const FontSource& s : DefaultFontSources()) {
    SCOPED_TRACE(s.name);
    const OwnFont own(s.name);
    const FaceRecord r = RecordOf(s.name);
    auto source = kopran::glyph::OpenGlyphSource(&r);
    int sum = 0, n = 0;
    for (char32_t c : {U'→', U'←', U'↔', U'⇒', U'⇐', U'⟶'}) {
      if (source->Covers(c) != Coverage::kOtherFace) continue;
      CellGlyph g;
      ASSERT_TRUE(source->Draw(c, g));
      int l, rr, t, b;
      Dots{g}.Box(l, rr, t, b);
      // Every stroke met by the middle column.
      for (int row = t; row <= b;) {
        const int run = Dots{g}.RunThrough(row, (l + rr) / 2);
        if (run == 0) { ++row; continue; }
        EXPECT_NEAR(run, own.bar, 1) << Name(c) << " at row " << row;
        sum += run, ++n, row += run;
      }
    }
    if (n) {
      EXPECT_GE(double(sum) / n, own.bar - 0.5) << n << " strokes";
    }
    measured += n;
  }
  EXPECT_GT(measured, 10) << "the fonts' faces lack too few of the arrows to tell";
}

// Symbols of other faces in one cell: the pictures and the upright ones
// about as tall as the capital H, the flat ones (arrows across) filling
// the cell's width, all centred across the cell.
TEST(GlyphSource, SymbolsOfOtherFacesStandBesideTheLetters) {
  for (const FontSource& s : DefaultFontSources()) {
    SCOPED_TRACE(s.name);
    const OwnFont own(s.name);
    const FaceRecord r = RecordOf(s.name);
    auto source = kopran::glyph::OpenGlyphSource(&r);
    struct Case {
      char32_t c;
      bool flat;
    } cases[] = {{U'★', false}, {U'♥', false}, {U'☎', false}, {U'✓', false}, {U'↕', false},
                 {U'∀', false}, {U'∩', false}, {U'↔', true},  {U'⇔', true},  {U'☁', true}};
    for (const Case& k : cases) {
      if (source->Covers(k.c) != Coverage::kOtherFace) continue;
      CellGlyph g;
      ASSERT_TRUE(source->Draw(k.c, g));
      ASSERT_EQ(g.cells, 1) << Name(k.c);
      int l, rr, t, b;
      Dots{g}.Box(l, rr, t, b);
      if (k.flat) {
        EXPECT_GE(rr - l + 1, 21) << Name(k.c) << " fills the cell's width";
      } else {
        EXPECT_GE(b - t + 1, own.capRows * 0.75) << Name(k.c);
        EXPECT_LE(b - t + 1, own.capRows + 1) << Name(k.c);
        EXPECT_GE(t, own.capTop - 1) << Name(k.c) << " no higher than the capitals";
      }
      EXPECT_NEAR((l + rr) / 2.0, 12, 1) << Name(k.c) << " centred";
    }
  }
}

// Emoji fill their two cells inside a blank border.
TEST(GlyphSource, EmojiFillTheirTwoCells) {
  const FaceRecord r = RecordOf("Courier");
  auto source = kopran::glyph::OpenGlyphSource(&r);
  for (char32_t c : {U'😀', U'😂', U'👍', U'🎉', U'🚀', U'☕'}) {
    CellGlyph g;
    ASSERT_TRUE(source->Draw(c, g)) << Name(c);
    ASSERT_EQ(g.cells, 2) << Name(c);
    int l, rr, t, b;
    Dots{g}.Box(l, rr, t, b);
    const int w = rr - l + 1, h = b - t + 1;
    EXPECT_GE(std::max(w, h), 46) << Name(c) << " reaches the border";
    EXPECT_GE(w * h, 48 * 48 / 2) << Name(c) << " covers most of the cells";
    EXPECT_GE(l, 1);
    EXPECT_LE(rr, 48);
    EXPECT_GE(t, 1);
    EXPECT_LE(b, 48);
  }
}

// The Nôm characters of HanaMin B are drawn with strokes of the job
// font's weight: few horizontal strokes one row thin, and a character's
// separate parts are not run together (its columns of ink still parted).
TEST(GlyphSource, NomCharactersAreNotHairlines) {
  const FaceRecord r = RecordOf("Courier");
  const OwnFont own("Courier");
  auto source = kopran::glyph::OpenGlyphSource(&r);
  for (char32_t c : {U'\U00020027', U'\U00021A38', U'\U0002198D', U'\U00020000'}) {
    CellGlyph g;
    ASSERT_TRUE(source->Draw(c, g)) << Name(c);
    int thin = 0, runs = 0;
    for (int col = 0; col < g.width; ++col)
      for (int row = 0; row < g.height;) {
        const int run = Dots{g}.RunThrough(row, col);
        if (run == 0) { ++row; continue; }
        ++runs, thin += run < own.bar;
        row += run;
      }
    ASSERT_GT(runs, 0) << Name(c);
    EXPECT_LT(thin, runs / 5) << Name(c) << ": " << thin << " of " << runs << " strokes thinner than the H's";
  }
}

// The ellipsis of the own face keeps three dots with blank columns
// between, alike in width: where kpfmake's strokes would join them
// (Courier, Chancery) and where the face's own dots run together at the
// size (Prestige).
TEST(GlyphSource, TheDotsOfAnEllipsisStayApart) {
  for (const FontSource& s : DefaultFontSources()) {
    SCOPED_TRACE(s.name);
    const FaceRecord r = RecordOf(s.name);
    auto source = kopran::glyph::OpenGlyphSource(&r);
    CellGlyph g;
    ASSERT_TRUE(source->Draw(U'…', g));
    const auto groups = Dots{g}.InkColumns();
    ASSERT_EQ(groups.size(), 3u);
    const int first = groups[0].second - groups[0].first;
    for (auto [from, to] : groups) EXPECT_NEAR(to - from, first, 1) << "columns " << from << "-" << to;
    EXPECT_GE(groups[0].first, 1);
    EXPECT_LE(groups[2].second, 23);
  }
}

TEST(GlyphSource, ACombiningMarkSitsCentredAboveTheLetters) {
  auto source = kopran::glyph::OpenGlyphSource(nullptr);
  for (char32_t c : {char32_t{0x0308}, char32_t{0x030C}, char32_t{0x0307}}) {
    CellGlyph g;
    ASSERT_TRUE(source->Draw(c, g)) << Name(c);
    EXPECT_EQ(g.cells, 1);
    int l, r, t, b;
    Dots{g}.Box(l, r, t, b);
    EXPECT_NEAR((l + r) / 2.0, 12, 1.5) << Name(c);
    EXPECT_LT(b, 25) << Name(c) << " above the x-height";
  }
}

TEST(GlyphSource, SpacesAreBlankAndEmptyGlyphsAreNotCovered) {
  auto source = kopran::glyph::OpenGlyphSource(nullptr);
  struct Space {
    char32_t c;
    int cells;
  } spaces[] = {{0x2003, 1}, {0x2009, 1}, {0x3000, 2}};
  for (const Space& s : spaces) {
    ASSERT_NE(source->Covers(s.c), Coverage::kNone) << Name(s.c);
    CellGlyph g;
    ASSERT_TRUE(source->Draw(s.c, g));
    EXPECT_EQ(g.cells, s.cells) << Name(s.c);
    EXPECT_EQ(Dots{g}.Ink(), 0) << Name(s.c);
  }
  // Faces of the system map these to empty glyphs (fontconfig lists them
  // in their character sets); they are no spaces: nothing can be drawn.
  for (char32_t c : {char32_t{0x200B}, char32_t{0x2060}, char32_t{0xFEFF}, char32_t{0x200D}}) {
    EXPECT_EQ(source->Covers(c), Coverage::kNone) << Name(c);
    CellGlyph g;
    EXPECT_FALSE(source->Draw(c, g)) << Name(c);
  }
  // No face has these.
  for (char32_t c : {char32_t{0x0378}, char32_t{0x10FFFD}, char32_t{0xD800}, char32_t{0x110000}, char32_t{0x85}})
    EXPECT_EQ(source->Covers(c), Coverage::kNone) << Name(c);
}

// Private use: covered only where the face has a glyph with ink.
TEST(GlyphSource, PrivateUseIsTheOwnFacesOrNone) {
  for (const FontSource& s : DefaultFontSources()) {
    const FaceRecord r = RecordOf(s.name);
    auto source = kopran::glyph::OpenGlyphSource(&r, false);
    for (char32_t c : {char32_t{0xE000}, char32_t{0xF8FF}, char32_t{0xF0000}}) {
      const bool has = FaceHasOutline(r.render.font, 0, c);
      EXPECT_EQ(source->Covers(c), has ? Coverage::kOwnFace : Coverage::kNone) << s.name << " " << Name(c);
      CellGlyph g;
      if (has) EXPECT_TRUE(source->Draw(c, g) && Dots{g}.Ink() > 0) << s.name << " " << Name(c);
    }
  }
}

TEST(GlyphSource, StartsFontconfigOnlyForACharacterTheOwnFaceLacks) {
  const FaceRecord r = RecordOf("Courier");
  kopran::glyph::FaceSource source(&r, true);
  EXPECT_FALSE(source.OtherFacesStarted());
  EXPECT_EQ(source.Covers(U'ǎ'), Coverage::kOwnFace);
  EXPECT_FALSE(source.OtherFacesStarted());
  EXPECT_EQ(source.Covers(U'漢'), Coverage::kOtherFace);
  EXPECT_TRUE(source.OtherFacesStarted());
}

// Many characters of several scripts, each thread in its own order.
std::vector<char32_t> ManyCharacters() {
  std::vector<char32_t> v;
  for (char32_t c = 0x4E00; c < 0x4E00 + 1500; ++c) v.push_back(c);
  for (char32_t c = 0xAC00; c < 0xAC00 + 300; ++c) v.push_back(c);
  for (char32_t c = 0x2500; c < 0x25A0; ++c) v.push_back(c);
  for (char32_t c = 0x0370; c < 0x0530; ++c) v.push_back(c);
  for (char32_t c = 0x1F600; c < 0x1F650; ++c) v.push_back(c);
  for (char32_t c = 0x20000; c < 0x20100; ++c) v.push_back(c);
  for (char32_t c = 0xE000; c < 0xE040; ++c) v.push_back(c);
  return v;
}

TEST(GlyphSource, AnswersEightThreadsAtOnceAsOne) {
  const FaceRecord r = RecordOf("Palatino");
  const std::vector<char32_t> chars = ManyCharacters();
  auto alone = kopran::glyph::OpenGlyphSource(&r);
  std::vector<Coverage> want;
  for (char32_t c : chars) want.push_back(alone->Covers(c));
  EXPECT_GT(std::count(want.begin(), want.end(), Coverage::kOtherFace), 1500);

  auto shared = kopran::glyph::OpenGlyphSource(&r);
  kopran::test::CoverageAskers askers(*shared, chars, 3);
  // The job's thread draws meanwhile.
  int drawn = 0;
  for (std::size_t i = 0; i < chars.size(); i += 7) {
    CellGlyph g;
    if (shared->Draw(chars[i], g)) ++drawn;
  }
  const std::vector<std::vector<Coverage>>& got = askers.Join();
  for (int t = 0; t < kopran::test::CoverageAskers::kThreads; ++t) EXPECT_EQ(got[t], want) << "thread " << t;
  EXPECT_GT(drawn, 200);
}

// 3,000 Han characters drawn, each in two cells with ink; the times of
// drawing them and of asking the kept answers go to the test's output.
TEST(GlyphSource, DrawsThreeThousandHanCharacters) {
  using Clock = std::chrono::steady_clock;
  const FaceRecord r = RecordOf("Courier");
  auto source = kopran::glyph::OpenGlyphSource(&r);
  const auto start = Clock::now();
  int wide = 0;
  for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) {
    CellGlyph g;
    ASSERT_EQ(source->Covers(c), Coverage::kOtherFace) << Name(c);
    ASSERT_TRUE(source->Draw(c, g)) << Name(c);
    wide += g.width == 50 && Dots{g}.Ink() > 0;
  }
  const double drawing = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(wide, 3000);
  const auto asked = Clock::now();
  std::size_t other = 0;
  const int rounds = 2000;
  for (int k = 0; k < rounds; ++k)
    for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) other += source->Covers(c) == Coverage::kOtherFace;
  const double asking = std::chrono::duration<double>(Clock::now() - asked).count();
  EXPECT_EQ(other, 3000u * rounds);
  std::printf("3000 Han characters: %.0f ms to draw; Covers of kept answers: %.0f million a second\n",
              drawing * 1000, 3000.0 * rounds / asking / 1e6);
}

}  // namespace
