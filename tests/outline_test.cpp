// Glyph outlines traced from dots: the font program read back by FreeType
// covers exactly the raster's dots, and a PDF of such glyphs shows the
// pages' dots at the printer's resolution in every renderer at hand.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vprinter/devices.h"
#include "vprinter/outline.h"
#include "vprinter/pcl.h"
#include "shell_support.h"

namespace {

namespace fs = std::filesystem;
using kopran::test::Shell;
using kopran::pcl::Bitmap;

// A raster drawn as text: one string a row, '#' for ink.
Bitmap Raster(const std::vector<std::string>& rows, int left, int top) {
  Bitmap b;
  b.serial = Bitmap::NewSerial();
  b.height = static_cast<int>(rows.size());
  b.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  b.stride = (b.width + 7) / 8;
  b.left = left;
  b.top = top;
  b.rows.assign(static_cast<std::size_t>(b.stride) * b.height, 0);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (rows[y][x] == '#') b.rows[static_cast<std::size_t>(y) * b.stride + x / 8] |= 0x80 >> (x % 8);
  return b;
}

// A raster of random dots, about half of them ink: contours inside
// contours, dots that touch only at a corner, runs of every length.
std::vector<std::string> RandomRows(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> rows(height, std::string(width, '.'));
  for (auto& row : rows)
    for (char& c : row) c = random() % 2 ? '#' : '.';
  return rows;
}

std::vector<std::string> Comb(int teeth) {
  std::string top(2 * teeth, '#'), tooth;
  for (int i = 0; i < teeth; ++i) tooth += "#.";
  return {top, tooth, tooth};
}

std::vector<std::string> Checkerboard(int n, int height = 0) {
  std::vector<std::string> rows(height ? height : n, std::string(n, '.'));
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (int x = 0; x < n; ++x)
      if ((x + y) % 2 == 0) rows[y][x] = '#';
  return rows;
}

struct Shape {
  const char* what;
  std::vector<std::string> rows;
  int left, top;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"one dot", {"#"}, 0, 1},
      {"a block off the reference point", {"###", "###"}, 4, 9},
      {"a ring: a hole in the ink", {"####", "#..#", "####"}, 1, 3},
      {"two dots touching at a corner", {"#.", ".#"}, 0, 2},
      {"the other diagonal", {".#", "#."}, 0, 2},
      {"a checkerboard: corners everywhere", Checkerboard(8), 2, 8},
      {"a comb of more sides than a line operator takes", Comb(40), 0, 3},
      {"left of the reference point and below the baseline", {"##.", ".##", "##."}, -5, -2},
      {"a ring inside a ring", {"#######", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#.....#", "#######"}, 0, 7},
      {"random dots", RandomRows(40, 50, 7), 1, 42},
      {"random dots, wider than a byte's edge", RandomRows(33, 17, 11), 3, 12},
  };
  return shapes;
}

// The dots (x, y of the dot's top edge, y up) that a glyph covers.
using Dots = std::set<std::pair<int, int>>;

Dots DotsOf(const Bitmap& b) {
  Dots dots;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.Dot(x, y)) dots.emplace(b.left + x, b.top - y);
  return dots;
}

TEST(Outline, TheFontProgramCoversExactlyTheDotsOfEachRaster) {
  constexpr int kUnitsPerDot = 20;
  std::vector<Bitmap> rasters;
  std::vector<std::string> charstrings;
  for (const Shape& s : Shapes()) {
    rasters.push_back(Raster(s.rows, s.left, s.top));
    charstrings.push_back(kopran::pcl::DotCharstring(rasters.back(), kUnitsPerDot));
  }
  rasters.push_back(Raster({"...", "..."}, 0, 2));  // no ink
  charstrings.push_back(kopran::pcl::DotCharstring(rasters.back(), kUnitsPerDot));
  const std::string program = kopran::pcl::CidFontProgram("Test-Dots", charstrings);

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(program.data()),
                               static_cast<FT_Long>(program.size()), 0, &face),
            0);
  EXPECT_EQ(face->num_glyphs, static_cast<FT_Long>(charstrings.size() + 1));
  EXPECT_EQ(face->units_per_EM, 1000);
  // One dot to a pixel: the em of 1,000 units is 50 dots.
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 1000 / kUnitsPerDot), 0);
  for (std::size_t i = 0; i < rasters.size(); ++i) {
    SCOPED_TRACE(i < Shapes().size() ? Shapes()[i].what : "no ink");
    ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(i + 1), FT_LOAD_NO_HINTING | FT_LOAD_RENDER | FT_LOAD_TARGET_MONO),
              0);
    const FT_GlyphSlot g = face->glyph;
    ASSERT_EQ(g->bitmap.pixel_mode, FT_PIXEL_MODE_MONO);
    Dots drawn;
    for (unsigned y = 0; y < g->bitmap.rows; ++y)
      for (unsigned x = 0; x < g->bitmap.width; ++x)
        if ((g->bitmap.buffer[y * g->bitmap.pitch + x / 8] >> (7 - x % 8)) & 1)
          drawn.emplace(g->bitmap_left + static_cast<int>(x), g->bitmap_top - static_cast<int>(y));
    const Dots want = DotsOf(rasters[i]);
    EXPECT_EQ(drawn, want) << drawn.size() << " pixels drawn, " << want.size() << " dots";
    EXPECT_EQ(g->outline.n_contours > 0, !want.empty());
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// The ink of a portable bitmap or grey map, one byte a pixel (1 ink); a
// grey map's pixels must be black or white. Empty when it is neither.
std::vector<unsigned char> InkOf(const std::string& pnm, int* width, int* height) {
  std::istringstream in(pnm);
  // The header's fields, past comments (ghostscript names itself in one).
  auto field = [&] {
    std::string f;
    while (in >> f && f[0] == '#') std::getline(in, f);
    return f;
  };
  const std::string magic = field();
  *width = std::atoi(field().c_str());
  *height = std::atoi(field().c_str());
  const int depth = magic == "P5" ? std::atoi(field().c_str()) : 1;
  in.get();
  std::vector<unsigned char> ink(static_cast<std::size_t>(*width) * *height);
  if (magic == "P4") {
    const int rb = (*width + 7) / 8;
    std::string data(static_cast<std::size_t>(rb) * *height, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    for (int y = 0; y < *height; ++y)
      for (int x = 0; x < *width; ++x)
        ink[static_cast<std::size_t>(y) * *width + x] =
            (static_cast<unsigned char>(data[static_cast<std::size_t>(y) * rb + x / 8]) >> (7 - x % 8)) & 1;
  } else if (magic == "P5" && depth == 255) {
    std::string data(ink.size(), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    for (std::size_t i = 0; i < ink.size(); ++i) {
      const auto v = static_cast<unsigned char>(data[i]);
      if (v != 0 && v != 255) return {};
      ink[i] = v == 0;
    }
  } else {
    return {};
  }
  return ink;
}

// The dots that the rasters placed cover on a page of width x height
// dots, one byte a dot (1 ink).
std::vector<unsigned char> ExpectedInk(const std::vector<std::pair<Bitmap, std::pair<int, int>>>& placed, int width,
                                       int height) {
  std::vector<unsigned char> ink(static_cast<std::size_t>(width) * height, 0);
  for (const auto& [b, at] : placed)
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        const int px = at.first + b.left + x, py = at.second - b.top + y;
        if (b.Dot(x, y) && px >= 0 && py >= 0 && px < width && py < height)
          ink[static_cast<std::size_t>(py) * width + px] = 1;
      }
  return ink;
}

// Every shape at several places of a page, on a pixel's edge at 300 dpi
// as the printer places them, and a big glyph of fine dots; each renderer
// draws exactly those dots.
TEST(Outline, APdfOfTracedGlyphsShowsTheDotsAt300DpiInEveryRenderer) {
  char temp[] = "/tmp/kopran2-outline-XXXXXX";
  ASSERT_NE(mkdtemp(temp), nullptr);
  const fs::path dir = temp;
  const fs::path pdf = dir / "shapes.pdf";
  std::vector<std::pair<Bitmap, std::pair<int, int>>> placed;
  {
    kopran::pcl::PdfDevice device(pdf.string());
    const kopran::pcl::Paper& paper = kopran::pcl::PaperLetter();
    device.BeginPage(paper);
    int x = 100, y = 200;
    for (int copy = 0; copy < 3; ++copy) {
      for (const Shape& s : Shapes()) {
        auto b = std::make_shared<Bitmap>(Raster(s.rows, s.left, s.top));
        device.Glyph(b, x, y, U'a' + static_cast<char32_t>(placed.size() % 26), 90);
        placed.emplace_back(*b, std::make_pair(x, y));
        x += 90;
        if (x > 2300) x = 100 + copy * 7, y += 97;
      }
      y += 311;
    }
    // A glyph of fine dots: 3,960 dots, each a contour of four corners or
    // a part of one, just within the corners that a glyph may have.
    auto fine = std::make_shared<Bitmap>(Raster(Checkerboard(60, 132), 0, 300));
    device.Glyph(fine, 400, 2900, U'x', 300);
    placed.emplace_back(*fine, std::make_pair(400, 2900));
    device.EndPage();
    ASSERT_TRUE(device.Finish());
  }
  const kopran::pcl::Paper& paper = kopran::pcl::PaperLetter();
  const std::vector<unsigned char> want = ExpectedInk(placed, paper.width, paper.height);
  const std::string p = pdf.string();
  const struct {
    const char* renderer;
    std::string command;
  } renderers[] = {
      {"poppler, one bit", "pdftoppm -r 300 -mono '" + p + "'"},
      {"poppler, grey and smoothed", "pdftoppm -r 300 -gray '" + p + "'"},
      {"ghostscript", "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 -o - '" + p + "'"},
  };
  for (const auto& r : renderers) {
    SCOPED_TRACE(r.renderer);
    int width = 0, height = 0;
    const std::vector<unsigned char> ink = InkOf(Shell(r.command + " 2>/dev/null"), &width, &height);
    ASSERT_EQ(width, paper.width);
    ASSERT_EQ(height, paper.height);
    ASSERT_EQ(ink.size(), want.size()) << "only black and white pixels";
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < ink.size(); ++i) wrong += ink[i] != want[i];
    EXPECT_EQ(wrong, 0u) << "pixels unlike the dots";
  }
  fs::remove_all(dir);
}

// A raster of more corners than one glyph's outline may have is drawn as
// an image: in renderers of one bit, exactly its dots.
TEST(Outline, ARasterOfTooManyCornersIsDrawnAsAnImage) {
  const Bitmap too_fine = Raster(Checkerboard(300), 0, 300);
  std::string charstring = "x";
  EXPECT_EQ(kopran::pcl::DotCharstring(too_fine, 20, SIZE_MAX, &charstring), kopran::pcl::Traced::kTooManyPoints);
  EXPECT_EQ(charstring, "");
  EXPECT_EQ(kopran::pcl::DotCharstring(Raster({"#.#", ".#."}, 0, 2), 20, 10, &charstring),
            kopran::pcl::Traced::kTooBig);

  char temp[] = "/tmp/kopran2-outline-XXXXXX";
  ASSERT_NE(mkdtemp(temp), nullptr);
  const fs::path dir = temp;
  const fs::path pdf = dir / "image.pdf";
  const kopran::pcl::Paper& paper = kopran::pcl::PaperLetter();
  std::vector<std::pair<Bitmap, std::pair<int, int>>> placed;
  {
    kopran::pcl::PdfDevice device(pdf.string());
    device.BeginPage(paper);
    for (int x : {400, 1003}) {  // twice: the second time from the table
      auto b = std::make_shared<Bitmap>(too_fine);
      b->serial = Bitmap::NewSerial();
      device.Glyph(b, x, 2900, U'x', 300);
      placed.emplace_back(*b, std::make_pair(x, 2900));
    }
    device.EndPage();
    ASSERT_TRUE(device.Finish());
  }
  const std::vector<unsigned char> want = ExpectedInk(placed, paper.width, paper.height);
  const std::string p = pdf.string();
  EXPECT_EQ(Shell("pdffonts '" + p + "' | tail -n +3"), "") << "no font: the glyph is an image";
  for (const std::string& command :
       {"pdftoppm -r 300 -mono '" + p + "'", "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 -o - '" + p + "'"}) {
    SCOPED_TRACE(command);
    int width = 0, height = 0;
    const std::vector<unsigned char> ink = InkOf(Shell(command + " 2>/dev/null"), &width, &height);
    ASSERT_EQ(ink.size(), want.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < ink.size(); ++i) wrong += ink[i] != want[i];
    EXPECT_EQ(wrong, 0u) << "pixels unlike the dots";
  }
  fs::remove_all(dir);
}

}  // namespace
