// The compressed pitch, 16.67 characters an inch: the fonts of its 18-dot
// cell (the file made for it, the glyphs drawn at the job from a font's
// face record as kpfmake draws them, a font without a record narrowed),
// their download, the extra fonts of its cell, and its width on the page.
#include <filesystem>
#include <regex>

#include "download_expectation.h"
#include "glyph/face_record.h"
#include "glyph/source.h"
#include "harness.h"
#include "job_fixtures.h"
#include "tests/kpf_support.h"
#include "shell_support.h"
#include "printer/extra_fonts.h"
#include "printer/softfont.h"
#include "shell/menu.h"

namespace kopran::test {
namespace {

constexpr int kNarrow = 18;  // the cell at 16.67 characters an inch

bool Dot(const unsigned char (&glyph)[50][4], int row, int col) { return glyph[row][col >> 3] & (0x80 >> (col & 7)); }

// A record that says its glyphs are drawn for the 18-dot cell.
std::string NarrowRecord() {
  glyph::FaceRecord record;
  record.render.font = "/nonexistent/face.otf";
  record.render.cellWidth = kNarrow;
  record.size = 30;
  return glyph::FormatFaceRecord(record);
}

TEST_F(PrintJobTest, TheCompressedPitchDownloadsItsOwnFileAndTheOthersTheirs) {
  const std::string narrow = FontPattern(11), wide = FontPattern(7);
  WriteFile("Courier-c.kpf", narrow + NarrowRecord());
  WriteFile("Courier.kpf", wide);
  // Elite, compressed, Elite: each change of cell loads its font again.
  for (int pitch : {1, kCompressedPitch, 1}) {
    SCOPED_TRACE(pitch);
    MenuSettings().pitch = static_cast<Int>(pitch);
    MenuSession().font.downloaded = 0;
    const std::string out = Job("");
    const std::string expected =
        pitch == kCompressedPitch ? ExpectedDownload(narrow, 72, kNarrow, 72) : ExpectedDownload(wide, 100);
    ASSERT_GE(out.size(), expected.size());
    EXPECT_TRUE(out.compare(0, expected.size(), expected) == 0);
    EXPECT_EQ(MenuSession().font.cell_width, pitch == kCompressedPitch ? kNarrow : 25);
  }
}

TEST(CompressedFontTest, TheFinderTakesTheFileOfTheNarrowCell) {
  TempDir dir;
  FontFinder finder{false, {dir.path()}};
  const auto in = [&](const char* name) { return dir.path() + "/" + name; };
  JobSettings s;
  s.font_name = "Face";
  WriteFile(in("Face.kpf"), std::string(51200, 'a'));
  for (int pitch : {0, 1, kCompressedPitch}) {
    s.pitch = pitch;
    EXPECT_EQ(finder.FindFor(s), in("Face.kpf")) << pitch;
  }
  WriteFile(in("Face-c.kpf"), std::string(51200, 'b'));
  const struct {
    int pitch;
    const char* file;
  } cases[] = {{0, "Face.kpf"}, {1, "Face.kpf"}, {kCompressedPitch, "Face-c.kpf"}};
  for (const auto& c : cases) {
    s.pitch = c.pitch;
    EXPECT_EQ(finder.FindFor(s), in(c.file)) << c.pitch;
  }
}

// A font with a face record drawn at the job for the 18-dot cell is what
// kpfmake --cell-width 18 makes of the same face and options; at the 25-dot
// cell the file's own glyphs are kept.
TEST(CompressedFontTest, GlyphsDrawnAtTheJobAreKpfmakesForTheNarrowCell) {
  const std::vector<kpftest::FontSource> sources = kpftest::DefaultFontSources();
  ASSERT_EQ(sources.size(), 4u);
  for (const kpftest::FontSource& source : sources) {
    SCOPED_TRACE(source.name);
    kpftest::TempDir dir;
    const std::string built = std::string(KOPRAN2_BUILD_DIR "/fonts/") + source.name + ".kpf";
    const kpftest::RunResult made = kpftest::RunKpfmake(
        dir, "--cell-width 18 " + source.options + " " + kpftest::Quote(source.file) + " " + kpftest::Quote(dir / "c.kpf"));
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string narrow = kpftest::ReadFile(dir / "c.kpf");
    const auto record = glyph::ReadFaceRecord(dir / "c.kpf");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->render.cellWidth, kNarrow);

    SoftFont font;
    ASSERT_TRUE(font.Load(built, kNarrow));
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(font.glyphs), 51200) == narrow.substr(0, 51200));
    // Every dot within the narrow cell, off its outer columns.
    int inked = 0;
    for (const auto& glyph : font.glyphs) {
      bool ink = false;
      for (int row = 0; row < 50; ++row)
        for (int col = 0; col < 32; ++col)
          if (Dot(glyph, row, col)) {
            ink = true;
            EXPECT_TRUE(col >= 1 && col <= kNarrow - 2) << col;
          }
      inked += ink;
    }
    EXPECT_GT(inked, 200);
    SoftFont wide;
    ASSERT_TRUE(wide.Load(built));
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(wide.glyphs), 51200) == kpftest::ReadFile(built).substr(0, 51200));
  }
}

// A font without a record has its glyphs narrowed: every dot of the 25
// columns lands in one column of the 18, left to right in their order,
// and a glyph already within 18 columns is kept as it is.
TEST(CompressedFontTest, AFontWithoutARecordIsNarrowedKeepingEveryStroke) {
  TempDir dir;
  std::string file(51200, '\0');
  auto set = [&](int code, int row, int col) {
    file[static_cast<std::size_t>(code * 200 + row * 4 + col / 8)] |= static_cast<char>(0x80 >> (col % 8));
  };
  for (int col = 0; col < 25; ++col) set(65 + col, 20, col);
  for (int col = 0; col < 25; ++col) set(200, 30, col);
  WriteFile("Old.kpf", file);
  SoftFont font;
  ASSERT_TRUE(font.Load("Old.kpf", kNarrow));
  int last = -1;
  for (int col = 0; col < 25; ++col) {
    SCOPED_TRACE(col);
    std::vector<int> at;
    for (int x = 0; x < 32; ++x)
      if (Dot(font.glyphs[65 + col], 20, x)) at.push_back(x);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GE(at[0], last);
    EXPECT_LE(at[0], last + 1);
    last = at[0];
  }
  EXPECT_EQ(last, kNarrow - 1);
  for (int x = 0; x < 32; ++x) EXPECT_EQ(Dot(font.glyphs[200], 30, x), x < kNarrow) << x;

  // Within the narrow cell already: nothing moves.
  std::string narrow(51200, '\0');
  narrow[65 * 200 + 10 * 4 + 2] = '\x40';  // column 17
  narrow[66 * 200 + 11 * 4] = '\x80';      // column 0
  WriteFile("Narrow.kpf", narrow);
  ASSERT_TRUE(font.Load("Narrow.kpf", kNarrow));
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(font.glyphs), 51200) == narrow);
}

TEST(CompressedFontTest, TheExtraFontsTakeTheNarrowCellAndItsAdvance) {
  const struct {
    int pitch, cell;
  } cases[] = {{120, 25}, {100, 25}, {72, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pitch);
    for (bool wide : {false, true}) {
      const auto h = ExtraFontHeader(ExtraFontId(U'\u03A9', wide), c.pitch);
      EXPECT_EQ(h[8] << 8 | h[9], c.cell * (wide ? 2 : 1));
      EXPECT_EQ(h[16] << 8 | h[17], c.pitch * (wide ? 2 : 1));
    }
  }
  // The own face of a font drawn for the narrow cell: 18 dots a cell.
  const auto record = glyph::ReadFaceRecord(KOPRAN2_BUILD_DIR "/fonts/Courier.kpf");
  ASSERT_TRUE(record);
  const auto source = glyph::OpenGlyphSource(&*record, false, kNarrow);
  glyph::CellGlyph g;
  ASSERT_TRUE(source->Draw(U'\u01CE', g));  // ǎ, in TeX Gyre Cursor
  EXPECT_EQ(g.width, kNarrow);
  EXPECT_EQ(g.rows.size(), 3u * 50);
  int dots = 0;
  for (int row = 0; row < 50; ++row)
    for (int col = 0; col < 24; ++col)
      if (g.rows[static_cast<std::size_t>(row * 3 + col / 8)] & (0x80 >> (col % 8))) {
        ++dots;
        EXPECT_TRUE(col >= 1 && col <= kNarrow - 2) << col;
      }
  EXPECT_GT(dots, 40);
}

#ifdef KOPRAN2_BINARY
// Five characters on the page of the virtual printer: 36, 30 and 21.6
// points wide at 10, 12 and 16.67 characters an inch.
TEST(CompressedPitchTest, FiveCharactersAreTheirPitchWide) {
  TempDir dir;
  WriteFile("a.txt", "HHHHH ẫẫẫẫẫ\n");
  const struct {
    const char* pitch;
    double width;
  } cases[] = {{"10", 36}, {"12", 30}, {"16.67", 21.6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pitch);
    std::filesystem::remove("out.pdf");
    ASSERT_EQ(RunProgram("KOPRAN2_PRINTER=pdf:out.pdf", std::string("--pitch ") + c.pitch + " --print a.txt"), 0)
        << ReadFile("err.txt");
    const std::string boxes = Shell("pdftotext -bbox out.pdf -");
    const std::regex word(R"re(xMin="([0-9.]+)"[^>]*xMax="([0-9.]+)"[^>]*>([^<]+)</word>)re");
    int words = 0;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
      ++words;
      EXPECT_NEAR(std::stod((*it)[2]) - std::stod((*it)[1]), c.width, 0.01) << (*it)[3];
    }
    EXPECT_EQ(words, 2) << boxes;
  }
}
#endif

}  // namespace
}  // namespace kopran::test
