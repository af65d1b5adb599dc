// Landscape and two pages a sheet, through the program: the commands that
// turn the page, the soft fonts in the page's orientation (each header and
// each character), the glyphs turned as HP's landscape fonts hold them, the
// virtual printer's landscape pages, and the sheets of two pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "printer/extra_fonts.h"
#include "printer/softfont.h"
#include "shell_support.h"
#include "vprinter/pcl.h"

namespace kopran::test {
namespace {

// The font headers and character descriptors of a stream, as downloaded
// (ESC ) s # W and ESC ( s # W with their data), and the stream without
// their data.
struct Downloads {
  std::vector<std::string> headers, chars;
  std::string rest;
};

Downloads Split(const std::string& pcl) {
  Downloads d;
  for (std::size_t i = 0; i < pcl.size();) {
    if (pcl[i] == '\033' && i + 3 < pcl.size() && (pcl[i + 1] == '(' || pcl[i + 1] == ')') && pcl[i + 2] == 's') {
      std::size_t j = i + 3;
      while (j < pcl.size() && pcl[j] >= '0' && pcl[j] <= '9') ++j;
      if (j < pcl.size() && pcl[j] == 'W' && j > i + 3) {
        const std::size_t n = std::stoul(pcl.substr(i + 3, j - i - 3));
        (pcl[i + 1] == ')' ? d.headers : d.chars).push_back(pcl.substr(j + 1, n));
        i = j + 1 + n;
        continue;
      }
    }
    d.rest += pcl[i++];
  }
  return d;
}

// The form feeds after the commands that begin the pages: the sheets.
long Sheets(const std::string& rest) {
  const std::size_t begun = rest.rfind("\033&l");
  return begun == std::string::npos ? 0 : std::count(rest.begin() + static_cast<long>(begun), rest.end(), '\f');
}

// Prints text.txt with flags into cap.prn (and, with pdf, into out.pdf).
std::string Print(const std::string& flags, bool pdf = false) {
  std::remove("cap.prn");
  std::remove("out.pdf");
  const std::string printer = pdf ? "pdf:out.pdf" : "file:cap.prn";
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=" + printer, "--paper Letter " + flags + " --print text.txt"), 0)
      << ReadFile("err.txt");
  return ReadFile("cap.prn");
}

// Lines "NNN ..." numbered from 1.
std::string NumberedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + " of the text\n";
  return text;
}

// HP's landscape example in the PCL 5 reference: a 'p' whose portrait
// character has left offset 1, top offset 22, 26 by 31 dots is, in a
// landscape font, left -22, top 27, 31 by 26 dots.
TEST(LandscapeFontTest, TheDescriptorTurnsAsHpsLandscapeExample) {
  unsigned char desc[16] = {4, 0, 14, 1, 0, 0, 0, 1, 0, 22, 0, 26, 0, 31, 0, 120};
  TurnDescriptor(desc);
  const auto at = [&desc](int i) { return static_cast<int>(static_cast<std::int16_t>(desc[i] << 8 | desc[i + 1])); };
  EXPECT_EQ(desc[kCharOrientationAt], 1);
  EXPECT_EQ(at(6), -22);
  EXPECT_EQ(at(8), 27);
  EXPECT_EQ(at(10), 31);
  EXPECT_EQ(at(12), 26);
  EXPECT_EQ(at(14), 120);  // the advance along the line stays
}

// A glyph turned for the printer and turned back by the virtual printer is
// the glyph again, dot for dot, at its place; and the turn is a quarter
// counterclockwise: the top-left dot goes to the raster's bottom-left,
// the top-right one to its top-left.
TEST(LandscapeFontTest, AGlyphTurnsAQuarterCounterclockwiseAndBack) {
  std::mt19937 random(35);
  unsigned char rows[50][4] = {};
  for (auto& row : rows)
    for (unsigned char& b : row) b = static_cast<unsigned char>(random());
  for (auto& row : rows) row[3] &= 0x80;  // 25 dots
  rows[0][0] |= 0x80;                      // top left
  rows[0][3] &= 0x7F;                      // not the top right
  const std::vector<unsigned char> turned = TurnedRaster(&rows[0][0], 25, 50, 4);
  ASSERT_EQ(turned.size(), 25u * 7);
  EXPECT_TRUE(turned[24 * 7] & 0x80);    // top left: last row, first dot
  EXPECT_FALSE(turned[0] & 0x80);        // top right: first row, first dot
  unsigned char desc[16];
  std::copy(CharDesc, CharDesc + 16, desc);
  TurnDescriptor(desc);
  pcl::Bitmap landscape;
  landscape.orientation = 1;
  landscape.left = static_cast<std::int16_t>(desc[6] << 8 | desc[7]);
  landscape.top = static_cast<std::int16_t>(desc[8] << 8 | desc[9]);
  landscape.width = desc[10] << 8 | desc[11];
  landscape.height = desc[12] << 8 | desc[13];
  landscape.stride = (landscape.width + 7) / 8;
  landscape.rows.assign(turned.begin(), turned.end());
  const pcl::BitmapRef up = pcl::UprightOf(landscape);
  EXPECT_EQ(up->width, 25);
  EXPECT_EQ(up->height, 50);
  EXPECT_EQ(up->left, 0);
  EXPECT_EQ(up->top, 42);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 25; ++x)
      ASSERT_EQ(up->Dot(x, y), (rows[y][x >> 3] >> (7 - (x & 7)) & 1) != 0) << x << "," << y;
}

// The extra fonts' headers are landscape ones in a landscape job, both
// the narrow and the wide font of a block.
TEST(LandscapeFontTest, ExtraFontHeadersHaveTheOrientation) {
  for (const int id : {ExtraFontId(0x3A9), ExtraFontId(0x4E2D)}) {
    EXPECT_EQ(ExtraFontHeader(id, 100, true)[kFontOrientationAt], 1) << id;
    EXPECT_EQ(ExtraFontHeader(id, 100)[kFontOrientationAt], 0) << id;
  }
}

// --landscape: the paper, ESC & l 1 O, then the spacing and the text
// length; every font header and every character of the job's fonts has
// orientation 1. A portrait job's have 0.
TEST(LandscapeJobTest, EveryFontAndCharacterHasThePagesOrientation) {
  TempDir dir;
  WriteFile("text.txt", "Vi\xe1\xbb\x87t Nam qu\xc3\xaa h\xc6\xb0\xc6\xa1ng\n");
  for (const bool landscape : {true, false}) {
    SCOPED_TRACE(landscape);
    const Downloads d = Split(Print(landscape ? "--landscape" : ""));
    ASSERT_EQ(d.headers.size(), 2u);
    ASSERT_EQ(d.chars.size(), 256u);
    for (const std::string& h : d.headers) EXPECT_EQ(h[kFontOrientationAt], landscape ? 1 : 0);
    for (const std::string& c : d.chars) {
      EXPECT_EQ(c[kCharOrientationAt], landscape ? 1 : 0);
      // A landscape character's raster: a row per dot across the glyph.
      const int height = static_cast<unsigned char>(c[12]) << 8 | static_cast<unsigned char>(c[13]);
      const int width = static_cast<unsigned char>(c[10]) << 8 | static_cast<unsigned char>(c[11]);
      EXPECT_EQ(c.size(), 16u + static_cast<std::size_t>(height * ((width + 7) / 8)));
      EXPECT_EQ(landscape ? width : height, 50);  // the cell's height, across or down
    }
    const std::size_t turn = d.rest.find("\033&l2A\033&l1O\033&l8C\033&l45F");
    EXPECT_EQ(turn != std::string::npos, landscape);
    EXPECT_EQ(d.rest.find("\033&l1O") != std::string::npos, landscape);
  }
}

// A 120-character line prints whole on Letter at 12 characters an inch in
// landscape (127 columns from the logical page's edge), and is cut in
// portrait; the PDF's pages are landscape, their text the lines in order.
TEST(LandscapeJobTest, ALineOf120CharactersPrintsWholeOnALandscapePdfPage) {
  TempDir dir;
  std::string line;
  for (int i = 1; i <= 120; ++i) line += static_cast<char>('0' + i % 10);
  WriteFile("text.txt", line + "\nsecond line\n");
  Print("--landscape --left 0", true);
  const std::string info = Shell("pdfinfo out.pdf");
  EXPECT_NE(info.find("Page size:       792 x 612 pts"), std::string::npos) << info;
  const std::string text = Shell("pdftotext -layout out.pdf -");
  EXPECT_NE(text.find(line + "\n"), std::string::npos) << text;
  EXPECT_LT(text.find(line), text.find("second line"));
  Print("--left 0", true);
  EXPECT_NE(Shell("pdfinfo out.pdf").find("Page size:       612 x 792 pts"), std::string::npos);
  const std::string cut = Shell("pdftotext -layout out.pdf -");
  EXPECT_EQ(cut.find(line), std::string::npos);
  EXPECT_NE(cut.find(line.substr(0, 96) + "\n"), std::string::npos);  // 8 inches
}

// Two pages a sheet: each page's lines as a page of its own (42 lines on a
// turned Letter page at 6 lines an inch, the defaults' bottom line moved up
// from 57), at the compressed pitch that two pages a sheet take, the right
// page begun at column 88 (half of the 176 at 16.67 characters an inch)
// back at the top line; an odd last page leaves the right half blank; the
// page range counts pages.
TEST(TwoUpJobTest, TwoPagesASheetAndTheRangeCountsPages) {
  TempDir dir;
  // Five pages of 42 lines, less the top margin's 2 on each; the last
  // page a line short (a text that ends with a page's last line goes on to
  // a blank page, as it always has).
  WriteFile("text.txt", NumberedLines(5 * 40 - 1));
  const struct {
    const char* flags;
    long pages, sheets;
    const char* first;  // the first line of the sheet's left and right page
    const char* second;
  } cases[] = {
      {"--2up", 5, 3, "line 1 of", "line 41 of"},
      {"--2up --pages 2-4", 3, 2, "line 41 of", "line 81 of"},
      {"--2up --landscape --pages 2-5", 4, 2, "line 41 of", "line 81 of"},
      {"--landscape", 5, 5, "line 1 of", "line 41 of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const Downloads d = Split(Print(c.flags));
    EXPECT_EQ(Sheets(d.rest), c.sheets);
    const bool two_up = c.pages != c.sheets;
    std::size_t halves = 0;
    for (std::size_t at = 0; (at = d.rest.find("\033&a88L\r\033&a0R", at)) != std::string::npos; ++at) ++halves;
    EXPECT_EQ(halves, two_up ? static_cast<std::size_t>(c.pages / 2) : 0u);
    Print(c.flags, true);
    EXPECT_NE(Shell("pdfinfo out.pdf").find("Pages:           " + std::to_string(c.sheets) + "\n"), std::string::npos);
    // The first sheet: the left page's lines, then the right page's, side
    // by side on the same rows.
    const std::string sheet = Shell("pdftotext -f 1 -l 1 -layout out.pdf -");
    const std::size_t row = sheet.find(c.first);
    ASSERT_NE(row, std::string::npos) << sheet;
    const std::string first_row = sheet.substr(row, sheet.find('\n', row) - row);
    EXPECT_EQ(first_row.find(c.second) != std::string::npos, two_up) << first_row;
  }
  // An odd last page: its sheet holds it alone.
  Print("--2up", true);
  const std::string last = Shell("pdftotext -f 3 -l 3 -layout out.pdf -");
  EXPECT_NE(last.find("line 199 of"), std::string::npos);
  EXPECT_EQ(last.find("line 161 of"), last.find("line 161 of the text\n"));
}

// Duplex and copies go before the turn, as the printer's setup.
TEST(TwoUpJobTest, DuplexAndCopiesComeFirst) {
  TempDir dir;
  WriteFile("text.txt", NumberedLines(200));
  const Downloads d = Split(Print("--2up --duplex --copies 2"));
  const std::size_t setup = d.rest.find("\033&l2X");
  ASSERT_NE(setup, std::string::npos);
  EXPECT_LT(setup, d.rest.find("\033&l1O"));
  EXPECT_NE(d.rest.find("\033&l1S"), std::string::npos);
  Print("--2up --duplex --copies 2", true);
  // Three sheets' sides, each twice.
  EXPECT_NE(Shell("pdfinfo out.pdf").find("Pages:           6\n"), std::string::npos);
}

}  // namespace
}  // namespace kopran::test
